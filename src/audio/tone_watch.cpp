#include "tone_watch.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double full_scale = 2147483648.0;
constexpr double tape_centre = 1600; // between both tones, at any speed from 0.7 to 1.4
constexpr double band_width = 2000;  // of each band, so that white noise fills both alike
// Hum and rumble, however loud, must not reach the tape's band: it is cut steeply first.
constexpr double low_corner = 600;
constexpr double above_centre = 6000; // clear of the tones and of their third harmonics
constexpr double ratio = 2;           // the tape's band at least 3 dB above the other
constexpr double floor_power = 1e-8;  // -80 dBFS: below that there is no signal
constexpr int64_t bridged = 2;        // windows of lapse that do not end a stretch
constexpr double level_step = 10;     // 10 dB up or down starts a new stretch
constexpr int64_t shortest = 3;       // windows: shorter runs are clicks, not tape
// The bands need no more than 14 kHz of samples: faster recordings are taken in means of a
// few samples each, which costs a fraction of filtering them all.
constexpr int enough_rate = 14000;

} // namespace

ToneWatch::Biquad ToneWatch::band_pass(double centre, double q, double rate) {
  const double w = 2 * M_PI * centre / rate, alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
  return {alpha / a0, 0, -alpha / a0, -2 * std::cos(w) / a0, (1 - alpha) / a0};
}

ToneWatch::Biquad ToneWatch::high_pass(double corner, double rate) {
  const double w = 2 * M_PI * corner / rate, alpha = std::sin(w) / std::sqrt(2.0), a0 = 1 + alpha;
  const double c = std::cos(w);
  return {(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}

ToneWatch::BiquadPair::BiquadPair(const Biquad &first, const Biquad &second)
    : b0{first.b0, second.b0}, b1{first.b1, second.b1}, b2{first.b2, second.b2},
      a1{first.a1, second.a1}, a2{first.a2, second.a2} {}

ToneWatch::ToneWatch(int sample_rate)
    : window_(std::max(1, sample_rate / 100)), group_(std::max(1, sample_rate / enough_rate)) {
  const double rate = static_cast<double>(sample_rate) / group_;
  // Below 16 kHz the band above sits under the Nyquist frequency instead.
  const double above_at = rate >= 16000 ? above_centre : 0.42 * rate;
  const Biquad low = high_pass(low_corner, rate);
  const Biquad band = band_pass(tape_centre, tape_centre / band_width, rate);
  // The same width as the digital filter sees it (its alpha), whatever the rate warps: white
  // noise then fills both bands alike.
  const double w = 2 * M_PI * tape_centre / rate,
               alpha = std::sin(w) * band_width / tape_centre / 2;
  const Biquad above =
      band_pass(above_at, std::sin(2 * M_PI * above_at / rate) / (2 * alpha), rate);
  low_cut_ = BiquadPair(low, low);
  first_ = BandPassPair(band, above);
  second_ = BandPassPair(band, above);
}

void ToneWatch::feed(const int32_t *samples, size_t count) {
  // The filters and sums live in locals while the loop runs, so that the compiler keeps them
  // in registers instead of storing every filter's state on every sample.
  BiquadPair low_cut = low_cut_;
  BandPassPair first = first_, second = second_;
  Pair low_out = low_out_, first_out = first_out_;
  const double to_unit = 1 / (static_cast<double>(group_) * full_scale);
  Pair sums{band_sum_, above_sum_};
  int64_t group_sum = group_sum_;
  // One filtered sample: the mean of a group of samples through the pipeline.
  const auto filter = [&](int64_t group_total) {
    const Pair out = second.run(first_out);
    first_out = first.run(Pair{low_out[1], low_out[1]});
    low_out = low_cut.run(Pair{static_cast<double>(group_total) * to_unit, low_out[0]});
    sums += out * out;
  };
  const auto close = [&] {
    band_sum_ = sums[0];
    above_sum_ = sums[1];
    close_window();
    sums = Pair{0, 0};
  };
  size_t i = 0;
  const auto group = static_cast<size_t>(group_);
  while (i < count) {
    // Whole groups inside the window and the chunk, without the bookkeeping of partial ones:
    // that bookkeeping took a quarter of the time.
    if (in_group_ == 0) {
      const size_t room = std::min(count - i, static_cast<size_t>(window_ - in_window_));
      const size_t groups = room / group;
      const int32_t *s = samples + i;
      for (size_t g = 0; g < groups; ++g, s += group) {
        int64_t sum = 0;
        for (size_t k = 0; k < group; ++k)
          sum += s[k];
        filter(sum);
      }
      filtered_ += static_cast<int64_t>(groups);
      i += groups * group;
      in_window_ += static_cast<int64_t>(groups * group);
      if (in_window_ == window_) {
        close();
        continue;
      }
      if (i == count) break;
    }
    // Up to the end of the group being summed or of the window, whichever comes first.
    const size_t take = std::min({count - i, static_cast<size_t>(group_ - in_group_),
                                  static_cast<size_t>(window_ - in_window_)});
    for (const int32_t *s = samples + i, *end = s + take; s != end; ++s)
      group_sum += *s;
    i += take;
    in_group_ += static_cast<int>(take);
    in_window_ += static_cast<int64_t>(take);
    if (in_group_ == group_) {
      filter(group_sum);
      ++filtered_;
      group_sum = 0;
      in_group_ = 0;
    }
    if (in_window_ == window_) close();
  }
  low_cut_ = low_cut, first_ = first, second_ = second;
  low_out_ = low_out, first_out_ = first_out;
  band_sum_ = sums[0];
  above_sum_ = sums[1];
  group_sum_ = group_sum;
}

void ToneWatch::close_window() {
  const int64_t index = at_++;
  const double band = band_sum_ / static_cast<double>(std::max<int64_t>(1, filtered_));
  filtered_ = 0;
  const bool tape = band > floor_power && band_sum_ > ratio * above_sum_;
  band_sum_ = above_sum_ = 0;
  in_window_ = 0;
  if (open_ && index - open_end_ > bridged) close_stretch();
  if (!tape) return;
  // A stretch is of one level: quiet noise that passes for tones beside a loud leader is
  // kept apart from it, to be judged against the tape's level on its own.
  if (open_) {
    const double mean = open_power_ / static_cast<double>(open_windows_);
    if (band > level_step * mean || band * level_step < mean) close_stretch();
  }
  if (!open_) {
    open_ = true;
    open_start_ = index;
    open_power_ = 0;
    open_windows_ = 0;
  }
  open_end_ = index + 1;
  open_power_ += band;
  ++open_windows_;
}

void ToneWatch::close_stretch() {
  if (open_end_ - open_start_ >= shortest)
    stretches_.push_back({static_cast<double>(open_start_ * window_),
                          static_cast<double>(open_end_ * window_),
                          open_power_ / static_cast<double>(open_windows_)});
  open_ = false;
}

void ToneWatch::finish() {
  // A last window shorter than the others is too short to judge: it is left out.
  if (open_) close_stretch();
}
