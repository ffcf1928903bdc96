// A recording's shape for drawing: the lowest and highest sample of every stretch, kept at a few
// resolutions so that any view of an hour of sound is drawn from a few thousand numbers, and
// built in one pass without holding the samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TapeEnvelope {
public:
  static constexpr int finest = 128; // samples per stretch at the finest resolution
  static constexpr int step = 8;     // each coarser resolution joins this many stretches
  static constexpr int resolutions = 4;

  // Room for a recording of this many samples, when its length is known: nothing grows twice.
  void reserve(int64_t samples);
  // The next samples of the channel, full scale being the range of int32_t.
  void feed(const int32_t *samples, size_t count);
  // The end of the recording: the last, partly filled stretch counts too.
  void finish();

  int64_t samples() const { return samples_; }
  // The lowest and highest value (full scale 1) in each of lo.size() columns that split
  // samples [from, to) evenly. A column with no samples gets 0 and 0.
  void columns(double from, double to, std::vector<float> &lo, std::vector<float> &hi) const;
  // Bytes held, to show that it stays small.
  size_t bytes() const;

private:
  struct Span {
    int16_t lo, hi;
  };
  void close_span();

  std::vector<Span> level_[resolutions];
  int64_t samples_ = 0;
  int in_span_ = 0;
  int32_t lo_ = 0, hi_ = 0;
};
