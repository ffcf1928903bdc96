#include "tape_decode.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "cas_block.h"
#include "trailer.h"

namespace {

using Crossings = TapeDecoder::Window;

constexpr uint32_t sync_signature = 0x2A3C; // the last 7 bits of a leader byte, then 3C
constexpr uint32_t signature_mask = 0x7FFF;
constexpr int lock_cycles = 16;        // alternating cycles before a leader sets the speed
constexpr uint32_t trusted_leader = 2; // leader bytes that make a sync count on its own

// The lengths of a 1 cycle and a 0 cycle, in samples.
struct Speed {
  double one;
  double zero;
  double threshold() const { return (one + zero) / 2; }
  // Cycles this close to the threshold could be either bit. A cycle timed from the wrong
  // edge (half of a 1 and half of a 0) lands exactly on the threshold, so this band also
  // keeps a reading in the wrong phase from seeing bits.
  double margin() const { return (zero - one) / 10; }
};

struct Cycle {
  int bit;   // the nearer of the two
  bool fits; // clearly one or the other, in a plausible length
};

// How clearly a cycle of this length, in halves of these lengths, is the bit it is taken for:
// 0 where it could as well be something else, 1 for a clean cycle. Something else is the other
// bit (the threshold), a 0 and half a 1 (a crossing lost between them: 1.5 times a 0), or
// a cycle one of whose halves is three times the other (a crossing lost between a 1 and a 0
// makes a cycle of a 0's length from half a 1 and a whole 0): every one of them reads on
// through the edges of the other direction, one bit out of step, with cycles that fit.
double clearness(double first_half, double second_half, const Speed &speed) {
  const double length = first_half + second_half, t = speed.threshold();
  const double by_length = length < t ? (t - length) / (t - speed.one)
                                      : std::min(length - t, 1.5 * speed.zero - length) /
                                            std::min(speed.zero - t, 0.5 * speed.zero);
  const double balance = 1 - 2 * std::abs(first_half - second_half) / length;
  return std::clamp(std::min(by_length, balance), 0.0, 1.0);
}

Cycle classify(double length, const Speed &speed) {
  const double t = speed.threshold(), m = speed.margin();
  if (length < t) return {1, length < t - m && length > speed.one * 0.55};
  return {0, length > t + m && length < speed.zero * 1.5};
}

// Follows a tape's speed through a block: a slow pull on every cycle that fits.
void follow(Speed &speed, double length, const Cycle &c) {
  if (!c.fits) return;
  double &mean = c.bit ? speed.one : speed.zero;
  mean += (length - mean) / 16;
}

// Whether more than two bits of v are set: the two lowest cleared, any left. A popcount is a
// call into the runtime where the target has no instruction for it.
bool more_than_two_bits(uint32_t v) {
  v &= v - 1;
  v &= v - 1;
  return v != 0;
}

// Reads the cycles that start at crossings first, first + 2, ... as bits, looking for
// a leader to take the tape's speed from and for the sync byte after it.
class Scanner {
public:
  Scanner(const Crossings &t, size_t first, Speed speed) : t_(&t), next_(first), speed_(speed) {}

  size_t next() const { return next_; }
  const Speed &speed() const { return speed_; }
  bool at_end() const { return next_ + 2 >= t_->size(); }

  // Takes one cycle; true when it completes a sync signature.
  bool step() {
    const Crossings &t = *t_;
    const double length = t[next_ + 2] - t[next_];
    const Cycle c = classify(length, speed_);
    ++count_;
    const bool alternates = c.fits && count_ > 1 && last_fits_ && c.bit != last_bit_;
    remember(t[next_], alternates);
    out_of_turn_ = (out_of_turn_ << 1) | (alternates ? 0u : 1u);
    if (more_than_two_bits(out_of_turn_ & 0xFFFF)) heard_from_ = t[next_ + 2];
    heard_[count_ & 31] = heard_from_;
    next_ += 2;
    run_ = alternates ? run_ + 1 : (c.fits ? 1 : 0);
    runs_[count_ & 31] = run_;
    last_bit_ = c.bit;
    last_fits_ = c.fits;
    bits_ = (bits_ << 1) | static_cast<uint32_t>(c.bit);
    fitting_ = (fitting_ << 1) | (c.fits ? 1u : 0u);
    listen_for_leader(length);
    return (bits_ & signature_mask) == sync_signature &&
           (fitting_ & signature_mask) == signature_mask;
  }

