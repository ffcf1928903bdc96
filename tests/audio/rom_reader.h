// A model of the machine's own cassette input, used as the judge of the sound export makes:
// the ROM loads a sound or it does not, whatever our own decoder makes of it. It follows what
// the ROM does (a comparator, a motor-start delay, a leader sync count in loop turns, a bit by
// bit search for the sync byte, whole cycles timed edge to edge) and is calibrated against
// outcomes measured with the real ROM code (see TAPE.md beside the project). rom_reader.cpp
// says why each part is as it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RomBlock {
  uint8_t type = 0, length = 0, checksum = 0;
  std::vector<uint8_t> data;
  bool good = false; // the checksum matches
  double sync = 0;   // seconds into the sound where the sync byte's last bit ended
};

struct RomLoad {
  // Every block the ROM read, in order; the last one may be bad (the ROM stops there).
  std::vector<RomBlock> blocks;
  std::string stop; // why reading ended: "end of tape", "bad checksum", "end inside a block"
};

// Reads samples in [-1, 1] at rate samples a second as the ROM would, from a motor start at
// the first sample, loading file after file until the sound runs out or a block is bad.
RomLoad rom_load(const std::vector<float> &samples, int rate);
