// One channel of a sound file handed out piece by piece, for what looks at a recording again
// after it was decoded: its picture, a stretch of it in detail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <sndfile.h>
#include <string>
#include <vector>

// Whether libsndfile holds samples of this format (SF_INFO::format) as floating point: read as
// integers they are then scaled only when asked, or all of them would be about 0.
bool sound_float_samples(int format);

// Reads frames as sf_readf_int does, full scale being the range of int32_t. Samples of 16 bits
// or fewer are read as libsndfile's shorts and widened here, exactly as it would, in a third
// of the time its own widening takes.
class IntFrames {
public:
  IntFrames(SNDFILE *sound, const SF_INFO &info);
  // Up to frames frames into out (frames times the channels); how many were read.
  sf_count_t read(int32_t *out, sf_count_t frames);

private:
  SNDFILE *sound_;
  int channels_;
  bool shorts_;
  std::vector<int16_t> buffer_;
};

// Takes the next count samples, full scale being the range of int32_t; false stops the reading.
using ChannelSink = std::function<bool(const int32_t *samples, size_t count)>;

// Reads frames [from, to) of path (to < 0: up to the end) and hands channel's samples to put
// (channel -1: the mix of all channels, as import decodes it). False with the reason when the
// file cannot be read as sound or the frames cannot be reached; a sink that stops it is no
// failure.
bool stream_channel(const std::string &path, int channel, int64_t from, int64_t to,
                    const ChannelSink &put, std::string &reason);

// The samples of frames [from, to) of one channel in memory: for a small stretch only.
bool read_channel(const std::string &path, int channel, int64_t from, int64_t to,
                  std::vector<int32_t> &samples, std::string &reason);
