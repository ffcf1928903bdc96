#include "bit_reader.h"

#include <algorithm>
#include <cmath>

#include "cas_block.h"
#include "crossings.h"

namespace {

constexpr double two_pi = 2 * M_PI;
// Following the tape's timing bit by bit: each cycle may start up to reach steps of a 44th of a
// 1 cycle (about half a sample at 44.1 kHz) either side of where the one before put it, each
// step costing a little of its match so that noise alone seldom moves it; a quarter of every
// move is kept for the cycles after it, which follows a tape a little off the leader's speed.
constexpr double timing_step = 1.0 / 44;
constexpr int timing_reach = 2;
constexpr double timing_cost = 0.02;
constexpr double timing_follow = 0.25;
// Going back through a leader: a pair of cycles counts as leader when it matches at least this
// part of the leader near the sync, and the leader goes on while most pairs do.
constexpr double leader_match = 0.4;
constexpr int leader_window = 16;
constexpr int leader_hits = 12;
// Seconds of leader that give the speed and phase.
constexpr double lock_piece = 0.3;
// The highest sample rate read as it is.
constexpr int working_rate = 48000;
// The last leader byte and the sync byte, in the order they are played.
constexpr uint16_t sync_pattern = cas_sync_byte << 8 | cas_leader_byte;

// The lengths of a 1 cycle and a 0 cycle in samples, from the leader's own cycles: the medians
// of the short and of the long ones, split where they part. A median, not a mean or a fit: at
// noise level some cycles are merged or split, and they must not pull the lengths.
bool leader_speed(const std::vector<double> &t, double from, double to, int rate, double &one,
                  double &zero) {
  std::vector<double> lengths;
  // Half cycles, twice over: whole cycles timed from every crossing would also hold the
  // halves of a 1 and a 0 taken together, which are neither.
  for (size_t i = 0; i + 1 < t.size(); ++i)
    if (t[i] >= from && t[i + 1] <= to) lengths.push_back(2 * (t[i + 1] - t[i]));
  double split = rate / 1600.0; // between the two tones at any usual speed
  const auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  for (int round = 0; round < 4; ++round) {
    std::vector<double> shorter, longer;
    for (double l : lengths) {
      if (l > split * 0.4 && l < split) shorter.push_back(l);
      if (l >= split && l < split * 2) longer.push_back(l);
    }
    if (shorter.size() < 16 || longer.size() < 16) return false;
    one = median(shorter);
    zero = median(longer);
    split = (one + zero) / 2;
  }
  return zero > one * 1.4 && zero < one * 2.8;
}

// The samples with DC and hum taken out: each less the mean of about one 0 cycle around it.
std::vector<float> without_hum(const std::vector<int32_t> &x, int rate) {
  const long n = static_cast<long>(x.size()), half = std::max(1L, std::lround(rate / 1200.0));
  std::vector<float> y(x.size());
  double sum = 0; // of the samples in [i - half, i + half]
  for (long i = 0; i < std::min(n, half); ++i)
    sum += x[static_cast<size_t>(i)];
  for (long i = 0; i < n; ++i) {
    if (i + half < n) sum += x[static_cast<size_t>(i + half)];
    if (i - half - 1 >= 0) sum -= x[static_cast<size_t>(i - half - 1)];
    const long count = std::min(n, i + half + 1) - std::max(0L, i - half);
    y[static_cast<size_t>(i)] = static_cast<float>(
        (x[static_cast<size_t>(i)] - sum / static_cast<double>(count)) / 2147483648.0);
  }
  return y;
}

} // namespace

