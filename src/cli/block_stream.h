// The blocks of a file's bytes one at a time, for commands that print, compare or repair
// images without holding a full record of every block: a file of tiny blocks describes tens
// of times more record than it has bytes. The only place the command line walks the bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "cas_walk.h"

// Calls on_block(block, index) for every whole block of raw, each read into the same
// CasBlock; returns how the walk ended.
template <typename OnBlock>
ParseEnd for_each_block(const uint8_t *raw, uint32_t length, OnBlock on_block) {
  CasBlock block;
  size_t index = 0;
  return cas_walk(raw, length, [&](uint32_t sync, uint32_t leader) {
    cas_read_block(raw, sync, leader, block);
    on_block(static_cast<const CasBlock &>(block), index++);
  });
}

// A block kept as where its sync byte is in the file's bytes and the leader before it.
struct BlockAt {
  uint32_t sync = 0;
  uint32_t leader = 0;
};

// Where every whole block of raw is.
inline std::vector<BlockAt> blocks_at(const uint8_t *raw, uint32_t length) {
  std::vector<BlockAt> at;
  cas_walk(raw, length, [&](uint32_t sync, uint32_t leader) { at.push_back({sync, leader}); });
  return at;
}
