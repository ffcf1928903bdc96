// The walk over a .cas byte stream that parsing is built on, for callers that need to go
// through an image once without keeping its blocks (verifying a large file, for one).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "cas_block.h"
#include "cas_image.h"

namespace cas_walk_detail {

constexpr uint64_t leader_word = 0x5555555555555555ull; // eight leader bytes
constexpr uint64_t silence_word = 0;                    // eight bytes of silence
// A block whose checksum does not match is taken only after this many leader bytes in a row:
// by chance eight bytes of junk each within a bit of 0x55 are rarer than one in 10^11.
constexpr uint32_t leader_for_bad_block = 8;

// 0x55 or one bit off it: what a leader byte becomes when a bit is misread.
inline bool leader_like(uint8_t b) {
  const uint8_t x = b ^ cas_leader_byte;
  return (x & (x - 1)) == 0;
}

// For each pair of file bytes (first | second << 8), the bit offsets 0..7 at which the eight
// bits read on from there, least significant first as the tape sends them, are a sync byte.
struct SyncShifts {
  uint8_t at[1 << 16];
  SyncShifts() {
    for (uint32_t w = 0; w < (1u << 16); ++w) {
      uint8_t m = 0;
      for (unsigned k = 0; k < 8; ++k)
        if (static_cast<uint8_t>(w >> k) == cas_sync_byte) m |= static_cast<uint8_t>(1u << k);
      at[w] = m;
    }
  }
};

inline const uint8_t *sync_shifts() {
  static const SyncShifts table;
  return table.at;
}

// The byte whose bits start `shift` bits into raw[j]; raw[j + 1] must exist when shift > 0.
inline uint8_t byte_at(const uint8_t *raw, uint32_t j, unsigned shift) {
  if (shift == 0) return raw[j];
  return static_cast<uint8_t>((raw[j] | raw[j + 1] << 8) >> shift);
}

// One walk for both readings. Bit positions (byte * 8 + shift) mark where reading stands
// when the stream is realigned.
template <bool Resync, typename OnBlock> class Walker {
public:
  Walker(const uint8_t *raw, uint32_t n, OnBlock on_block)
      : raw_(raw), n_(n), on_block_(std::move(on_block)) {}

  ParseEnd run() {
    uint32_t pos = 0;
    uint32_t leader = 0;
    unsigned shift = 0;
    for (;;) {
      if (shift == 0) {
        if (aligned(pos, leader) || !Resync) return end_;
      } else if (shifted(pos, leader, shift)) {
        return end_;
      }
      if (!search(pos, leader, shift)) return end_;
    }
  }

private:
  void add(uint32_t offset, uint32_t length, StretchKind kind, uint8_t shift = 0,
           uint32_t blocks = 0) {
    auto &all = end_.skipped;
    if (!all.empty()) {
      // A realigned leader that the run before had read on into belongs to that run already.
      const uint32_t last = all.back().offset + all.back().length;
      if (offset < last) {
        if (uint64_t{offset} + length <= last) return;
        length -= last - offset;
        offset = last;
      }
    }
    if (length == 0) return;
    // A silence read in two pieces (across a realignment, or by a caller that walks a file
    // piece by piece) is one silence.
    if (kind == StretchKind::silence && !all.empty() && all.back().kind == kind &&
        all.back().offset + all.back().length == offset) {
      all.back().length += length;
      return;
    }
    all.push_back(SkippedStretch{offset, length, kind, shift, blocks});
  }

  // Reads byte-aligned from pos. True at the end of the file; false at a byte that is neither
  // leader, silence nor sync, or at a block that runs past the end, with end_ saying which.
  bool aligned(uint32_t &pos_io, uint32_t &leader_io) {
    // Locals, not the references: the callback's stores cannot touch them, so they stay in
    // registers in the loop.
    const uint8_t *raw = raw_;
    const uint32_t n = n_;
    uint32_t pos = pos_io;
    uint32_t leader = leader_io;
    while (pos < n) {
      const uint8_t byte = raw[pos];
      if (byte == cas_leader_byte) {
        // Runs of a hundred and more leader bytes are usual: eight at a time while they
        // last, then byte by byte to the end of the run.
        const uint32_t start = pos++;
        for (uint64_t word; n - pos >= sizeof word; pos += sizeof word) {
          std::memcpy(&word, raw + pos, sizeof word);
          if (word != leader_word) break;
        }
        while (pos < n && raw[pos] == cas_leader_byte)
          ++pos;
        leader += pos - start;
        continue;
      }
      if (byte == cas_sync_byte) {
        // Sync, type and length must be there before length can be trusted; 64-bit
        // arithmetic keeps the end of a block near 4 GiB from wrapping.
        const uint64_t left = n - pos;
        if (left < 4 || left < 4u + raw[pos + 2]) {
          end_.stop = ParseStop::truncated_block;
          end_.offset = pos;
          break;
        }
        on_block_(raw + pos, pos, leader);
        leader = 0;
        pos += 4u + raw[pos + 2];
        if constexpr (Resync) floor_ = uint64_t{pos} * 8;
        continue;
      }
      if (byte == 0x00) {
        // Silence on tape: read on as if it were not there.
        const uint32_t start = pos++;
        for (uint64_t word; n - pos >= sizeof word; pos += sizeof word) {
          std::memcpy(&word, raw + pos, sizeof word);
          if (word != silence_word) break;
        }
        while (pos < n && raw[pos] == 0x00)
          ++pos;
        add(start, pos - start, StretchKind::silence);
        continue;
      }
      end_.stop = ParseStop::unexpected_byte;
      end_.offset = pos;
      end_.byte = byte;
      break;
    }
    pos_io = pos;
    leader_io = leader;
    if (pos < n) return false;
    end_.trailing_leader = leader;
    return true;
  }

  // Reads the stream realigned by shift bits from byte pos until something else than leader,
  // silence or a whole block stands there, and records the run. True at the end of the file
  // (whose last byte holds only part of a realigned one); false with pos where reading stopped.
  bool shifted(uint32_t &pos, uint32_t &leader, unsigned shift) {
    uint32_t start = std::min(shifted_from_, pos);
    uint32_t blocks = 0;
    const auto run_ends = [&] {
      add(start, pos - start, StretchKind::shifted, static_cast<uint8_t>(shift), blocks);
    };
    // Byte j exists while raw[j + 1] does.
    while (pos + 1 < n_) {
      const uint8_t byte = byte_at(raw_, pos, shift);
      if (byte == cas_leader_byte) {
        ++leader;
        ++pos;
        continue;
      }
      if (byte == 0x00) {
        run_ends();
        start = pos;
        while (pos + 1 < n_ && byte_at(raw_, pos, shift) == 0x00)
          ++pos;
        add(start, pos - start, StretchKind::silence);
        start = pos;
        blocks = 0;
        continue;
      }
      // Sync, type and length (each reaching into the byte after it) before length is read.
      if (byte != cas_sync_byte || uint64_t{pos} + 4 > n_) break;
      const uint8_t length = byte_at(raw_, pos + 2, shift);
      if (uint64_t{pos} + 5 + length > n_) break;
      for (uint32_t i = 0; i < 4u + length; ++i)
        scratch_[i] = byte_at(raw_, pos + i, shift);
      on_block_(static_cast<const uint8_t *>(scratch_), pos, leader);
      ++blocks;
      leader = 0;
      pos += 4u + length;
      floor_ = uint64_t{pos} * 8 + shift;
    }
    run_ends();
    if (pos + 1 < n_) return false;
    end_.trailing_leader = leader;
    return true;
  }

  // Leader bytes in a row right before the byte at bit position bit, in that byte's alignment,
  // counting no byte that lies before the end of the last block; at most limit. A byte a bit
  // off 0x55 counts only with a 0x55 before it: text such as "UE]" is not a leader.
  uint32_t leader_before(uint64_t bit, uint32_t limit) const {
    uint32_t count = 0;
    while (count < limit && bit >= floor_ + 8) {
      bit -= 8;
      const uint8_t byte = byte_at(raw_, static_cast<uint32_t>(bit / 8), bit % 8);
      if (byte != cas_leader_byte) {
        if (!leader_like(byte) || bit < floor_ + 8) break;
        const uint64_t before = bit - 8;
        if (byte_at(raw_, static_cast<uint32_t>(before / 8), before % 8) != cas_leader_byte) break;
      }
      ++count;
    }
    return count;
  }

  // Whether the block at bit position bit (sync, known type, a length that fits) is one to
  // take: a good checksum after at least one leader byte, or any checksum after a full leader.
  bool candidate(uint32_t q, unsigned shift) const {
    const uint64_t bit = uint64_t{q} * 8 + shift;
    if (bit < floor_) return false;
    const uint32_t extra = shift == 0 ? 0 : 1;
    if (uint64_t{q} + 3 + extra > n_) return false;
    if (!cas_known_type(byte_at(raw_, q + 1, shift))) return false;
    const uint8_t length = byte_at(raw_, q + 2, shift);
    if (uint64_t{q} + 4 + length + extra > n_) return false;
    const uint32_t leader = leader_before(bit, leader_for_bad_block);
    if (leader == 0) return false;
    if (leader >= leader_for_bad_block) return true;
    uint8_t sum = byte_at(raw_, q + 1, shift);
    sum = static_cast<uint8_t>(sum + length);
    for (uint32_t i = 0; i < length; ++i)
      sum = static_cast<uint8_t>(sum + byte_at(raw_, q + 3 + i, shift));
    return sum == byte_at(raw_, q + 3 + length, shift);
  }

  // After a stop at pos, finds the next block to take and sets pos, leader and shift to read
  // it; records what lies between. False when none is left before the end of the file.
  bool search(uint32_t &pos, uint32_t &leader, unsigned &shift) {
    const uint32_t stop = pos;
    // This reading does not stop: what made it search is in the stretches it records.
    end_.stop = ParseStop::clean_end;
    end_.offset = 0;
    end_.byte = 0;
    const uint8_t *shifts = sync_shifts();
    // A realigned sync may begin in the byte before the one that stopped the reading.
    for (uint32_t q = stop > 0 ? stop - 1 : 0; q + 1 < n_; ++q) {
      uint8_t mask = shifts[raw_[q] | raw_[q + 1] << 8];
      while (mask != 0) {
        const unsigned k = static_cast<unsigned>(__builtin_ctz(mask));
        mask = static_cast<uint8_t>(mask & (mask - 1));
        if (!candidate(q, k)) continue;
        take(stop, q, k, pos, leader);
        shift = k;
        return true;
      }
    }
    gap(stop, n_ - stop);
    end_.trailing_leader = 0;
    return false;
  }

  // Records the stretch from stop up to the leader of the block found at q and sets where
  // reading goes on.
  void take(uint32_t stop, uint32_t q, unsigned k, uint32_t &pos, uint32_t &leader) {
    const uint64_t bit = uint64_t{q} * 8 + k;
    const uint32_t run = leader_before(bit, UINT32_MAX);
    const uint64_t run_bit = bit - uint64_t{run} * 8;
    const uint32_t run_start = static_cast<uint32_t>(run_bit / 8);
    if (k == 0) {
      if (q <= stop) {
        // A sync the stopped reading passed over as part of a realigned stream.
        leader = run;
      } else {
        // A leader that began before the stop goes on past it, counted as one.
        const uint32_t from = std::max(run_start, stop);
        if (run_start <= stop) {
          leader += q - stop;
        } else {
          gap(stop, run_start - stop);
          leader = run;
        }
        bool damaged = false;
        for (uint32_t i = from; i < q && !damaged; ++i)
          damaged = raw_[i] != cas_leader_byte;
        if (damaged) add(from, q - from, StretchKind::damaged_leader);
      }
    } else {
      // The realigned leader is part of the shifted run that starts with it.
      if (run_start > stop) gap(stop, run_start - stop);
      shifted_from_ = run_start;
      leader = run;
    }
    pos = q;
  }

  // Records bytes that were passed over, named by what they look like.
  void gap(uint32_t offset, uint32_t length) {
    if (length == 0) return;
    const uint8_t *p = raw_ + offset;
    static const char cue[] = "[CUE";
    if (length >= sizeof cue - 1 && std::memcmp(p, cue, sizeof cue - 1) == 0) {
      add(offset, length, StretchKind::cue_trailer);
      return;
    }
    uint32_t i = 0;
    while (i < length && p[i] == 0x00)
      ++i;
    add(offset, length, i == length ? StretchKind::silence : StretchKind::junk);
  }

  const uint8_t *raw_;
  uint32_t n_;
  OnBlock on_block_;
  ParseEnd end_;
  uint64_t floor_ = 0;        // bit position just past the last block read
  uint32_t shifted_from_ = 0; // where the leader of a realigned run begins
  uint8_t scratch_[4 + 255];
};

} // namespace cas_walk_detail

