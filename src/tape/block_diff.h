// Block-by-block comparison of two images, by the window's Compare rule: two blocks at the
// same index are equal when their 255-byte data areas are equal; type, length, checksums and
// leader take no part.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cas_block.h"

struct BlockDifference {
  size_t index = 0;
  enum Kind { differs, only_in_a, only_in_b } kind = differs;
  size_t bytes_differing = 0; // data bytes that differ, for kind differs
  size_t first_byte = 0;      // offset of the first of them
};

std::vector<BlockDifference> diff_blocks(const std::vector<CasBlock> &a,
                                         const std::vector<CasBlock> &b);

// The blocks at index on both sides: true with d filled when their data areas differ.
bool blocks_differ(const CasBlock &a, const CasBlock &b, size_t index, BlockDifference &d);

// A block at index that only A (in_a) or only B has.
BlockDifference only_on_one_side(size_t index, bool in_a);

// One line per difference, with both blocks in the list's columns:
// "003 differs in 12 of 255 data bytes, first at byte 17: A DATA ... | B DATA ...".
std::string difference_line(const BlockDifference &d, const std::vector<CasBlock> &a,
                            const std::vector<CasBlock> &b);

// The same with the blocks at d.index on each side; null for the side that has none.
std::string difference_line(const BlockDifference &d, const CasBlock *a, const CasBlock *b);