  // Leader bytes before the sync just found: the byte the signature ends on and the
  // alternating run before it. The ROM pauses before that last leader byte, which stretches
  // one cycle on either side of the pause: the run may end one cycle earlier.
  uint32_t leader_bytes() const {
    const int run = std::max(runs_[(count_ - 16) & 31], runs_[(count_ - 17) & 31]);
    return 1 + static_cast<uint32_t>(run) / 8;
  }

  // Where the leader before the sync just found starts as heard through noise: the last
  // leader byte's first cycle or earlier.
  double leader_heard() const { return heard_[(count_ - 16) & 31]; }

  // Where the first of leader leader bytes before the sync just found starts. The crossings
  // that far back may be gone: the cycle is one this scanner remembered.
  double leader_start(uint32_t leader) const {
    const uint64_t cycle = count_ - 7 - uint64_t{8} * leader;
    if (count_ - cycle < recent_.size()) return recent_[cycle % recent_.size()];
    for (const RunHead &h : heads_)
      if (cycle >= h.first && cycle < h.first + h.kept) return h.starts[cycle - h.first];
    return (*t_)[next_ - 16]; // not reached: a leader's first byte lies near its run's start
  }

private:
  // The start of every recent cycle, and of the first cycles of every recent run of
  // alternating bits: the leader counted before a sync starts within its run's first byte.
  struct RunHead {
    uint64_t first = 0; // the run's first cycle
    size_t kept = 0;
    std::array<double, 10> starts{};
  };
  void remember(double start, bool continues_run) {
    recent_[count_ % recent_.size()] = start;
    if (!continues_run) {
      head_at_ = (head_at_ + 1) % heads_.size();
      // Only the kept starts are ever read: the others need no clearing.
      heads_[head_at_].first = count_;
      heads_[head_at_].kept = 0;
    }
    RunHead &h = heads_[head_at_];
    if (h.kept < h.starts.size() && h.first + h.kept == count_) h.starts[h.kept++] = start;
  }

  // A leader is short and long cycles in turn, about one to two, whatever the speed: after
  // enough of them their own lengths become the speed. This needs no speed to start from,
  // so a tape far off speed is read as well as one on it.
  void listen_for_leader(double length) {
    const double ratio = previous_length_ > 0 ? length / previous_length_ : 0;
    const int direction = ratio > 1.45 && ratio < 2.8           ? 1
                          : ratio > 1 / 2.8 && ratio < 1 / 1.45 ? -1
                                                                : 0;
    if (direction != 0 && direction == -last_direction_) {
      ++leader_run_;
    } else {
      leader_run_ = direction != 0 ? 1 : 0;
      leader_sums_ = {0, 0};
      leader_counts_ = {0, 0};
      if (direction != 0) {
        // The pair that starts the run: the shorter of the two is a 1.
        leader_sums_[direction > 0 ? 1 : 0] += previous_length_;
        ++leader_counts_[direction > 0 ? 1 : 0];
      }
    }
    last_direction_ = direction;
    previous_length_ = length;
    if (direction == 0) return;
    leader_sums_[direction > 0 ? 0 : 1] += length;
    ++leader_counts_[direction > 0 ? 0 : 1];
    if (leader_run_ >= lock_cycles) {
      speed_ = {leader_sums_[1] / leader_counts_[1], leader_sums_[0] / leader_counts_[0]};
    }
  }

