#include "tape_decode.h"

#include <algorithm>
#include <array>

namespace {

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

// Reads the cycles that start at crossings first, first + 2, ... as bits, looking for
// a leader to take the tape's speed from and for the sync byte after it.
class Scanner {
public:
  Scanner(const std::vector<double> &t, size_t first, Speed speed)
      : t_(t), next_(first), speed_(speed) {}

  size_t next() const { return next_; }
  const Speed &speed() const { return speed_; }
  bool at_end() const { return next_ + 2 >= t_.size(); }

  // Takes one cycle; true when it completes a sync signature.
  bool step() {
    const double length = t_[next_ + 2] - t_[next_];
    const Cycle c = classify(length, speed_);
    next_ += 2;
    ++count_;
    const bool alternates = c.fits && count_ > 1 && last_fits_ && c.bit != last_bit_;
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

private:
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

  const std::vector<double> &t_;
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
};

// A block read after its sync byte.
struct BlockRead {
  std::vector<uint8_t> bytes; // type, length, data, checksum, as far as the tape went
  size_t end = 0;             // crossing where the next cycle starts
  double end_time = -1;       // where the last cycle ends
  size_t fault = 0;           // crossing where the first cycle that fits neither bit starts
  bool faulty = false;
  bool complete = false;
  Speed speed{0, 0};
};

BlockRead read_block(const std::vector<double> &t, size_t at, Speed speed) {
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

bool checksum_good(const std::vector<uint8_t> &b) {
  uint8_t sum = 0;
  for (size_t i = 0; i + 1 < b.size(); ++i)
    sum = static_cast<uint8_t>(sum + b[i]);
  return sum == b.back();
}

} // namespace

TapeDecode decode_tape(const std::vector<double> &t, int sample_rate) {
  TapeDecode out;
  Speed speed{sample_rate / 2400.0, sample_rate / 1200.0};
  size_t from = 0;
  while (from + 2 < t.size()) {
    // The cycles may start on either edge: read both ways at once, the earlier sync wins.
    std::array<Scanner, 2> scan{Scanner(t, from, speed), Scanner(t, from + 1, speed)};
    int found = -1;
    while (found < 0) {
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
      // A sync without a leader before it is trusted only when its block proves good:
      // in the middle of damaged data a chance pattern looks the same.
      if (leader < trusted_leader && !(block.complete && checksum_good(block.bytes))) {
        found = -1;
        continue;
      }

      TapeBlockPlace place;
      place.leader_bytes = leader;
      place.sync_start = t[sync];
      const size_t leader_cycles = size_t{leader} * 8;
      place.leader_start = t[sync >= leader_cycles * 2 ? sync - leader_cycles * 2 : sync % 2];
      place.end = block.end_time;
      if (block.faulty) place.fault = t[block.fault];
      out.stream.insert(out.stream.end(), leader, 0x55);
      out.stream.push_back(0x3C);
      out.stream.insert(out.stream.end(), block.bytes.begin(), block.bytes.end());
      out.places.push_back(place);
      if (!block.complete) {
        out.ends_inside_block = true;
        return out;
      }
      speed = block.speed;
      // After damage the block's own end is not to be trusted (a dropout can swallow
      // cycles, so the bits after it are read out of step): look again from the damage.
      const bool good = checksum_good(block.bytes);
      from = !good && block.faulty ? block.fault + 1 : block.end;
    }
    if (found < 0) break;
  }
  return out;
}
