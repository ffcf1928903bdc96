// Builds one image from several recordings of the same tape, block by block, and says
// where each block came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "align.h"
#include "block_merge.h"
#include "cas_block.h"

// How one block of the result was chosen. Recordings are numbered from 0 here.
struct RepairedBlock {
  size_t recording = 0;    // where the block came from
  size_t source_index = 0; // its index there
  uint8_t type = 0;        // the block's type, for the report
  bool undecided = false;  // good blocks disagree and no version has more votes
  bool still_bad = false;  // no recording has a good block here, nor could one be merged
  bool merged = false;     // no recording has a good block here: the copies were merged
  bool heard = false;      // nor could they be merged: the takes' sound read together gave it
};

// What a recording's block at one position of the result was to the choice there. A good
// block that lost the vote is outvoted plus the first recording holding its version: the
// report lists the losers version by version in that order.
enum RepairRole : uint32_t {
  agreed_role,   // a good block, and no other version to vote against
  missing_role,  // the recording has no block at this position
  bad_role,      // its block has a bad checksum
  majority_role, // its good block won a vote
  outvoted_role, // and above: its good block lost it
};

// A block left out as a doubled read: it repeats the block before or after it in the result,
// and no more than half of the recordings have it.
struct DroppedRepeat {
  size_t recording = 0;
  size_t source_index = 0;
  size_t before = 0; // index in the result it would have preceded
};

// The choices of a repair without the blocks themselves, which stay in the recordings: per
// block of the result its aligned position, four bytes a recording; what was chosen there is
// worked out again when asked, as it was when the plan was made. The recordings must outlive
// the plan.
struct RepairPlan {
  std::vector<const PackedBlocks *> sources;
  Alignment positions; // one per block of the result
  std::vector<DroppedRepeat> dropped;
  MergedBlocks merged; // the blocks merged from copies all bad, by index
  // Blocks the takes' sound read together gave back, by index: blocks still bad after merging,
  // and blocks no recording held at all (positions of their own, where every recording is
  // missing). With each, the recordings read and, for one of its own, its leader's length.
  struct HeardFrom {
    size_t index = 0;
    std::vector<size_t> recordings;
    uint32_t leader = 0;
  };
  MergedBlocks heard;
  std::vector<HeardFrom> heard_from; // ascending by index
  size_t still_bad = 0;
  size_t undecided = 0;

  size_t size() const { return positions.size(); }
  bool good() const { return size() > 0 && still_bad == 0 && undecided == 0; }
  // How block index was chosen; where roles is given, it receives each recording's part in
  // the choice (a RepairRole), one per recording.
  RepairedBlock block(size_t index, uint32_t *roles = nullptr) const;
  // The block chosen at index, as written.
  void read(size_t index, CasBlock &block) const;
  // The merge of the copies at index, worked out again; used gives the recordings merged.
  BlockMerge merge(size_t index, std::vector<size_t> *used = nullptr) const;
  // Takes the block the recordings used gave back together for the still bad one at index.
  void add_heard(size_t index, const BlockMerge &block, const std::vector<size_t> &used);
  // Puts a block no recording held before the one at index (or at the end), as the recordings
  // used gave it back together, after leader bytes of leader; the blocks from index on move up
  // by one.
  void insert_heard(size_t index, const BlockMerge &block, const std::vector<size_t> &used,
                    uint32_t leader);
  // Takes the block at index out as a damaged repeat of a neighbour, said as dropped; the blocks
  // after it move down by one.
  void drop_repeat(size_t index);
  // Takes recording's good block at index, lined up with other good blocks that are not the
  // same, out into a position of its own just before (or after) it: another block of the tape.
  // The blocks from there on move up by one. Not for a block merged or read together.
  void part(size_t index, size_t recording, bool before);

private:
  // An empty position at index, everything held by index from there on moved up by one.
  void open_position(size_t index);
};

// A plan with the blocks it chose and the recordings it read them from.
struct RepairResult : RepairPlan {
  RepairResult() = default;
  RepairResult(RepairResult &&) = default;
  RepairResult &operator=(RepairResult &&) = default;
  // A copy would point into the recordings of the one it was copied from.
  RepairResult(const RepairResult &) = delete;
  RepairResult &operator=(const RepairResult &) = delete;

  PackedRecordings recordings;
  std::vector<RepairedBlock> chosen; // one per block
  std::vector<CasBlock> blocks;
};

// Reads the recordings in place.
RepairPlan plan_repair(const std::vector<const PackedBlocks *> &recordings);

RepairResult repair_recordings(const std::vector<const std::vector<CasBlock> *> &recordings);

// "003 DATA  from 1; bad in 2; missing in 3", recordings numbered from 1 as on the command line.
std::string repaired_block_line(const RepairPlan &plan, size_t index);

// "dropped block 005 of recording 2: a repeat of its neighbour".
std::string dropped_line(const DroppedRepeat &dropped);
