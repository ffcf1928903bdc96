// The blocks of a file's bytes one at a time, for commands that print or compare images
// without holding a full record of every block: a file of tiny blocks describes tens of times
// more record than it has bytes. The only place the command line walks the bytes itself.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "cas_walk.h"

// Calls on_block(block, index) for every whole block of raw as reading reads it, each read
// into the same CasBlock; returns how the walk ended.
template <typename OnBlock>
ParseEnd for_each_block(const uint8_t *raw, uint32_t length, CasReading reading, OnBlock on_block) {
  CasBlock block;
  size_t index = 0;
  return cas_walk(
      raw, length,
      [&](const uint8_t *bytes, uint32_t, uint32_t leader) {
        cas_read_block(bytes, leader, block);
        on_block(static_cast<const CasBlock &>(block), index++);
      },
      reading);
}

// A block of PackedBlocks read in place: all that aligning and repairing look at.
struct BlockView {
  uint8_t type = 0;
  uint8_t length = 0;
  const uint8_t *data = nullptr; // length bytes
  uint8_t stored_checksum = 0;
  bool good = false; // the stored checksum is the one the bytes give
  uint32_t leader_count = 0;
};

inline bool cas_block_good(const BlockView &block) {
  return block.good;
}

// The blocks of a walk kept as their bytes one after the other: per block a byte for its
// leader (in the place of the sync byte, which is the same in every block), type, length,
// data and checksum, and two bytes of index. A CasBlock costs some 280 bytes, a block of this
// some six more than its data. Realigned blocks have no place in the file to point to, so the
// bytes are copied.
class PackedBlocks {
public:
  PackedBlocks(const uint8_t *raw, uint32_t length, CasReading reading) {
    // Counted first, so that each array is taken once at its size: grown, the old room and
    // the new would be held together.
    size_t blocks = 0, bytes = 0;
    cas_walk(
        raw, length,
        [&](const uint8_t *b, uint32_t, uint32_t) {
          ++blocks;
          bytes += 4 + b[2];
        },
        reading);
    reserve(blocks, bytes);
    cas_walk(
        raw, length,
        [&](const uint8_t *b, uint32_t, uint32_t leader) { add(b, leader, cas_block_good_at(b)); },
        reading);
  }
  // Blocks already read; each keeps whether it was good as it says.
  explicit PackedBlocks(const std::vector<CasBlock> &blocks) {
    size_t bytes = 0;
    for (const CasBlock &block : blocks)
      bytes += 4 + block.length;
    reserve(blocks.size(), bytes);
    for (const CasBlock &block : blocks) {
      uint8_t b[4 + 255];
      b[0] = cas_sync_byte;
      b[1] = block.type;
      b[2] = block.length;
      std::memcpy(b + 3, block.data.data(), block.length);
      b[3 + block.length] = block.stored_checksum;
      add(b, block.leader_count, cas_block_good(block));
    }
  }
  size_t size() const { return offset_.size(); }
  // Fills block as reading the file filled it.
  void read(size_t i, CasBlock &block) const {
    const uint8_t *b = at(i);
    cas_read_block(b, leader(i, b), block); // reads from the type on
  }
  BlockView view(size_t i) const {
    const uint8_t *b = at(i);
    BlockView v;
    v.type = b[1];
    v.length = b[2];
    v.data = b + 3;
    v.stored_checksum = b[3 + b[2]];
    v.good = good_[i];
    v.leader_count = leader(i, b);
    return v;
  }

private:
  // A group's blocks lie within 64 * 259 bytes of its start: two bytes reach them.
  static constexpr unsigned group_bits = 6;
  // Leaders this long and longer are looked up by block; a byte holds the usual ones.
  static constexpr uint8_t long_leader = 0xFF;

  const uint8_t *at(size_t i) const { return bytes_.data() + group_[i >> group_bits] + offset_[i]; }
  uint32_t leader(size_t i, const uint8_t *b) const {
    if (b[0] != long_leader) return b[0];
    const auto found = std::lower_bound(
        long_.begin(), long_.end(), i,
        [](const std::pair<size_t, uint32_t> &l, size_t index) { return l.first < index; });
    return found->second;
  }
  void reserve(size_t blocks, size_t bytes) {
    bytes_.reserve(bytes);
    offset_.reserve(blocks);
    group_.reserve((blocks >> group_bits) + 1);
    good_.reserve(blocks);
  }
  void add(const uint8_t *b, uint32_t leader, bool good) {
    const size_t i = offset_.size();
    if ((i & ((size_t{1} << group_bits) - 1)) == 0) group_.push_back(bytes_.size());
    offset_.push_back(static_cast<uint16_t>(bytes_.size() - group_.back()));
    bytes_.push_back(leader < long_leader ? static_cast<uint8_t>(leader) : long_leader);
    if (leader >= long_leader) long_.emplace_back(i, leader);
    bytes_.insert(bytes_.end(), b + 1, b + 4 + b[2]);
    good_.push_back(good);
  }

  std::vector<uint8_t> bytes_;
  std::vector<size_t> group_;    // where each group of 64 blocks begins in bytes_
  std::vector<uint16_t> offset_; // where each block begins in its group
  std::vector<bool> good_;
  std::vector<std::pair<size_t, uint32_t>> long_; // block, leader, by block
};
