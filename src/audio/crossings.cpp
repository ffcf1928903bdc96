#include "crossings.h"

#include <algorithm>
#include <cmath>

namespace {

// Box widths as odd numbers of samples, so both boxes centre on the same sample and the
// filter shifts no crossing. The long box spans about one 1200 Hz cycle: its average
// follows DC and hum but has nulls near 1200 and 2400 Hz, so subtracting it leaves the
// tape's tones almost untouched. The short box spans a fifth of a 2400 Hz cycle and
// takes the hiss above 5 kHz; at low sample rates there is none to take.
int long_half_width(int rate) {
  return std::max(1, static_cast<int>(std::lround(rate / 1200.0)));
}
int short_half_width(int rate) {
  return rate < 16000 ? 0 : static_cast<int>(std::lround(rate / 10000.0));
}

constexpr double full_scale = 2147483648.0;

} // namespace

CrossingFinder::CrossingFinder(int sample_rate)
    : short_half_(short_half_width(sample_rate)), long_half_(long_half_width(sample_rate)),
      scale_(int64_t{2 * short_half_ + 1} * (2 * long_half_ + 1)),
      hysteresis_floor_(static_cast<int64_t>(scale_ * full_scale * 1e-4)),
      quiet_limit_(sample_rate / 40) {
  // The recording is taken to start from silence.
  window_.assign(static_cast<size_t>(long_half_), 0);
  hysteresis_ = hysteresis_floor_;
}

void CrossingFinder::feed(const int32_t *samples, size_t count) {
  window_.insert(window_.end(), samples, samples + count);
  filter(window_.size());
}

void CrossingFinder::finish() {
  window_.insert(window_.end(), static_cast<size_t>(long_half_), 0);
  filter(window_.size());
}

void CrossingFinder::filter(size_t end) {
  const size_t l = static_cast<size_t>(long_half_), s = static_cast<size_t>(short_half_);
  if (end < 2 * l + 1) return;
  // Sums over the window in 64 bits are exact, whatever the length of the recording.
  prefix_.resize(end + 1);
  prefix_[0] = 0;
  for (size_t i = 0; i < end; ++i)
    prefix_[i + 1] = prefix_[i] + window_[i];
  const int64_t long_width = 2 * long_half_ + 1, short_width = 2 * short_half_ + 1;
  const size_t last = end - l;
  for (size_t i = l; i < last; ++i) {
    const int64_t hiss_free = prefix_[i + s + 1] - prefix_[i - s];
    const int64_t dc = prefix_[i + l + 1] - prefix_[i - l];
    step(long_width * hiss_free - short_width * dc, next_index_++);
  }
  // Keep what the next centres look back on.
  window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(last - l));
}

inline void CrossingFinder::step(int64_t f, int64_t at) {
  if ((f > 0) != (previous_ > 0)) {
    const double zero = static_cast<double>(at - 1) +
                        static_cast<double>(previous_) / static_cast<double>(previous_ - f);
    (f > 0 ? last_up_ : last_down_) = zero;
  }
  previous_ = f;
  const int64_t size = f < 0 ? -f : f;
  if (size > peak_) peak_ = size;
  if (f > hysteresis_ && state_ <= 0) {
    if (state_ < 0) crossed(true);
    state_ = 1;
    peak_ = size;
  } else if (f < -hysteresis_ && state_ >= 0) {
    if (state_ > 0) crossed(false);
    state_ = -1;
    peak_ = size;
  } else if (++quiet_ > quiet_limit_) {
    // A long stretch without a crossing: the tape may have gone quieter, so lower the bar.
    amplitude_ /= 2;
    hysteresis_ = std::max(hysteresis_floor_, amplitude_ / 5);
    quiet_ = 0;
  }
}

void CrossingFinder::crossed(bool rising) {
  if (crossings_.empty()) first_rising_ = rising;
  crossings_.push_back(rising ? last_up_ : last_down_);
  peak_sum_ += static_cast<double>(peak_);
  amplitude_ = (3 * amplitude_ + peak_) / 4;
  hysteresis_ = std::max(hysteresis_floor_, amplitude_ / 5);
  quiet_ = 0;
}

double CrossingFinder::strength() const {
  if (crossings_.empty()) return 0;
  return peak_sum_ / static_cast<double>(crossings_.size()) / static_cast<double>(scale_) /
         full_scale;
}
