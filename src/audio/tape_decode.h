// Crossing times of a tape signal turned into the bytes the machine wrote: leaders found
// by their rhythm, bits by the length of each cycle, blocks by the sync byte.
#pragma once

#include <cstdint>
#include <vector>

// Where one block lies in the recording, in samples from its start.
struct TapeBlockPlace {
  double leader_start = 0;   // the first cycle of the leader counted before the block
  double sync_start = 0;     // the first cycle of the sync byte
  double end = 0;            // the end of the checksum's last cycle, or of the recording
  double fault = -1;         // the first cycle that fits neither bit, -1 when none did
  uint32_t leader_bytes = 0; // leader bytes written before the block
};

struct TapeDecode {
  std::vector<uint8_t> stream;        // leaders and blocks as a .cas byte stream
  std::vector<TapeBlockPlace> places; // one per block in stream, in order
  bool ends_inside_block = false;     // the last place is a block the recording cuts short
};

// crossings alternate in direction, in samples; sample_rate gives the nominal speed used
// until a leader has given the tape's own.
TapeDecode decode_tape(const std::vector<double> &crossings, int sample_rate);