bool BitReader::lock(double from, double to, double &start) {
  const double pair = one_ + zero_;
  const int pairs = static_cast<int>(std::min(16.0, (to - from) / pair - 1));
  if (pairs < 4) return false;
  const double base = to - (pairs + 1) * pair;
  double best = -1, best_offset = 0, energy = 0;
  int best_sign = 1;
  const auto try_offset = [&](double o) {
    double sum = 0, e = 0;
    for (int k = 0; k < pairs; ++k) {
      const Match m = match(base + o + k * pair, 1);
      sum += m.c10_pair;
      e += m.e10_pair;
    }
    for (int sign : {1, -1})
      if (sign * sum > best) best = sign * sum, best_offset = o, best_sign = sign, energy = e;
  };
  // Whole samples first, then quarters around the best of them.
  for (double o = 0; o < pair; o += 1)
    try_offset(o);
  const double coarse = best_offset;
  for (double o = coarse - 0.75; o <= coarse + 0.75; o += 0.25)
    if (o != coarse) try_offset(o);
  if (best <= 0) return false;
  sign_ = best_sign;
  amplitude_ = best / energy;
  // How much of the samples' power the leader's shape explains: near 1 for a clean leader.
  double power = 0;
  for (long i = std::max(0L, static_cast<long>(base));
       i < std::min(static_cast<long>(y_.size()), static_cast<long>(base + (pairs + 1) * pair));
       ++i)
    power += static_cast<double>(y_[static_cast<size_t>(i)]) * y_[static_cast<size_t>(i)];
  quality_ = power > 0 ? best / std::sqrt(energy * power * pairs / (pairs + 1)) : 0;
  start = base + best_offset;
  while (start - pair >= from)
    start -= pair;
  return true;
}

double BitReader::leader_start(double sync) const {
  const double pair = one_ + zero_, step = one_ * timing_step;
  std::vector<double> hits; // where each matching pair starts, going back
  std::vector<size_t> hit_at;
  uint32_t window = ~0u; // the latest pairs, one bit each, set where they matched
  double q = sync;
  // How far each pair lately started from where the one after it put it: a leader a little off
  // the speed the reader took is followed, as the bits after it are.
  double drift = 0;
  for (size_t n = 0; q - 2 * pair > 0; ++n) {
    double best = -1e300, best_at = q - pair, energy = 1;
    const auto look = [&](double from, double to, double by) {
      for (double at = from; at <= to; at += by) {
        const Match m = match(at, sign_);
        if (m.c10_pair > best) best = m.c10_pair, best_at = at, energy = m.e10_pair;
      }
    };
    look(q - pair + drift - 2 * step, q - pair + drift + 2 * step, step);
    if (best < leader_match * amplitude_ * energy && q > sync - 2 * byte_length())
      look(q - 1.5 * pair, q - 0.5 * pair, 0.5);
    const bool hit = best >= leader_match * amplitude_ * energy;
    window = window << 1 | (hit ? 1u : 0u);
    if (__builtin_popcount(window & ((1u << leader_window) - 1)) < leader_hits) {
      // The window that failed holds the pairs from n - leader_window + 1 on.
      while (!hit_at.empty() && hit_at.back() + leader_window > n)
        hit_at.pop_back(), hits.pop_back();
      break;
    }
    // No further than a speed a couple of percent off needs: noise alone must not walk it away.
    if (hit)
      drift =
          std::clamp(drift + (best_at - (q - pair) - drift) * timing_follow, -2 * step, 2 * step);
    q = hit ? best_at : q - pair + drift;
    if (hit) hits.push_back(q), hit_at.push_back(n);
  }
  return hits.empty() ? sync : hits.back();
}

