// The bits of one block read again from a short stretch of its samples, with where each lies:
// what a picture of the block shows. The reading is the crossing decoder's rule, taken from
// its public parts (the crossings, a cycle from one crossing to the next but one, a bit by the
// cycle's length against the tape's speed), so the bits drawn are the bits read.
#pragma once

#include <cstdint>
#include <vector>

struct BitCycle {
  double start = 0; // in samples from the start of the recording
  double end = 0;
  int bit = 0;       // the nearer of the two lengths
  bool fits = false; // clearly a 1 or a 0
};

// samples are one channel, the first being sample number first of the recording; they should
// start a few leader bytes before sync (a block's sync_start), whose cycles give the tape's
// speed. The cycles from the one at sync up to the last that ends by until, in order; empty
// when no crossing lies at sync.
std::vector<BitCycle> read_block_bits(const std::vector<int32_t> &samples, int64_t first,
                                      int sample_rate, double sync, double until);
