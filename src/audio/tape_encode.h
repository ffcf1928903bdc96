// An image played back as the machine wrote it, for loading into a real machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cas_image.h"

struct EncodeOptions {
  int sample_rate = 44100; // samples per second
};

// The image's byte stream as sound samples in [-1, 1]: one cycle per bit, least significant
// bit first, leaders and pauses as the machine's ROM expects them. Only the blocks the model
// read and the leader after the last one are played, not what follows where reading stopped.
std::vector<float> encode_image(const CasImage &image, const EncodeOptions &options);

// How many samples encode_image returns, found without making them (to refuse a sound too
// long for its file before spending the memory).
uint64_t encoded_length(const CasImage &image, const EncodeOptions &options);