namespace {

// The chance that each bit was misheard, from its margin: the margins taken as a clean bit's
// blurred by noise, their mean and spread tell how loud both are.
std::vector<double> error_chances(const std::vector<double> &margins) {
  std::vector<double> chances;
  if (margins.empty()) return chances;
  double sum = 0, squares = 0;
  for (double m : margins)
    sum += m, squares += m * m;
  const double n = static_cast<double>(margins.size()), mean = sum / n;
  const double spread = std::max(squares / n - mean * mean, 1e-12);
  for (double m : margins)
    chances.push_back(1 / (1 + std::exp(std::min(700.0, 2 * mean * m / spread))));
  return chances;
}

// How many of the bits were likely misheard.
double expected_errors(const std::vector<double> &p) {
  double errors = 0;
  for (double chance : p)
    errors += chance;
  return errors;
}

// The odds, against none, that the bits as read hold two errors whose effects on the checksum
// (a sum of the bytes) cancel: the same bit of two bytes turned opposite ways, or one of the
// checksum's own bits turned with it. An 8-bit sum passes such a pair every time, and at low
// signal two errors in a block are common enough to matter.
double cancelling_odds(const std::vector<uint8_t> &bytes, const std::vector<double> &p) {
  if (bytes.empty() || p.size() < 8 * bytes.size()) return 1;
  // Per bit weight: the chances of an error that raises the sum of the bytes (a 1 read where
  // the tape has a 0), of one that lowers it, and the same for the checksum byte.
  double up[8] = {}, down[8] = {}, check_up[8] = {}, check_down[8] = {}, odds = 0;
  const size_t last = bytes.size() - 1;
  for (size_t i = 0; i < bytes.size(); ++i)
    for (int k = 0; k < 8; ++k) {
      const double q = p[8 * i + static_cast<size_t>(k)] / (1 - p[8 * i + static_cast<size_t>(k)]);
      const bool one = (bytes[i] >> k) & 1;
      (i == last ? (one ? check_up : check_down) : (one ? up : down))[k] += q;
    }
  for (int k = 0; k < 8; ++k)
    odds += up[k] * down[k] + up[k] * check_up[k] + down[k] * check_down[k];
  // Two errors the same way in the top bit change the sum by 256: nothing.
  odds += (up[7] * up[7] + down[7] * down[7]) / 2 + check_up[7] * check_down[7];
  return odds;
}

// Other readings whose odds are below this part of the bound cannot sway it: not tried.
constexpr double least_tried = 1.0 / 64;

// Where the cycles of a reading may be read the other way that keeps the timing: two 1s heard
// where the tape may hold one 0, or a 0 where it may hold two 1s.
struct Place {
  size_t at;
  bool ones;
  double odds;
};

// A reading with up to two places read the other way, seen through the bits as read without
// copying them, so that trying one costs the same however long the block: the bits between and
// after the places are the same cycles, a bit earlier or later.
class OtherReading {
public:
  explicit OtherReading(const std::vector<uint8_t> &bits) : bits_(bits) {
    // The sum of bytes is a sum over their bits, each weighed by its place in its byte: for
    // every way the bits may lie against the bytes, the running sum of the bits so weighed.
    for (size_t r = 0; r < 8; ++r) {
      weighed_[r].assign(bits.size() + 1, 0);
      for (size_t t = 0; t < bits.size(); ++t)
        weighed_[r][t + 1] = static_cast<uint8_t>(weighed_[r][t] + (bits[t] << ((t + r) & 7)));
    }
  }

  // The places in order, either may be null.
  void read_otherwise(const Place *first, const Place *second) {
    pieces_.clear();
    size_t from = 0, at = 0; // in the bits as read, and in this reading
    for (const Place *p : {first, second}) {
      if (!p) continue;
      pieces_.push_back({at, at + (p->at - from), at - from, -1});
      at += p->at - from;
      pieces_.push_back({at, at + (p->ones ? 1 : 2), 0, p->ones ? 0 : 1});
      at += p->ones ? 1 : 2;
      from = p->at + (p->ones ? 2 : 1);
    }
    pieces_.push_back({at, at + (bits_.size() - from), at - from, -1});
    size_ = at + (bits_.size() - from);
  }

