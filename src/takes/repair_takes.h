// A repair of several takes of one tape, recordings among them: their blocks lined up by
// content, then put in the order of the recordings' times, blocks no copy gives back read from
// the takes' sound together, and where the takes hold the blocks it could not give back, in
// seconds, so that the user knows what to record again.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "repair.h"
#include "tape_decode.h"
#include "tone_watch.h"

// One take as repair read it. A recording keeps where its decoded blocks lie: the i-th block of
// its image is the i-th place. An image, or a recording whose blocks were read otherwise than
// they were decoded, has no places.
struct TakeTimes {
  std::string name;
  int sample_rate = 0;
  int channel = -1; // the channel decoded, -1 for the mix of all
  std::vector<TapeBlockPlace> places;
  std::vector<SoundStretch> unread; // tape tones the decoding found no block in, in samples
  // Blocks the takes' sound read together gave back: their positions in the result and where
  // they lie in this take.
  std::vector<std::pair<size_t, TapeBlockPlace>> heard;
  bool sound() const { return sample_rate > 0; }
  bool timed() const { return sound() && !places.empty(); }
};

// What is known lost after a repair.
struct LostReport {
  // One line per block of the result still bad, when a take is a recording ("block 17 (data 15
  // of NARZO): bad in all 3 takes: a.wav 38.27 s, ..."), then one per stretch of tape tones in
  // a recording that no good block of the result accounts for.
  std::vector<std::string> lines;
  size_t tones = 0; // those stretches
};

// Reads the takes' sound of every block still bad together, bit by bit, and then of tape tones
// that no take gave a block in, and gives the plan each block that comes out surely (the latter
// as blocks of their own); how many did. Takes whose block cannot be placed in time (an image,
// a recording with no block near it) take no part.
size_t hear_together(RepairPlan &plan, std::vector<TakeTimes> &takes);

// Where the alignment kept one block of a recording's tape at two positions (a good copy in one
// take lined up apart from the good copy in another, which happens where many blocks around
// them are lost), the later is dropped as a repeat: the recordings' times put both at the same
// place of the tape. So is a position of bad copies only, beside a good block, where the times
// put each copy on that block's place: a reading of it that a slip made too unlike it to pair
// with it. How many were dropped.
size_t drop_doubled(RepairPlan &plan, std::vector<TakeTimes> &takes);

// Where the alignment put two neighbouring blocks the other way round from where the
// recordings' times put them (no recording holds both, and each holds one: the content alone
// cannot tell their order), they change places; how many times they did. Only times that
// tell surely (by more than 0.1 s and the carry's doubt) and that no recording gainsays count.
size_t order_by_time(RepairPlan &plan, const std::vector<TakeTimes> &takes);

// Where the alignment lined up good blocks that differ (a conflict) and the recordings' times
// put them apart by more than 0.1 s and the carry's doubt, each other block goes to a position
// of its own beside the chosen one: they are two blocks of the tape, not two versions of one.
// How many did.
size_t part_by_time(RepairPlan &plan, const std::vector<TakeTimes> &takes);

LostReport lost_blocks(const RepairPlan &plan, const std::vector<TakeTimes> &takes);

// The whole repair of the takes' blocks (one PackedBlocks and one TakeTimes each, in the same
// order): lined up, ordered by time, doubles dropped, read together where no copy is good.
RepairPlan repair_takes(const std::vector<const PackedBlocks *> &blocks,
                        std::vector<TakeTimes> &takes);
