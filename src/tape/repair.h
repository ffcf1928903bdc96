// Builds one image from several recordings of the same tape, block by block, and says
// where each block came from.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "align.h"
#include "cas_block.h"

// How one block of the result was chosen. Recordings are numbered from 0 here.
struct RepairedBlock {
  size_t recording = 0;           // where the block came from
  size_t source_index = 0;        // its index there
  std::vector<size_t> missing_in; // recordings with no block at this position
  std::vector<size_t> bad_in;     // recordings whose block here has a bad checksum
  std::vector<size_t> outvoted;   // recordings whose good block lost the vote
  std::vector<size_t> majority;   // recordings whose good block won it, when there was a vote
  bool undecided = false;         // good blocks disagree and no version has more votes
  bool still_bad = false;         // no recording has a good block here
};

// A block left out as a doubled read: it repeats the block before or after it in the result,
// and no more than half of the recordings have it.
struct DroppedRepeat {
  size_t recording = 0;
  size_t source_index = 0;
  size_t before = 0; // index in the result it would have preceded
};

struct RepairResult {
  std::vector<CasBlock> blocks;
  std::vector<RepairedBlock> chosen; // one per block
  std::vector<DroppedRepeat> dropped;
  size_t still_bad = 0;
  size_t undecided = 0;

  bool good() const { return !blocks.empty() && still_bad == 0 && undecided == 0; }
};

RepairResult repair_recordings(const std::vector<const std::vector<CasBlock> *> &recordings);

// "003 DATA  from 1; bad in 2; missing in 3", recordings numbered from 1 as on the command line.
std::string repaired_block_line(const RepairResult &result, size_t index);

// "dropped block 005 of recording 2: a repeat of its neighbour".
std::string dropped_line(const DroppedRepeat &dropped);
