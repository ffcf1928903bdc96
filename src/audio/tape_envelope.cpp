/*
 * Samples are folded into a running lowest and highest value, and each full stretch is stored at
 * the finest resolution, from which the coarser ones are built as it grows. Drawing picks one
 * resolution by the width of a column and reads stored stretches, not samples. A stretch's
 * position is known only from its index, so feeding must be over before finish() closes a short
 * one.
 */
#include "tape_envelope.h"

#include <algorithm>
#include <cmath>

void TapeEnvelope::feed(const int32_t *samples, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const int32_t s = samples[i];
    if (in_span_ == 0) {
      lo_ = hi_ = s;
    } else {
      lo_ = std::min(lo_, s);
      hi_ = std::max(hi_, s);
    }
    if (++in_span_ == finest) close_span();
  }
  samples_ += static_cast<int64_t>(count);
}

// An upper bound for each level: 1000000 samples give room for 7813, 977, 123 and 16 stretches.
void TapeEnvelope::reserve(int64_t samples) {
  int64_t spans = samples / finest + 1;
  for (std::vector<Span> &v : level_) {
    v.reserve(static_cast<size_t>(spans));
    spans = spans / step + 1;
  }
}

void TapeEnvelope::finish() {
  if (in_span_ > 0) close_span();
}

void TapeEnvelope::close_span() {
  // The top 16 bits are kept, rounded down.
  level_[0].push_back({static_cast<int16_t>(lo_ >> 16), static_cast<int16_t>(hi_ >> 16)});
  in_span_ = 0;
  // A coarser stretch closes with the last of the finer ones it joins.
  for (int l = 1; l < resolutions; ++l) {
    const std::vector<Span> &finer = level_[l - 1];
    // A level that gained no full group of 8 adds nothing above it, so the coarser ones cannot be
    // due either.
    if (finer.size() % step != 0) break;
    Span joined = finer[finer.size() - step];
    for (size_t k = finer.size() - step + 1; k < finer.size(); ++k) {
      joined.lo = std::min(joined.lo, finer[k].lo);
      joined.hi = std::max(joined.hi, finer[k].hi);
    }
    level_[l].push_back(joined);
  }
}

void TapeEnvelope::columns(double from, double to, std::vector<float> &lo,
                           std::vector<float> &hi) const {
  const size_t n = lo.size();
  hi.assign(n, 0.f);
  std::fill(lo.begin(), lo.end(), 0.f);
  if (n == 0 || !(to > from)) return;
  const double per_column = (to - from) / static_cast<double>(n);
  // The coarsest resolution whose stretches are no wider than a column; the finest otherwise.
  int l = 0;
  int64_t width = finest;
  // At 2000 samples a column, 1024 fits and 8192 does not, so level 1 is used.
  while (l + 1 < resolutions && width * step <= per_column) {
    ++l;
    width *= step;
  }
  // The coarser levels leave out the last stretches that did not fill one of theirs: those
  // are read from the finest.
  const std::vector<Span> &spans = level_[l];
  const int64_t covered = static_cast<int64_t>(spans.size()) * width;
  constexpr float scale = 1.f / 32768;
  for (size_t c = 0; c < n; ++c) {
    const double a = from + per_column * static_cast<double>(c), b = a + per_column;
    if (b <= 0 || a >= static_cast<double>(samples_)) continue;
    const int64_t first = std::max<int64_t>(0, static_cast<int64_t>(std::floor(a)));
    const int64_t last = std::min<int64_t>(samples_, static_cast<int64_t>(std::ceil(b)));
    int16_t low = INT16_MAX, high = INT16_MIN;
    const auto take = [&](const std::vector<Span> &v, int64_t w, int64_t s, int64_t e) {
      // Starts at the stretch holding s, so neighbouring columns may share one, and a column
      // narrower than a stretch still shows it whole.
      for (int64_t k = s / w; k * w < e && k < static_cast<int64_t>(v.size()); ++k) {
        low = std::min(low, v[static_cast<size_t>(k)].lo);
        high = std::max(high, v[static_cast<size_t>(k)].hi);
      }
    };
    take(spans, width, first, std::min(last, covered));
    if (last > covered) take(level_[0], finest, std::max(first, covered), last);
    // No stored stretch was reached, as with samples still in an open one: the column stays 0.
    if (low > high) continue;
    lo[c] = low * scale;
    hi[c] = high * scale;
  }
}

size_t TapeEnvelope::bytes() const {
  size_t b = sizeof *this;
  for (const std::vector<Span> &v : level_)
    b += v.capacity() * sizeof(Span);
  return b;
}
