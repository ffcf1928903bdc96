// Lines up several recordings of one tape block by block, by content rather than position,
// so that a block one recording lost or read twice does not shift the blocks after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cas_block.h"

// Marks a recording that has no block at an aligned position.
constexpr size_t no_block = SIZE_MAX;

// One aligned position: for each recording, the index of its block there or no_block.
using AlignedPosition = std::vector<size_t>;

// Type, length and the valid data bytes are the same.
bool same_content(const CasBlock &a, const CasBlock &b);

// Share of equal bytes over type, length and the longer of the two data parts, 0 to 1.
double block_similarity(const CasBlock &a, const CasBlock &b);

// A damaged block that is more like good than not: it may be a copy of it.
bool may_be_copy(const CasBlock &damaged, const CasBlock &good);

// Adds the recordings one after the other to a growing alignment. Good blocks whose content
// occurs once on both sides are fixed first (in order); the stretches between them are
// aligned by similarity, so damaged blocks still pair with the block they were read from.
std::vector<AlignedPosition>
align_recordings(const std::vector<const std::vector<CasBlock> *> &recordings);
