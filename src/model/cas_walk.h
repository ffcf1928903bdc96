// The walk over a .cas byte stream that parsing is built on, for callers that need to go
// through an image once without keeping its blocks (verifying a large file, for one).
#pragma once

#include <cstdint>
#include <cstring>

#include "cas_block.h"
#include "cas_image.h"

constexpr uint8_t cas_leader_byte = 0x55;
constexpr uint8_t cas_sync_byte = 0x3C;
constexpr uint8_t cas_name_block = 0x00;
constexpr uint8_t cas_data_block = 0x01;
constexpr uint8_t cas_end_block = 0xFF;

namespace cas_walk_detail {
constexpr uint64_t leader_word = 0x5555555555555555ull; // eight leader bytes
}

// Walks raw the way the tape is read; calls on_block(sync offset, leader count)
// for every whole block and returns how the walk ended.
template <typename OnBlock>
ParseEnd cas_walk(const uint8_t *raw, uint32_t raw_length, OnBlock on_block) {
  ParseEnd end;
  uint32_t pos = 0;
  uint32_t leader = 0;
  while (pos < raw_length) {
    const uint8_t byte = raw[pos];
    if (byte == cas_leader_byte) {
      // Runs of a hundred and more leader bytes are usual: eight at a time while they
      // last, then byte by byte to the end of the run.
      const uint32_t start = pos++;
      for (uint64_t word; raw_length - pos >= sizeof word; pos += sizeof word) {
        std::memcpy(&word, raw + pos, sizeof word);
        if (word != cas_walk_detail::leader_word) break;
      }
      while (pos < raw_length && raw[pos] == cas_leader_byte)
        ++pos;
      leader += pos - start;
      continue;
    }
    if (byte != cas_sync_byte) {
      end.stop = ParseStop::unexpected_byte;
      end.offset = pos;
      end.byte = byte;
      return end;
    }
    // Sync, type and length must be there before length can be trusted; 64-bit
    // arithmetic keeps the end of a block near 4 GiB from wrapping.
    const uint64_t left = raw_length - pos;
    if (left < 4 || left < 4u + raw[pos + 2]) {
      end.stop = ParseStop::truncated_block;
      end.offset = pos;
      return end;
    }
    on_block(pos, leader);
    leader = 0;
    pos += 4u + raw[pos + 2];
  }
  end.trailing_leader = leader;
  return end;
}

// Fills block from the whole block whose sync byte is at raw[sync], as cas_walk found it.
inline void cas_read_block(const uint8_t *raw, uint32_t sync, uint32_t leader, CasBlock &block) {
  block.type = raw[sync + 1];
  block.length = raw[sync + 2];
  std::memcpy(block.data.data(), raw + sync + 3, block.length);
  // A block filled again keeps no bytes of the one before past its length.
  std::memset(block.data.data() + block.length, 0, block.data.size() - block.length);
  block.stored_checksum = raw[sync + 3 + block.length];
  block.computed_checksum = cas_checksum(block.type, block.length, block.data.data());
  block.leader_count = leader;
  cas_set_name(block);
}

// The type of the whole block at raw[sync], read in place.
inline uint8_t cas_type_at(const uint8_t *raw, uint32_t sync) {
  return raw[sync + 1];
}

// Whether the whole block at raw[sync] has a good checksum, read in place for a pass that
// keeps nothing of the block.
inline bool cas_block_good_at(const uint8_t *raw, uint32_t sync) {
  const uint8_t length = raw[sync + 2];
  return raw[sync + 3 + length] == cas_checksum(raw[sync + 1], length, raw + sync + 3);
}
