#include "crossings.h"

#include <algorithm>
#include <cmath>

namespace {

// Box widths as odd numbers of samples, so both boxes centre on the same sample and the
// filter shifts no crossing. The long box spans about one 1200 Hz cycle: its average
// follows DC and hum but has nulls near 1200 and 2400 Hz, so subtracting it leaves the
// tape's tones almost untouched. The short box takes the hiss above 5 kHz, and spans at most
// about half a 2400 Hz cycle: through a wider one (five samples at 16 kHz) the 1s come out at
// under half the 0s' strength, and clean takes lost blocks. At low sample rates there is no
// hiss to take.
int long_half_width(int rate) {
  return std::max(1, static_cast<int>(std::lround(rate / 1200.0)));
}
int short_half_width(int rate, CrossingFinder::Hiss hiss) {
  if (rate < 16000) return 0;
  // A quarter of a 2400 Hz cycle, or at least three samples.
  if (hiss == CrossingFinder::Hiss::little)
    return static_cast<int>(std::max(1L, std::lround((rate / 9600.0 - 1) / 2)));
  const long widest = std::lround((rate / 4800.0 - 1) / 2); // half a 2400 Hz cycle
  return static_cast<int>(std::min(std::lround(rate / 10000.0), widest));
}

constexpr double full_scale = 2147483648.0;

} // namespace

bool CrossingFinder::hiss_differs(int sample_rate) {
  return short_half_width(sample_rate, Hiss::taken) != short_half_width(sample_rate, Hiss::little);
}

CrossingFinder::CrossingFinder(int sample_rate, Hiss hiss)
    : short_half_(short_half_width(sample_rate, hiss)), long_half_(long_half_width(sample_rate)),
      scale_(int64_t{2 * short_half_ + 1} * (2 * long_half_ + 1)),
      hysteresis_floor_(static_cast<int64_t>(static_cast<double>(scale_) * full_scale * 1e-4)),
      step_(sample_rate >= 88200   ? 4
            : sample_rate >= 32000 ? 2
                                   : 1),
      quiet_limit_(sample_rate / 40), quiet_until_(quiet_limit_) {
  // The recording is taken to start from silence.
  prefix_.assign(static_cast<size_t>(long_half_) + 1, 0);
  sums_ = prefix_.size();
  hysteresis_ = hysteresis_floor_;
}

void CrossingFinder::feed(const int32_t *samples, size_t count) {
  // The buffer only grows, so that its new room is not cleared for every chunk; with the sums
  // taken four at a time below, that takes an eighth off the finder's time.
  const size_t old = sums_;
  if (prefix_.size() < old + count) prefix_.resize(old + count);
  sums_ = old + count;
  uint64_t sum = prefix_[old - 1];
  uint64_t *p = prefix_.data() + old;
  size_t i = 0;
  // Four samples a turn: the running sum then waits on one addition per four, not per one.
  for (; i + 4 <= count; i += 4) {
    const auto a = static_cast<uint64_t>(static_cast<int64_t>(samples[i]));
    const auto b = static_cast<uint64_t>(static_cast<int64_t>(samples[i + 1]));
    const auto c = static_cast<uint64_t>(static_cast<int64_t>(samples[i + 2]));
    const auto d = static_cast<uint64_t>(static_cast<int64_t>(samples[i + 3]));
    const uint64_t ab = a + b;
    p[i] = sum + a;
    p[i + 1] = sum + ab;
    p[i + 2] = sum + ab + c;
    sum += ab + (c + d);
    p[i + 3] = sum;
  }
  for (; i < count; ++i)
    p[i] = sum += static_cast<uint64_t>(static_cast<int64_t>(samples[i]));
  filter();
}

void CrossingFinder::take_crossings(std::vector<double> &into) {
  into.clear();
  into.swap(crossings_);
}

void CrossingFinder::finish() {
  prefix_.resize(sums_);
  prefix_.resize(sums_ + static_cast<size_t>(long_half_), prefix_.back());
  sums_ = prefix_.size();
  filter();
}

void CrossingFinder::filter() {
  const size_t l = static_cast<size_t>(long_half_), s = static_cast<size_t>(short_half_);
  const size_t samples = sums_ - 1;
  if (samples < 2 * l + 1) return;
  const size_t last = samples - l;
  const int64_t long_width = 2 * long_half_ + 1, short_width = 2 * short_half_ + 1;
  const uint64_t *p = prefix_.data();

  // The state lives in locals while the loop runs: the compiler then keeps it in registers.
  int state = state_;
  int64_t previous = previous_, peak = peak_, hysteresis = hysteresis_;
  int64_t at = next_index_, quiet_until = quiet_until_;
  ZeroPass up = last_up_, down = last_down_;
  const int64_t step = step_;
  const auto crossed = [&](const ZeroPass &z) {
    if (count_++ == 0) first_rising_ = &z == &up;
    // Only now the division: noise around zero passes it far more often than it crosses.
    crossings_.push_back(static_cast<double>(z.at - step) +
                         static_cast<double>(step) * static_cast<double>(z.before) /
                             static_cast<double>(z.before - z.after));
    peak_sum_ += static_cast<double>(peak);
    amplitude_ = (3 * amplitude_ + peak) / 4;
    hysteresis = std::max(hysteresis_floor_, amplitude_ / 5);
    quiet_until = at + quiet_limit_;
  };
  size_t i = l;
  for (; i < last; i += static_cast<size_t>(step), at += step) {
    const auto hiss_free = static_cast<int64_t>(p[i + s + 1] - p[i - s]);
    const auto dc = static_cast<int64_t>(p[i + l + 1] - p[i - l]);
    const int64_t f = long_width * hiss_free - short_width * dc;
    if ((f > 0) != (previous > 0)) (f > 0 ? up : down) = {at, previous, f};
    previous = f;
    const int64_t size = f < 0 ? -f : f;
    peak = std::max(peak, size);
    if (f > hysteresis && state <= 0) {
      if (state < 0) crossed(up);
      state = 1;
      peak = size;
    } else if (f < -hysteresis && state >= 0) {
      if (state > 0) crossed(down);
      state = -1;
      peak = size;
    } else if (at > quiet_until) {
      // A long stretch without a crossing: the tape may have gone quieter, so lower the bar.
      amplitude_ /= 2;
      hysteresis = std::max(hysteresis_floor_, amplitude_ / 5);
      quiet_until = at + quiet_limit_;
    }
  }
  state_ = state;
  previous_ = previous;
  peak_ = peak;
  hysteresis_ = hysteresis;
  quiet_until_ = quiet_until;
  next_index_ = at;
  last_up_ = up;
  last_down_ = down;
  // Keep the sums the next centres look back on.
  std::copy(prefix_.begin() + static_cast<std::ptrdiff_t>(i - l),
            prefix_.begin() + static_cast<std::ptrdiff_t>(sums_), prefix_.begin());
  sums_ -= i - l;
}

double CrossingFinder::strength() const {
  if (count_ == 0) return 0;
  return peak_sum_ / static_cast<double>(count_) / static_cast<double>(scale_) / full_scale;
}