  // Whether it reads from the first bit as a block of a type the machine writes with a good
  // checksum, and the byte after it as the 0x55 written there (as far as it is heard).
  bool reads_as_block() const {
    if (size_ < 16 || !cas_known_type(byte(0))) return false;
    const size_t size = 3u + byte(1);
    if (size_ < 8 * size || sum_below(8 * (size - 1)) != byte(size - 1)) return false;
    int errors = 0, heard = 0;
    for (size_t j = 8 * size; j < size_ && heard < 8; ++j, ++heard)
      errors += bit(j) != ((cas_leader_byte >> heard) & 1) ? 1 : 0;
    return trailer_fits(errors, heard);
  }

private:
  // A stretch of this reading: the bits as read from from - moved on (moved wraps around for a
  // stretch that comes earlier, which the sums and indices undo), or one bit throughout.
  struct Piece {
    size_t from, to, moved;
    int bit; // -1: the bits as read
  };

  int bit(size_t j) const {
    for (const Piece &p : pieces_)
      if (j < p.to) return p.bit < 0 ? bits_[j - p.moved] : p.bit;
    return 0;
  }
  uint8_t byte(size_t i) const {
    uint8_t b = 0;
    for (size_t k = 0; k < 8; ++k)
      b = static_cast<uint8_t>(b | bit(8 * i + k) << k);
    return b;
  }
  // The sum of the bytes that the bits below limit make.
  uint8_t sum_below(size_t limit) const {
    uint8_t sum = 0;
    for (const Piece &p : pieces_) {
      const size_t to = std::min(p.to, limit);
      if (p.from >= to) continue; // past the limit, or empty (places side by side)
      if (p.bit < 0) {
        const std::vector<uint8_t> &w = weighed_[p.moved & 7];
        sum = static_cast<uint8_t>(sum + w[to - p.moved] - w[p.from - p.moved]);
      } else {
        for (size_t j = p.from; j < to; ++j)
          sum = static_cast<uint8_t>(sum + (p.bit << (j & 7)));
      }
    }
    return sum;
  }

  const std::vector<uint8_t> &bits_;
  std::array<std::vector<uint8_t>, 8> weighed_;
  std::vector<Piece> pieces_;
  size_t size_ = 0;
};

} // namespace

double other_readings_odds(const std::vector<uint8_t> &bits, size_t block_bits,
                           const std::vector<double> &chances) {
  const double least = most_other_reading_odds * least_tried;
  std::vector<Place> places;
  for (size_t i = 0; i < std::min({block_bits, chances.size(), bits.size()}); ++i) {
    const double odds = chances[i] / (1 - chances[i]);
    if (odds < least) continue;
    if (bits[i] == 0)
      places.push_back({i, false, odds});
    else if (i + 1 < block_bits && bits[i + 1] == 1)
      places.push_back({i, true, odds});
  }
  // Most blocks read have no bit weak enough: nothing to try.
  if (places.empty()) return 0;
  std::sort(places.begin(), places.end(),
            [](const Place &a, const Place &b) { return a.odds > b.odds; });
  OtherReading other(bits);
  double odds = 0;
  for (size_t a = 0; a < places.size(); ++a) {
    other.read_otherwise(&places[a], nullptr);
    if (other.reads_as_block()) odds += places[a].odds;
    for (size_t b = a + 1; b < places.size() && places[a].odds * places[b].odds >= least; ++b) {
      const Place *x = &places[a], *y = &places[b];
      if (y->at < x->at) std::swap(x, y);
      // Two 1s read as a 0 take in the bit after them too.
      if (x->ones && x->at + 1 == y->at) continue;
      other.read_otherwise(x, y);
      if (other.reads_as_block()) odds += x->odds * y->odds;
    }
  }
  return odds;
}

