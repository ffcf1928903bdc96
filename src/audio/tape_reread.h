// A second, slower reading of a stretch of tape for blocks the crossing decoder lost: every
// bit is the likelier of the two cycle shapes, matched against the samples themselves.
#pragma once

#include <cstdint>
#include <vector>

// How far a reading of a block looks, in seconds: the tape before its sync that gives the speed,
// the leader before it that gives the phase, and the longest block (260 bytes of 0 bits at a
// slow machine's speed).
constexpr double speed_reach = 0.3;
constexpr double lock_reach = 0.1;
constexpr double longest_block = 2.4;

// A block read again, with where it lies in samples from the start of the recording.
struct RereadBlock {
  std::vector<uint8_t> bytes; // type, length, data, checksum; the checksum is good
  double leader_start = 0;    // the first leader cycle the reading went through
  double sync_start = 0;
  double end = 0;            // the end of the checksum's last cycle
  uint32_t leader_bytes = 0; // leader bytes counted before the sync
  // The least margin between the two cycle shapes' matches over the block's bits, in parts of
  // a clean cycle's (about 1 for a clean bit).
  double weakest = 0;
};

// What to look at: samples of one channel, the first of them being sample number first of the
// recording. The tape's speed is taken from the cycles in [speed_from, speed_to) (a leader, or
// any bits: both cycle lengths are in them), the phase of the cycles from the leader that lies
// in [leader_from, leader_to); a sync is looked for from there up to sync_by, and after every
// block read up to a few bytes past its end, where a block written at once would start.
struct RereadPlace {
  double speed_from = 0;
  double speed_to = 0;
  double leader_from = 0;
  double leader_to = 0;
  double sync_by = 0;
};

// The blocks with a good checksum found after the leader, in order; only a block of a type the
// machine writes (name, data, end) counts, so that noise seldom passes for one, and only one
// read surely: every bit clear of a floor, and the byte after the checksum heard as the 0x55
// the machine writes there (or silence), so that no slip lies inside.
std::vector<RereadBlock> reread_blocks(const std::vector<int32_t> &samples, int64_t first,
                                       int sample_rate, const RereadPlace &place);

// Where the leader before the sync at sample sync starts and how many bytes it holds, as far as
// the samples tell; place as for reread_blocks, its leader the one before sync. False when there
// is no leader there to follow.
bool reread_leader(const std::vector<int32_t> &samples, int64_t first, int sample_rate,
                   const RereadPlace &place, double sync, double &start, uint32_t &bytes);
