// Rebuilds a block that every copy has damaged, from the bytes the copies read: a vote per
// byte where three or more copies have it, the checksum where the vote cannot tell or there
// are only two. A merge is taken only when the bytes decide it; it is never a guess.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "block_stream.h"
#include "cas_block.h"

// The most byte positions whose value is left to the checksum.
constexpr size_t merge_max_open_bytes = 16;
// The most combinations of their values the checksum may choose among. Where every copy read a
// byte wrong, none of them is the block, and one of n wrong ones passes an 8-bit sum about n
// times in 256: among 128 (from noisy takes) one did, and a block the tape never held was
// written as merged. Among 16 at most, that chance stays under one in sixteen.
constexpr uint64_t merge_max_combinations = 16;

struct BlockMerge {
  bool merged = false;
  std::vector<size_t> used; // the copies merged, by their place in the list given
  uint8_t type = 0;
  uint8_t length = 0;
  std::array<uint8_t, 256> bytes{}; // the data, then the checksum at [length]
  // How the bytes were decided ("bytes 12, 200 voted from 3 copies", "checksum chose 1 of 4
  // combinations"), or why there is no merge ("ambiguous: 3 of 256 combinations pass").
  std::string how;
};

// Merges copies of one block. Only copies of the most common type and length take part, and
// at least two of them; each copy's stored checksum counts as one more byte of it.
BlockMerge merge_block_copies(const std::vector<BlockView> &copies);

// A block held in memory, seen as the aligner sees a packed one.
BlockView block_view(const CasBlock &block);

// Puts a merge's bytes in block, both checksums the merged one; the leader stays.
void read_merge(const BlockMerge &merge, CasBlock &block);

// Merged blocks kept by their place in a repaired image, a few bytes more than their own each.
class MergedBlocks {
public:
  void add(size_t position, const BlockMerge &merge);
  // The blocks at position and after it move up by one.
  void make_room(size_t position);
  // The block at position is gone, and those after it move down by one.
  void close_up(size_t position);
  bool has(size_t position) const { return find(position) != nullptr; }
  // Puts the bytes merged at position in block as read_merge does; false where there are none.
  bool read(size_t position, CasBlock &block) const;
  size_t size() const { return positions_.size(); }
  // How many blocks come before the one at position.
  size_t rank(size_t position) const;

private:
  const uint8_t *find(size_t position) const; // type, length, data, checksum

  std::vector<size_t> positions_; // ascending
  std::vector<size_t> starts_;    // where each one's bytes begin in bytes_
  std::vector<uint8_t> bytes_;
};