bool ends_as_written(const std::vector<uint8_t> &bytes, const std::vector<double> &margins,
                     const std::vector<uint8_t> &after, const std::vector<double> &after_margins) {
  if (bytes.empty() || bytes[0] != cas_data_block || margins.empty()) return true;
  double block = 0;
  for (double m : margins)
    block += m;
  block /= static_cast<double>(margins.size());
  // Whether byte i after the checksum was heard whole, and as tones.
  const auto heard = [&](size_t i) {
    if (after.size() < 8 * (i + 1) || after_margins.size() < 8 * (i + 1)) return false;
    double clearness = 0;
    for (size_t k = 8 * i; k < 8 * (i + 1); ++k)
      clearness += after_margins[k];
    return clearness / 8 >= tone_share * block;
  };
  if (!heard(1)) return true;
  if (bits_off(after, 8, cas_leader_byte) <= trailer_errors) return true;
  // Otherwise the next block's sync must follow, at any bit: the machine pauses before it, which
  // may throw the bits before it off (and a block written without its 0x55 has it right there).
  for (size_t k = 8; k + 8 <= after.size(); ++k) {
    uint8_t b = 0;
    for (size_t i = 0; i < 8; ++i)
      b = static_cast<uint8_t>(b | after[k + i] << i);
    if (b == cas_sync_byte) return true;
  }
  return after.size() < 32; // the sound ended before it could be heard
}

bool surely_read(const std::vector<uint8_t> &bytes, const std::vector<double> &margins,
                 double weakest, const std::vector<uint8_t> &after,
                 const std::vector<double> &after_margins) {
  if (weakest < margin_floor || !ends_as_written(bytes, margins, after, after_margins))
    return false;
  const std::vector<double> chances = error_chances(margins);
  if (expected_errors(chances) > most_errors ||
      cancelling_odds(bytes, chances) > most_cancelling_odds)
    return false;
  std::vector<uint8_t> bits;
  for (uint8_t byte : bytes)
    for (int k = 0; k < 8; ++k)
      bits.push_back(static_cast<uint8_t>((byte >> k) & 1));
  bits.insert(bits.end(), after.begin(), after.end());
  return other_readings_odds(bits, 8 * bytes.size(), chances) <= most_other_reading_odds;
}

BitReader::Weighed BitReader::weigh(double at) const {
  const double step = one_ * timing_step;
  double best_one = -1e300, best_zero = -1e300, energy = 0;
  Weighed w;
  for (int d = -timing_reach; d <= timing_reach; ++d) {
    const double q = at + drift_ + d * step;
    const Match m = match(q, sign_);
    const double penalty = timing_cost * amplitude_ * m.e0 * std::abs(d);
    const double s1 =
        std::max(m.c11 - amplitude_ * m.e11 / 2, m.c10 - amplitude_ * m.e10 / 2) - penalty;
    const double s0 = m.c0 - amplitude_ * m.e0 / 2 - penalty;
    energy = std::max(energy, m.e0);
    if (s1 > best_one) best_one = s1, w.after_one = q + one_, w.moved_one = d;
    if (s0 > best_zero) best_zero = s0, w.after_zero = q + zero_, w.moved_zero = d;
  }
  const double clean = amplitude_ * energy;
  w.one = clean > 0 ? best_one / clean : 0;
  w.zero = clean > 0 ? best_zero / clean : 0;
  return w;
}

void BitReader::take(const Weighed &w, int bit, double &at) {
  drift_ += (bit ? w.moved_one : w.moved_zero) * one_ * timing_step * timing_follow;
  at = bit ? w.after_one : w.after_zero;
}

int BitReader::next(double &at) {
  const Weighed w = weigh(at);
  // On a tie the 1 is taken, as the first of the two looked at.
  const int bit = w.zero > w.one ? 0 : 1;
  margin_ = std::abs(w.one - w.zero);
  take(w, bit, at);
  return bit;
}

double BitReader::loudness(double from, double to) const {
  const long a = std::max(0L, static_cast<long>(from));
  const long b = std::min(static_cast<long>(y_.size()), static_cast<long>(to));
  if (b <= a || amplitude_ <= 0) return 0;
  double power = 0;
  for (long i = a; i < b; ++i)
    power += static_cast<double>(y_[static_cast<size_t>(i)]) * y_[static_cast<size_t>(i)];
  return power / static_cast<double>(b - a) / (amplitude_ * amplitude_ / 2);
}