  const Crossings *t_;
  size_t next_;
  Speed speed_;
  uint64_t count_ = 0;
  int run_ = 0; // alternating bits that fit, up to this one
  std::array<int, 32> runs_{};
  int last_bit_ = 0;
  bool last_fits_ = false;
  uint32_t bits_ = 0;
  uint32_t fitting_ = 0;
  double previous_length_ = 0;
  int last_direction_ = 0;
  int leader_run_ = 0; // cycles in turn short and long, up to this one
  std::array<double, 2> leader_sums_{};
  std::array<int, 2> leader_counts_{};
  std::array<double, 64> recent_{};
  uint32_t out_of_turn_ = ~0u;     // cycles lately that broke the turn, one bit each
  double heard_from_ = 0;          // where the leader heard so far starts
  std::array<double, 32> heard_{}; // heard_from_ as it was after each recent cycle
  std::array<RunHead, 32> heads_{};
  size_t head_at_ = 0;
};

// A block read after its sync byte.
struct BlockRead {
  std::vector<uint8_t> bytes; // type, length, data, checksum, as far as the tape went
  size_t end = 0;             // crossing where the next cycle starts
  double end_time = -1;       // where the last cycle ends
  size_t fault = 0;           // crossing where the first cycle that fits neither bit starts
  bool faulty = false;
  bool complete = false;
  double weakest = 1; // the clearness of its least clear cycle
  Speed speed{0, 0};
};

BlockRead read_block(const Crossings &t, size_t at, Speed speed) {
  BlockRead r;
  size_t want = 2; // type and length, then the length says how many more
  while (r.bytes.size() < want) {
    uint8_t byte = 0;
    for (int bit = 0; bit < 8; ++bit) {
      // The block's last cycle: known only once the length byte is in.
      const bool last = r.bytes.size() >= 2 && r.bytes.size() + 1 == want && bit == 7;
      if (at + 2 >= t.size() && !(last && at + 1 < t.size())) {
        r.end = at;
        r.end_time = t[std::min(at, t.size() - 1)];
        r.speed = speed;
        return r;
      }
      const double length = at + 2 < t.size() ? t[at + 2] - t[at] : 0;
      double measured = length;
      Cycle c = classify(length, speed);
      if (!c.fits && last) {
        // When the motor stops after a block, its last cycle has no crossing to close it:
        // the sound stays at rest. Its first half tells the bit.
        const double half = t[at + 1] - t[at];
        const Cycle by_half = classify(2 * half, speed);
        if (by_half.fits && length > 2 * half) {
          c = by_half;
          measured = 2 * half;
          r.end_time = t[at + 1] + half;
        }
      }
      if (!c.fits && !r.faulty) r.faulty = true, r.fault = at;
      const double first_half = at + 1 < t.size() ? t[at + 1] - t[at] : measured / 2;
      r.weakest = std::min(r.weakest, clearness(first_half, measured - first_half, speed));
      follow(speed, measured, c);
      byte |= static_cast<uint8_t>(c.bit << bit);
      at += 2;
    }
    r.bytes.push_back(byte);
    if (r.bytes.size() == 2) want = 3u + byte;
  }
  r.complete = true;
  r.end = std::min(at, t.size() - 1);
  if (r.end_time < 0) r.end_time = t[r.end];
  r.speed = speed;
  return r;
}

// Cycles that slip a block's reading by a bit or more stay below this clearness somewhere; a
// clean cycle is near 1. Measured on noisy takes (noise_takes, 0 to 9 dB): the least clear
// cycle of right blocks this reading gave was above 0.43 in every one of them, while the
// crossing lost in a block read one bit out of step made a cycle of 0.05.
constexpr double clearness_floor = 0.3;
// Whether the cycles after a block's checksum, from crossing at, are the 0x55 the ROM writes
// there, or nothing at all (the sound stops or falls silent: nothing to tell a slip by).
bool trailer_heard(const Crossings &t, size_t at, const Speed &speed) {
  int errors = 0, bit = 0;
  for (; bit < 8 && at + 2 < t.size(); ++bit, at += 2) {
    const double length = t[at + 2] - t[at];
    if (bit == 0 && length > speed.zero * 3) return true;
    const Cycle c = classify(length, speed);
    errors += !c.fits || c.bit != ((cas_leader_byte >> bit) & 1) ? 1 : 0;
  }
  return trailer_fits(errors, bit);
}

// b: type, length, data and checksum of a whole block.
bool checksum_good(const std::vector<uint8_t> &b) {
  return b.size() >= 3 && b.size() == 3u + b[1] &&
         cas_checksum(b[0], b[1], b.data() + 2) == b.back();
}

} // namespace

TapeDecoder::TapeDecoder(int sample_rate)
    : one_(sample_rate / 2400.0), zero_(sample_rate / 1200.0) {}

