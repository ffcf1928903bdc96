#include "tape_reread.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "bit_reader.h"
#include "cas_block.h"

namespace {

constexpr uint64_t sync_signature = 0x2A3C; // the last 7 bits of a leader byte, then 3C
constexpr uint64_t signature_mask = 0x7FFF;

bool leader_of(const std::vector<int32_t> &samples, int64_t first, int sample_rate,
               const RereadPlace &place, double sync, double &start, uint32_t &bytes) {
  std::vector<float> y;
  std::unique_ptr<BitReader> reader;
  double at = 0;
  if (!ready_reader(samples, first, sample_rate, place, y, reader, at)) return false;
  const double offset = static_cast<double>(first);
  const double leader = reader->leader_start(sync - offset);
  start = leader + offset;
  bytes = static_cast<uint32_t>(std::lround((sync - offset - leader) / reader->byte_length()));
  return true;
}

std::vector<RereadBlock> blocks_in(const std::vector<int32_t> &samples, int64_t first, int rate,
                                   const RereadPlace &place) {
  std::vector<RereadBlock> found;
  const double offset = static_cast<double>(first);
  std::vector<float> y;
  std::unique_ptr<BitReader> held;
  double at = 0;
  if (!ready_reader(samples, first, rate, place, y, held, at)) return found;
  BitReader &reader = *held;
  double sync_by = place.sync_by - offset;

  // The last leader byte and the sync byte from p on: true and p past them when they are,
  // sync_start where the sync byte starts.
  const auto sync_at = [&](double &p, double &sync_start) {
    uint16_t two = 0;
    for (int k = 0; k < 16; ++k) {
      if (k == 8) sync_start = p;
      two |= static_cast<uint16_t>(reader.next(p) << k);
    }
    return two >> 8 == cas_sync_byte && __builtin_popcount((two ^ (two >> 1)) & 0x7F) >= 5;
  };
  // The bits after a block's checksum, from p on: the byte the machine writes there and three
  // more, for what follows a block and for other readings of the block that end a bit or two
  // later. The timing is left as it was. heard says whether the first byte is that 0x55, or
  // silence (nothing to tell a slip by).
  const auto bits_after = [&](double p, bool &heard, std::vector<double> &margins) {
    const double drift = reader.drift(), from = p;
    double trailer_end = p;
    std::vector<uint8_t> bits;
    for (int k = 0; k < 32 && reader.inside(p); ++k) {
      bits.push_back(static_cast<uint8_t>(reader.next(p)));
      margins.push_back(reader.margin());
      if (k < 8) trailer_end = p;
    }
    const int trailer_bits = static_cast<int>(std::min<size_t>(8, bits.size()));
    heard = trailer_fits(bits_off(bits, 0, cas_leader_byte), trailer_bits) ||
            reader.loudness(from, trailer_end) < quiet;
    reader.set_drift(drift);
    return bits;
  };

  // The block after a sync that ends at p: true when it is good, and then kept.
  const auto block_at = [&](double &p, double sync_start) {
    RereadBlock b;
    b.sync_start = sync_start + offset;
    b.weakest = 1e300;
    size_t want = 2;
    std::vector<double> margins;
    while (b.bytes.size() < want && reader.inside(p)) {
      uint8_t byte = 0;
      for (int k = 0; k < 8; ++k) {
        byte |= static_cast<uint8_t>(reader.next(p) << k);
        b.weakest = std::min(b.weakest, reader.margin());
        margins.push_back(reader.margin());
      }
      b.bytes.push_back(byte);
      if (b.bytes.size() == 2) want = 3u + byte;
    }
    // Anything else is a chance pattern, or a block this reading cannot give either.
    if (b.bytes.size() != want || !cas_known_type(b.bytes[0]) ||
        cas_checksum(b.bytes[0], b.bytes[1], b.bytes.data() + 2) != b.bytes.back())
      return false;
    // A last cycle that runs past the samples was not heard whole: its bit is a guess.
    if (p > static_cast<double>(y.size())) return false;
    bool heard = false;
    std::vector<double> after_margins;
    const std::vector<uint8_t> after = bits_after(p, heard, after_margins);
    if (!heard || !surely_read(b.bytes, margins, b.weakest, after, after_margins)) return false;
    b.end = p + offset;
    const double leader = reader.leader_start(sync_start);
    b.leader_start = leader + offset;
    b.leader_bytes = static_cast<uint32_t>(
        std::max(1L, std::lround((sync_start - leader) / reader.byte_length())));
    found.push_back(std::move(b));
    // A block written right after this one has its sync within a few bytes.
    sync_by = std::max(sync_by, p + 4 * reader.byte_length());
    return true;
  };

  // Where the sync is known to within a few bytes, the two bytes are matched there as a whole
  // first: a few leader bytes give a bit by bit reading too little to settle on.
  if (sync_by - (place.leader_from - offset) <= 8 * reader.byte_length()) {
    const double drift = reader.drift();
    double p = reader.best_sync(place.leader_from - offset - reader.zero(), sync_by);
    double sync_start = 0;
    if (sync_at(p, sync_start) && block_at(p, sync_start))
      at = p;
    else
      reader.set_drift(drift);
  }

  uint64_t bits = 0; // the latest bit lowest
  uint64_t count = 0;
  std::array<double, 16> starts{}; // of the latest bits
  while (reader.inside(at) && at < sync_by) {
    const double start = at;
    const int bit = reader.next(at);
    const uint64_t before = bits;
    const bool alternates = count > 0 && static_cast<uint64_t>(bit) != (before & 1);
    bits = (bits << 1) | static_cast<uint64_t>(bit);
    starts[count++ % starts.size()] = start;

    // A candidate that proves no block must not leave its timing behind.
    const double drift = reader.drift();
    double sync_start = 0, p = 0;
    bool sync = false;
    if (count >= 16 && (bits & signature_mask) == sync_signature) {
      sync_start = starts[(count - 8) % starts.size()];
      p = at;
      sync = true;
    } else if (!alternates && count >= 26 &&
               __builtin_popcountll((before ^ (before >> 1)) & 0xFFFFFF) >= 20) {
      // A leader broke off: at its end, or at the pause before its last byte.
      p = reader.best_sync(start - reader.byte_length() - reader.zero(), start + 3 * reader.zero());
      sync = sync_at(p, sync_start);
    }
    if (!sync) {
      reader.set_drift(drift);
      continue;
    }
    if (!block_at(p, sync_start)) {
      reader.set_drift(drift);
      continue;
    }
    at = p;
    bits = 0;
    count = 0;
  }
  return found;
}

} // namespace

bool reread_leader(const std::vector<int32_t> &samples, int64_t first, int sample_rate,
                   const RereadPlace &place, double sync, double &start, uint32_t &bytes) {
  std::vector<int32_t> fewer;
  RereadPlace at = place;
  const Scale scale = fewer_samples(samples, first, sample_rate, at, fewer);
  if (!leader_of(scale.factor > 1 ? fewer : samples, 0, sample_rate, at, scale.to_fewer(sync),
                 start, bytes))
    return false;
  start = scale.to_recording(start);
  return true;
}

std::vector<RereadBlock> reread_blocks(const std::vector<int32_t> &samples, int64_t first,
                                       int sample_rate, const RereadPlace &place) {
  std::vector<int32_t> fewer;
  RereadPlace at = place;
  const Scale scale = fewer_samples(samples, first, sample_rate, at, fewer);
  std::vector<RereadBlock> found =
      blocks_in(scale.factor > 1 ? fewer : samples, 0, sample_rate, at);
  for (RereadBlock &b : found)
    for (double *p : {&b.leader_start, &b.sync_start, &b.end})
      *p = scale.to_recording(*p);
  return found;
}
