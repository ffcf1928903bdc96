#include "block_bits.h"

#include <algorithm>
#include <cmath>

#include "crossings.h"

namespace {

constexpr int speed_cycles = 16; // leader cycles before the sync that give the tape's speed

struct Speed {
  double one, zero;
  double threshold() const { return (one + zero) / 2; }
  double margin() const { return (zero - one) / 10; }
};

BitCycle classify(double start, double end, const Speed &s) {
  const double length = end - start, t = s.threshold(), m = s.margin();
  if (length < t) return {start, end, 1, length < t - m && length > s.one * 0.55};
  return {start, end, 0, length > t + m && length < s.zero * 1.5};
}

// A leader's cycles alternate short and long: the mean of each half is the length of a bit.
Speed leader_speed(const std::vector<double> &t, size_t sync, int rate) {
  std::vector<double> lengths;
  for (size_t i = sync; i >= 2 && lengths.size() < speed_cycles; i -= 2)
    lengths.push_back(t[i] - t[i - 2]);
  if (lengths.size() < 4) return {rate / 2400.0, rate / 1200.0};
  std::sort(lengths.begin(), lengths.end());
  const size_t half = lengths.size() / 2;
  double one = 0, zero = 0;
  for (size_t i = 0; i < lengths.size(); ++i)
    (i < half ? one : zero) += lengths[i];
  return {one / static_cast<double>(half), zero / static_cast<double>(lengths.size() - half)};
}

} // namespace

std::vector<BitCycle> read_block_bits(const std::vector<int32_t> &samples, int64_t first,
                                      int sample_rate, double sync, double until) {
  std::vector<BitCycle> bits;
  if (samples.empty() || sample_rate <= 0) return bits;
  CrossingFinder finder(sample_rate);
  finder.feed(samples.data(), samples.size());
  finder.finish();
  std::vector<double> t = finder.crossings();
  for (double &c : t)
    c += static_cast<double>(first);
  if (t.size() < 3) return bits;
  const size_t at =
      static_cast<size_t>(std::min_element(t.begin(), t.end(),
                                           [sync](double a, double b) {
                                             return std::fabs(a - sync) < std::fabs(b - sync);
                                           }) -
                          t.begin());
  // The same filter started elsewhere places a crossing a little differently, never by a
  // quarter of the shorter cycle.
  if (std::fabs(t[at] - sync) > sample_rate / 2400.0 / 4) return bits;
  Speed speed = leader_speed(t, at, sample_rate);
  for (size_t i = at; i + 2 < t.size() && t[i + 2] <= until; i += 2) {
    const BitCycle c = classify(t[i], t[i + 2], speed);
    bits.push_back(c);
    if (c.fits) {
      double &mean = c.bit ? speed.one : speed.zero;
      mean += (t[i + 2] - t[i] - mean) / 16; // follows the tape's speed, as the reading does
    }
  }
  return bits;
}
