// Where a recording carries tape tones, whether or not anything could be read from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A stretch of a recording, in samples from its start.
struct SoundStretch {
  double start = 0;
  double end = 0;
  double level = 0; // mean power in the tape's band, full scale 1
};

// Fed a channel in chunks of any size, finds the stretches where the tape's band (about 1 to
// 3 kHz, both tape frequencies at any usual speed) holds clearly more power than a band of
// the same width above it. Tape tones put nearly all their power in the first; hiss, hum,
// clicks and a converter's dither spread theirs, so this holds in noise that already spoils
// the bits.
class ToneWatch {
public:
  explicit ToneWatch(int sample_rate);

  void feed(const int32_t *samples, size_t count);
  void finish();

  const std::vector<SoundStretch> &stretches() const { return stretches_; }

private:
  struct Biquad {
    double b0, b1, b2, a1, a2;
  };
  static Biquad band_pass(double centre, double q, double rate);
  static Biquad high_pass(double corner, double rate);
  // Two filters run side by side in one register, one per lane.
  typedef double Pair __attribute__((vector_size(16)));
  struct BiquadPair {
    Pair b0, b1, b2, a1, a2;
    Pair z1{}, z2{};
    BiquadPair() = default;
    BiquadPair(const Biquad &first, const Biquad &second);
    Pair run(Pair x) {
      const Pair y = b0 * x + z1;
      z1 = b1 * x - a1 * y + z2;
      z2 = b2 * x - a2 * y;
      return y;
    }
  };
  // The same for two band passes, whose b1 is 0 and b2 is -b0: three products fewer, the
  // filter's speed being bound by their count, and the same results to the last bit.
  struct BandPassPair : BiquadPair {
    using BiquadPair::BiquadPair;
    Pair run(Pair x) {
      const Pair bx = b0 * x, y = bx + z1;
      z1 = z2 - a1 * y;
      z2 = -bx - a2 * y;
      return y;
    }
  };
  void close_window();
  void close_stretch();

  // Six filters as a pipeline of three pairs: both low cuts, then the first sections of the
  // tape band and of the band above, then their second sections. Each pair works on what the
  // pair before it gave one filtered sample earlier, so that no pair waits on another.
  BiquadPair low_cut_;
  BandPassPair first_, second_;
  Pair low_out_{}, first_out_{};
  int64_t window_; // samples a decision covers
  int group_;      // samples averaged into one that is filtered
  int in_group_ = 0;
  int64_t group_sum_ = 0;
  int64_t filtered_ = 0; // filtered samples in this window
  int64_t at_ = 0;       // samples seen
  int64_t in_window_ = 0;
  double band_sum_ = 0, above_sum_ = 0;
  // The stretch being gathered: tape windows, bridged over short lapses.
  bool open_ = false;
  int64_t open_start_ = 0, open_end_ = 0; // in windows
  double open_power_ = 0;
  int64_t open_windows_ = 0;
  std::vector<SoundStretch> stretches_;
};
