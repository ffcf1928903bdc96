// The blocks of a file's bytes one at a time, for commands that print or compare images
// without holding a full record of every block: a file of tiny blocks describes tens of times
// more record than it has bytes. The only place the command line walks the bytes itself.
#pragma once

#include <cstdint>
#include <cstring>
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

// The blocks of a walk kept as their bytes (sync to checksum) one after the other and their
// leaders: the file's bytes and eight more a block, where a CasBlock costs some 280 bytes.
// Realigned blocks have no place in the file to point to, so the bytes are copied.
class PackedBlocks {
public:
  PackedBlocks(const uint8_t *raw, uint32_t length, CasReading reading) {
    cas_walk(
        raw, length,
        [&](const uint8_t *b, uint32_t, uint32_t leader) { add(b, leader, cas_block_good_at(b)); },
        reading);
    shrink();
  }
  // Blocks already read; each keeps whether it was good as it says.
  explicit PackedBlocks(const std::vector<CasBlock> &blocks) {
    for (const CasBlock &block : blocks) {
      uint8_t bytes[4 + 255];
      bytes[0] = cas_sync_byte;
      bytes[1] = block.type;
      bytes[2] = block.length;
      std::memcpy(bytes + 3, block.data.data(), block.length);
      bytes[3 + block.length] = block.stored_checksum;
      add(bytes, block.leader_count, cas_block_good(block));
    }
    shrink();
  }
  size_t size() const { return at_.size(); }
  void read(size_t i, CasBlock &block) const {
    cas_read_block(bytes_.data() + at_[i].start, at_[i].leader, block);
  }
  BlockView view(size_t i) const {
    const uint8_t *b = bytes_.data() + at_[i].start;
    BlockView v;
    v.type = b[1];
    v.length = b[2];
    v.data = b + 3;
    v.stored_checksum = b[3 + b[2]];
    v.good = good_[i];
    v.leader_count = at_[i].leader;
    return v;
  }

private:
  // The room that growing left over would stay taken for as long as the blocks are held.
  void shrink() {
    bytes_.shrink_to_fit();
    at_.shrink_to_fit();
    good_.shrink_to_fit();
  }
  void add(const uint8_t *b, uint32_t leader, bool good) {
    at_.push_back({static_cast<uint32_t>(bytes_.size()), leader});
    bytes_.insert(bytes_.end(), b, b + 4 + b[2]);
    good_.push_back(good);
  }

  struct At {
    uint32_t start; // where its bytes begin; they are no more than the file's
    uint32_t leader;
  };
  std::vector<uint8_t> bytes_;
  std::vector<At> at_;
  std::vector<bool> good_;
};
