// Field-by-field comparison of blocks, for round trips in the tests and the fuzz target.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "cas_block.h"

// Empty when a and b agree in every field; otherwise the name of the first field that differs.
inline std::string block_difference(const CasBlock &a, const CasBlock &b) {
  if (a.type != b.type) return "type";
  if (a.length != b.length) return "length";
  if (a.data != b.data) return "data";
  if (a.stored_checksum != b.stored_checksum) return "stored_checksum";
  if (a.computed_checksum != b.computed_checksum) return "computed_checksum";
  if (a.leader_count != b.leader_count) return "leader_count";
  if (std::memcmp(a.name, b.name, sizeof a.name) != 0) return "name";
  return "";
}

// Empty when both lists hold the same blocks in the same order.
inline std::string blocks_difference(const std::vector<CasBlock> &a,
                                     const std::vector<CasBlock> &b) {
  if (a.size() != b.size())
    return "block count " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    const std::string d = block_difference(a[i], b[i]);
    if (!d.empty()) return "block " + std::to_string(i) + ": " + d;
  }
  return "";
}