double BitReader::best_sync(double from, double to) {
  return sync_match(from, to, false).at;
}

double BitReader::find_sync(double from, double to) {
  const SyncMatch m = sync_match(from, to, true);
  if (m.correlation <= 0) return m.at;
  sign_ = m.sign;
  const long i0 = static_cast<long>(std::ceil(m.at));
  const std::vector<float> &shape = pattern_[static_cast<size_t>(std::lround(m.at * 4)) % 4];
  double energy = 0, power = 0;
  for (size_t k = 0; k < shape.size(); ++k) {
    const double v = y_[static_cast<size_t>(i0) + k];
    energy += static_cast<double>(shape[k]) * shape[k];
    power += v * v;
  }
  amplitude_ = m.correlation / energy;
  quality_ = m.correlation / std::sqrt(energy * power);
  drift_ = 0;
  return m.at;
}

BitReader::SyncMatch BitReader::sync_match(double from, double to, bool either_sign) {
  if (pattern_[0].empty()) make_pattern();
  SyncMatch best{from, -1e300, sign_};
  for (long q4 = std::max(0L, static_cast<long>(std::ceil(from * 4))); q4 < to * 4; ++q4) {
    const long i0 = q4 / 4 + (q4 % 4 ? 1 : 0);
    const std::vector<float> &shape = pattern_[static_cast<size_t>(q4 % 4)];
    if (static_cast<size_t>(i0) + shape.size() > y_.size()) break;
    double c = 0;
    for (size_t k = 0; k < shape.size(); ++k)
      c += y_[static_cast<size_t>(i0) + k] * shape[k];
    for (int sign : {1, -1}) {
      if (!either_sign && sign != sign_) continue;
      if (sign * c > best.correlation) best = {q4 / 4.0, sign * c, sign};
    }
  }
  return best;
}

BitReader::Match BitReader::match(double q, int sign) const {
  Match m;
  const long first = static_cast<long>(std::ceil(q));
  const long last = static_cast<long>(std::ceil(q + one_ + zero_));
  if (first < 0 || last > static_cast<long>(y_.size())) return m;
  // Both tones by rotation from sample to sample rather than a sine each: a 1 cycle and the 1
  // after it are one tone for two 1 cycles, and a 0 that follows a 1 is the 0 tone moved back
  // by a 1 cycle's phase.
  const double w1 = two_pi / one_, w0 = two_pi / zero_, t0 = static_cast<double>(first) - q;
  const double c1 = std::cos(w1), d1 = std::sin(w1), c0 = std::cos(w0), d0 = std::sin(w0);
  const double back_cos = std::cos(w0 * one_), back_sin = std::sin(w0 * one_);
  double sin1 = std::sin(w1 * t0), cos1 = std::cos(w1 * t0);
  double sin0 = std::sin(w0 * t0), cos0 = std::cos(w0 * t0);
  for (long i = first; i < last; ++i) {
    const double v = sign * y_[static_cast<size_t>(i)], t = static_cast<double>(i) - q;
    const double s11 = t < 2 * one_ ? sin1 : 0;
    const double s10 = t < one_ ? sin1 : sin0 * back_cos - cos0 * back_sin;
    if (t < zero_) {
      m.c0 += v * sin0, m.e0 += sin0 * sin0;
      m.c11 += v * s11, m.e11 += s11 * s11;
      m.c10 += v * s10, m.e10 += s10 * s10;
    }
    m.c10_pair += v * s10, m.e10_pair += s10 * s10;
    const double next1 = sin1 * c1 + cos1 * d1, next0 = sin0 * c0 + cos0 * d0;
    cos1 = cos1 * c1 - sin1 * d1, sin1 = next1;
    cos0 = cos0 * c0 - sin0 * d0, sin0 = next0;
  }
  return m;
}

