// An image played back as the machine wrote it, for loading into a real machine.
#pragma once

#include <string>
#include <vector>

#include "cas_image.h"

struct EncodeOptions {
  int sample_rate = 44100; // samples per second
};

// The image's byte stream as sound samples in [-1, 1]: one cycle per bit, least significant
// bit first, leaders and pauses as the machine's ROM expects them.
std::vector<float> encode_image(const CasImage &image, const EncodeOptions &options);
