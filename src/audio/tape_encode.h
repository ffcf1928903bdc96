// An image played back as the machine wrote it, for loading into a real machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cas_image.h"
#include "sound_file.h"

struct EncodeOptions {
  int sample_rate = 44100; // samples per second
};

// The image's byte stream as sound samples in [-1, 1]: one cycle per bit, least significant
// bit first, every block followed by one 0x55 and every motor stop by a pause and a leader
// as long as the machine's ROM needs to find the next block. Only the blocks the model read
// and the leader after the last one are played, not what follows where reading stopped.
// The samples go to sink in pieces, in order; false when sink refused one (nothing more is
// made then).
bool encode_image(const CasImage &image, const EncodeOptions &options, const SampleSink &sink);

// The same sound whole, for callers that want it in memory.
std::vector<float> encode_image(const CasImage &image, const EncodeOptions &options);

// How many samples encode_image makes, found without making them (to refuse a sound too
// long for its file before doing the work).
uint64_t encoded_length(const CasImage &image, const EncodeOptions &options);
