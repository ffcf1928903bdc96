// The blocks of a file's bytes one at a time, for commands that print or compare images
// without holding a full record of every block: a file of tiny blocks describes tens of times
// more record than it has bytes. The only place the command line walks the bytes itself.
#pragma once

#include <cstdint>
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

// The blocks of a walk kept as their bytes (sync to checksum) one after the other and their
// leaders: the file's bytes and eight more a block. Realigned blocks have no place in the
// file to point to, so the bytes are copied.
class PackedBlocks {
public:
  PackedBlocks(const uint8_t *raw, uint32_t length, CasReading reading) {
    cas_walk(
        raw, length,
        [&](const uint8_t *b, uint32_t, uint32_t leader) {
          at_.push_back({static_cast<uint32_t>(bytes_.size()), leader});
          bytes_.insert(bytes_.end(), b, b + 4 + b[2]);
        },
        reading);
  }
  size_t size() const { return at_.size(); }
  void read(size_t i, CasBlock &block) const {
    cas_read_block(bytes_.data() + at_[i].start, at_[i].leader, block);
  }

private:
  struct At {
    uint32_t start; // where its bytes begin; they are no more than the file's
    uint32_t leader;
  };
  std::vector<uint8_t> bytes_;
  std::vector<At> at_;
};