// Walks raw the way the tape is read and returns how the walk ended. For every whole block it
// calls on_block(bytes, offset, leader): bytes holds the block from its sync byte to its
// checksum (realigned when the stream slipped; valid during the call only), offset is the file
// offset of the byte its sync starts in, leader the leader bytes read before it.
template <typename OnBlock>
ParseEnd cas_walk(const uint8_t *raw, uint32_t raw_length, OnBlock on_block,
                  CasReading reading = CasReading::strict) {
  if (reading == CasReading::resync)
    return cas_walk_detail::Walker<true, OnBlock>(raw, raw_length, std::move(on_block)).run();
  return cas_walk_detail::Walker<false, OnBlock>(raw, raw_length, std::move(on_block)).run();
}

// Fills block from the whole block whose bytes (sync to checksum) cas_walk handed over.
inline void cas_read_block(const uint8_t *bytes, uint32_t leader, CasBlock &block) {
  block.type = bytes[1];
  block.length = bytes[2];
  std::memcpy(block.data.data(), bytes + 3, block.length);
  // A block filled again keeps no bytes of the one before past its length.
  std::memset(block.data.data() + block.length, 0, block.data.size() - block.length);
  block.stored_checksum = bytes[3 + block.length];
  block.computed_checksum = cas_checksum(block.type, block.length, block.data.data());
  block.leader_count = leader;
  cas_set_name(block);
}

// The same for a byte-aligned block whose sync byte is at raw[sync].
inline void cas_read_block(const uint8_t *raw, uint32_t sync, uint32_t leader, CasBlock &block) {
  cas_read_block(raw + sync, leader, block);
}

// The type of the whole block whose bytes start at its sync byte, read in place.
inline uint8_t cas_type_at(const uint8_t *bytes) {
  return bytes[1];
}
inline uint8_t cas_type_at(const uint8_t *raw, uint32_t sync) {
  return cas_type_at(raw + sync);
}

// Whether the whole block whose bytes start at its sync byte has a good checksum, read in
// place for a pass that keeps nothing of the block.
inline bool cas_block_good_at(const uint8_t *bytes) {
  const uint8_t length = bytes[2];
  return bytes[3 + length] == cas_checksum(bytes[1], length, bytes + 3);
}
inline bool cas_block_good_at(const uint8_t *raw, uint32_t sync) {
  return cas_block_good_at(raw + sync);
}