void BitReader::make_pattern() {
  for (int quarter = 0; quarter < 4; ++quarter) {
    const double lag = quarter ? 1 - quarter / 4.0 : 0; // from the start to the first sample
    std::vector<float> &shape = pattern_[static_cast<size_t>(quarter)];
    double cycle_start = 0;
    for (int k = 0; k < 16; ++k) {
      const double length = (sync_pattern >> k) & 1 ? one_ : zero_;
      for (double t = lag + static_cast<double>(shape.size()) - cycle_start; t < length;
           t = lag + static_cast<double>(shape.size()) - cycle_start)
        shape.push_back(static_cast<float>(std::sin(two_pi * t / length)));
      cycle_start += length;
    }
  }
}

// The speed from the cycles in [speed_from, speed_to), then the phase from the leader in
// [leader_from, leader_to): false when there is no leader to take them from. at is then the
// first cycle's start, in samples of y.
bool ready_reader(const std::vector<int32_t> &samples, int64_t first, int rate,
                  const RereadPlace &place, std::vector<float> &y,
                  std::unique_ptr<BitReader> &reader, double &at) {
  const double offset = static_cast<double>(first);
  // Crossings only where the speed is taken from, and a little around it.
  const double around = rate / 50.0;
  const size_t cross_from = static_cast<size_t>(
      std::clamp(std::min(place.speed_from, place.leader_from) - offset - around, 0.0,
                 static_cast<double>(samples.size())));
  const size_t cross_to = static_cast<size_t>(
      std::clamp(std::max(place.speed_to, place.leader_to) - offset + around,
                 static_cast<double>(cross_from), static_cast<double>(samples.size())));
  y = without_hum(samples, rate);
  // A long stretch to lock on is tried piece by piece, and the piece most like a leader wins:
  // where it starts, the tones may still be noise.
  const double piece = lock_piece * rate, from = place.leader_from - offset,
               to = place.leader_to - offset;
  const bool whole = to - from <= piece;
  const auto try_lock = [&](CrossingFinder::Hiss hiss) {
    CrossingFinder finder(rate, hiss);
    finder.feed(samples.data() + cross_from, cross_to - cross_from);
    finder.finish();
    std::vector<double> t = finder.crossings();
    for (double &c : t)
      c += static_cast<double>(cross_from);
    double best = -1;
    for (double a = from; a == from || a + piece <= to; a += piece / 3) {
      const double b = whole ? to : a + piece;
      double one = 0, zero = 0, start = 0;
      if (!leader_speed(t, whole ? place.speed_from - offset : a,
                        whole ? place.speed_to - offset : b, rate, one, zero))
        continue;
      auto candidate = std::make_unique<BitReader>(y, one, zero);
      if (!candidate->lock(a, b, start) || candidate->quality() <= best) continue;
      best = candidate->quality();
      reader = std::move(candidate);
      at = start;
      if (whole) break;
    }
  };
  try_lock(CrossingFinder::Hiss::taken);
  // No leader in the crossings: on a tape whose highs are dulled, the usual filter has smoothed
  // the 1s' narrowed lobes away, and a leader's 1 and 0 sound as one long cycle.
  if (!reader) try_lock(CrossingFinder::Hiss::little);
  return reader != nullptr;
}

Scale fewer_samples(const std::vector<int32_t> &samples, int64_t first, int &rate,
                    RereadPlace &place, std::vector<int32_t> &fewer) {
  const Scale scale{std::max(1, rate / working_rate), first};
  if (scale.factor > 1) {
    const size_t k = static_cast<size_t>(scale.factor);
    fewer.resize(samples.size() / k);
    for (size_t j = 0; j < fewer.size(); ++j) {
      int64_t sum = 0;
      for (size_t i = 0; i < k; ++i)
        sum += samples[j * k + i];
      fewer[j] = static_cast<int32_t>(sum / scale.factor);
    }
    rate /= scale.factor;
  }
  for (double *at :
       {&place.speed_from, &place.speed_to, &place.leader_from, &place.leader_to, &place.sync_by})
    *at = scale.to_fewer(*at);
  return scale;
}