// Cycles read ahead before a scanner steps: the longest block and the byte after it, so that a
// sync found now has its whole block at hand.
constexpr size_t block_crossings = (3 + 255 + 1) * 8 * 2 + 4;
// Crossings kept behind the scanners: the sync byte's own.
constexpr size_t kept_behind = 32;

struct TapeDecoder::Scanners {
  std::array<Scanner, 2> scan;
};

TapeDecoder::~TapeDecoder() = default;

void TapeDecoder::feed(const double *crossings, size_t count) {
  t_.buf.insert(t_.buf.end(), crossings, crossings + count);
  run(false);
}

void TapeDecoder::finish() {
  run(true);
}

void TapeDecoder::release(size_t before) {
  // In steps of many crossings, so that moving the rest down costs little per crossing.
  if (before <= t_.base || before - t_.base < std::max<size_t>(8192, t_.buf.size() / 2)) return;
  t_.buf.erase(t_.buf.begin(), t_.buf.begin() + static_cast<std::ptrdiff_t>(before - t_.base));
  t_.base = before;
}

void TapeDecoder::run(bool final) {
  const Crossings &t = t_;
  while (!done_) {
    if (!scanners_) {
      if (!final && from_ + 2 + block_crossings >= t.size()) return;
      if (from_ + 2 >= t.size()) break;
      // The cycles may start on either edge: read both ways at once, the earlier sync wins.
      const Speed speed{one_, zero_};
      scanners_.reset(new Scanners{{Scanner(t, from_, speed), Scanner(t, from_ + 1, speed)}});
      release(from_);
    }
    std::array<Scanner, 2> &scan = scanners_->scan;
    int found = -1;
    while (found < 0) {
      const size_t ahead = std::max(scan[0].next(), scan[1].next());
      if (!final && ahead + 2 + block_crossings >= t.size()) {
        const size_t behind = std::min(scan[0].next(), scan[1].next());
        release(behind > kept_behind ? behind - kept_behind : 0);
        return;
      }
      bool stepped = false;
      for (int p = 0; p < 2 && found < 0; ++p) {
        if (scan[p].at_end()) continue;
        stepped = true;
        if (scan[p].step()) found = p;
      }
      if (!stepped) break;
      if (found < 0) continue;

      Scanner &s = scan[found];
      const size_t sync = s.next() - 16;
      const uint32_t leader = s.leader_bytes();
      BlockRead block = read_block(t, s.next(), s.speed());
      const bool sure = block.complete && !block.faulty && block.weakest >= clearness_floor &&
                        trailer_heard(t, block.end, block.speed);
      const bool good = sure && checksum_good(block.bytes);
      // A sync without a leader before it is trusted only when its block proves good:
      // in the middle of damaged data a chance pattern looks the same.
      if (leader < trusted_leader && !good) {
        found = -1;
        continue;
      }

      TapeBlockPlace place;
      place.leader_bytes = leader;
      place.sync_start = t[sync];
      place.leader_start = s.leader_start(leader);
      place.leader_heard = std::min(place.leader_start, s.leader_heard());
      place.end = block.end_time;
      place.weakest = block.weakest;
      place.sure = sure;
      if (block.faulty) place.fault = t[block.fault];
      out_.stream.insert(out_.stream.end(), leader, cas_leader_byte);
      out_.stream.push_back(cas_sync_byte);
      out_.stream.insert(out_.stream.end(), block.bytes.begin(), block.bytes.end());
      out_.places.push_back(place);
      if (!block.complete) {
        out_.ends_inside_block = true;
        done_ = true;
        return;
      }
      one_ = block.speed.one;
      zero_ = block.speed.zero;
      // After damage the block's own end is not to be trusted (a dropout can swallow
      // cycles, so the bits after it are read out of step): look again from the damage.
      from_ = !good && block.faulty ? block.fault + 1 : block.end;
    }
    scanners_.reset();
    if (found < 0) break;
  }
  done_ = true;
}

TapeDecode decode_tape(const std::vector<double> &t, int sample_rate) {
  TapeDecoder decoder(sample_rate);
  decoder.feed(t.data(), t.size());
  decoder.finish();
  return decoder.take();
}
