// Several takes of one block read as one: every bit is the likelier of the two cycle shapes over
// all the takes' matches summed, so that a block too noisy in each take alone can still be heard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tape_reread.h"

// One take's sound around the block: frames [first, last) of a channel (-1: the mix of all) of
// the recording at path, read only while the take is made ready, so that no more than one
// take's samples are held at a time. The speed and phase come from place as for reread_blocks
// (its sync_by is not used); the sync byte is known to start in [sync_from, sync_to]. All in
// samples from the start of the take's recording.
struct TakeSound {
  std::string path;
  int channel = -1;
  int64_t first = 0;
  int64_t last = 0;
  int sample_rate = 0;
  RereadPlace place;
  double sync_from = 0;
  double sync_to = 0;
};

struct HeardBlock {
  RereadBlock block;               // its places in the first take used
  std::vector<size_t> used;        // the takes that took part, by their place in the list given
  std::vector<RereadBlock> places; // where it lies in each of them (no bytes)
};

// The block read from the takes together: each on its own clock from its own sync, every bit
// decided by the matches of all of them summed, each weighed by how clearly its leader is heard.
// A block is given only under the rules a block read from one take is: a type the machine
// writes, a good checksum, no bit's summed margin below the floor, and the byte after the
// checksum heard as 0x55 (or silence). False when no such block is heard.
bool read_together(const std::vector<TakeSound> &takes, HeardBlock &heard);
