/*
 * Pairs the blocks of two lists by index and turns each mismatch into a line of text. Shared
 * indexes go through blocks_differ and the longer list's tail through only_on_one_side, so records
 * come out in rising index order. A record holds no block contents, so difference_line needs the
 * same lists again.
 */
#include "block_diff.h"

#include <algorithm>
#include <cstdio>

#include "block_text.h"

namespace {

// The window's columns without the space a good block's empty name leaves at the end.
std::string columns(const CasBlock &block) {
  std::string text = block_columns(block);
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  return text;
}

} // namespace

bool blocks_differ(const CasBlock &a, const CasBlock &b, size_t index, BlockDifference &d) {
  d = BlockDifference{};
  d.index = index;
  for (size_t k = 0; k < a.data.size(); ++k) {
    if (a.data[k] == b.data[k]) continue;
    // The count is tested before it goes up, so only the first mismatch sets first_byte: bytes 17
    // and 40 give 2 and 17.
    if (d.bytes_differing++ == 0) d.first_byte = k;
  }
  return d.bytes_differing > 0;
}

std::vector<BlockDifference> diff_blocks(const std::vector<CasBlock> &a,
                                         const std::vector<CasBlock> &b) {
  std::vector<BlockDifference> out;
  const size_t common = std::min(a.size(), b.size());
  BlockDifference d;
  for (size_t i = 0; i < common; ++i)
    if (blocks_differ(a[i], b[i], i, d)) out.push_back(d);
  // With 5 blocks in A and 7 in B, indexes 5 and 6 become only_in_b.
  for (size_t i = common; i < std::max(a.size(), b.size()); ++i)
    out.push_back(only_on_one_side(i, i < a.size()));
  return out;
}

BlockDifference only_on_one_side(size_t index, bool in_a) {
  BlockDifference d;
  d.index = index;
  d.kind = in_a ? BlockDifference::only_in_a : BlockDifference::only_in_b;
  return d;
}

// The kind decides which pointer is dereferenced: differs needs both, the others just their own
// side's.
std::string difference_line(const BlockDifference &d, const CasBlock *a, const CasBlock *b) {
  char head[96];
  switch (d.kind) {
  case BlockDifference::differs:
    // %.3zu pads to at least three digits: 3 prints as 003, 1234 in full.
    std::snprintf(head, sizeof head, "%.3zu differs in %zu of 255 data bytes, first at byte %zu",
                  d.index, d.bytes_differing, d.first_byte);
    return std::string(head) + ": A " + columns(*a) + " | B " + columns(*b);
  case BlockDifference::only_in_a:
    std::snprintf(head, sizeof head, "%.3zu only in A: ", d.index);
    return head + columns(*a);
  case BlockDifference::only_in_b:
    std::snprintf(head, sizeof head, "%.3zu only in B: ", d.index);
    return head + columns(*b);
  }
  return "";
}

std::string difference_line(const BlockDifference &d, const std::vector<CasBlock> &a,
                            const std::vector<CasBlock> &b) {
  return difference_line(d, d.index < a.size() ? &a[d.index] : nullptr,
                         d.index < b.size() ? &b[d.index] : nullptr);
}
