// Zero crossings of a tape signal, found after taking out DC, hum and hiss.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Fed a channel in chunks of any size, finds the times where the band-limited signal
// crosses zero. A crossing counts only once the signal has gone a fifth of its recent
// amplitude past zero, so noise around zero makes no extra crossings; its time is
// where the signal last passed zero, interpolated between samples.
class CrossingFinder {
public:
  // How much hiss is taken out: as much as the tones allow, or little, for tapes whose highs are
  // dulled (the lobes of their 1s narrow, and a wide box smooths them away).
  enum class Hiss { taken, little };
  explicit CrossingFinder(int sample_rate, Hiss hiss = Hiss::taken);
  // Whether the two ways differ at this rate (at low rates no hiss is taken either way).
  static bool hiss_differs(int sample_rate);

  // The next samples of the channel, full scale being the range of int32_t.
  void feed(const int32_t *samples, size_t count);
  // The end of the recording: the last samples are filtered too.
  void finish();

  // Crossing times in samples from the start of the recording; they alternate in direction.
  // Those found since the last take_crossings().
  const std::vector<double> &crossings() const { return crossings_; }
  // Hands the crossings found so far to the caller (swapped with into, which is cleared
  // first), so that a long recording's crossings need not all be kept.
  void take_crossings(std::vector<double> &into);
  // Whether the first crossing goes upwards.
  bool first_rising() const { return first_rising_; }
  // How strong the signal is in the tape's band: the mean peak of a half-cycle, in
  // full-scale units.
  double strength() const;

private:
  void filter();

  int short_half_;           // half the width of the box that takes out hiss
  int long_half_;            // half the width of the box that takes out DC and hum
  int64_t scale_;            // the filter's gain
  int64_t hysteresis_floor_; // about -80 dBFS: below that, nothing counts as signal
  // Running sums of the samples still needed, the first being 0 for the first of them.
  // They wrap around in unsigned arithmetic, and differences of them are still exact.
  std::vector<uint64_t> prefix_;
  size_t sums_ = 0;        // how many of prefix_ are in use
  int64_t next_index_ = 0; // sample number of the next box centre
  // Box centres are this many samples apart: the signal left after the hiss box changes
  // slowly enough for a zero between two of them to be placed as well as between neighbours.
  int step_;

  int state_ = 0;        // -1 below, +1 above, 0 not yet known
  int64_t previous_ = 0; // the filtered value before this one
  // A pass through zero: the sample after it and the filtered values on either side.
  struct ZeroPass {
    int64_t at = 0;
    int64_t before = 0;
    int64_t after = 1;
  };
  ZeroPass last_up_;      // where the signal last passed zero going up
  ZeroPass last_down_;    // and going down
  int64_t peak_ = 0;      // the largest |value| since the last crossing
  int64_t amplitude_ = 0; // smoothed half-cycle peaks
  int64_t hysteresis_ = 0;
  int64_t quiet_limit_; // after this long without a crossing the amplitude decays
  int64_t quiet_until_; // when that is, as a sample number
  double peak_sum_ = 0; // for strength()
  bool first_rising_ = false;
  uint64_t count_ = 0; // crossings found, taken or not
  std::vector<double> crossings_;
};
