// Where the takes of a repair hold the blocks it could not give back, in seconds, so that the
// user knows what to record again.
#pragma once

#include <string>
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
  std::vector<TapeBlockPlace> places;
  std::vector<SoundStretch> unread; // tape tones the decoding found no block in, in samples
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

LostReport lost_blocks(const RepairPlan &plan, const std::vector<TakeTimes> &takes);
