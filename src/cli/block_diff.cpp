/*
 * Pairs two block lists by position and records each pair whose data bytes differ, then each block
 * past the shorter list's end. The records hold indexes, not blocks, so difference_line must be
 * given the same two lists, in the same order.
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

std::vector<BlockDifference> diff_blocks(const std::vector<CasBlock> &a,
                                         const std::vector<CasBlock> &b) {
  std::vector<BlockDifference> out;
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    BlockDifference d;
    d.index = i;
    for (size_t k = 0; k < a[i].data.size(); ++k) {
      if (a[i].data[k] == b[i].data[k]) continue;
      // The count is still 0 only at the first mismatch, so mismatches at bytes 4 and 9 leave
      // first_byte at 4 and the count at 2.
      if (d.bytes_differing++ == 0) d.first_byte = k;
    }
    if (d.bytes_differing > 0) out.push_back(d);
  }
  // Only the longer list reaches here: with 3 blocks in a and 5 in b, indexes 3 and 4 become
  // only_in_b.
  for (size_t i = common; i < std::max(a.size(), b.size()); ++i) {
    BlockDifference d;
    d.index = i;
    d.kind = i < a.size() ? BlockDifference::only_in_a : BlockDifference::only_in_b;
    out.push_back(d);
  }
  return out;
}

std::string difference_line(const BlockDifference &d, const std::vector<CasBlock> &a,
                            const std::vector<CasBlock> &b) {
  char head[96];
  switch (d.kind) {
  case BlockDifference::differs:
    // The precision pads the index with zeros: 7 prints as 007.
    std::snprintf(head, sizeof head, "%.3zu differs in %zu of 255 data bytes, first at byte %zu",
                  d.index, d.bytes_differing, d.first_byte);
    return std::string(head) + ": A " + columns(a[d.index]) + " | B " + columns(b[d.index]);
  case BlockDifference::only_in_a:
    std::snprintf(head, sizeof head, "%.3zu only in A: ", d.index);
    return head + columns(a[d.index]);
  case BlockDifference::only_in_b:
    std::snprintf(head, sizeof head, "%.3zu only in B: ", d.index);
    return head + columns(b[d.index]);
  }
  return "";
}
