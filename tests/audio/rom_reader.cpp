// The ROM's cassette input as a test oracle. Times are in seconds of tape; the tape moves only
// while the motor runs, so the time the ROM spends with the motor off (after a name block,
// around the blocks of a gap file, between files) never moves it, as with a real recorder
// or an emulator's motor-controlled tape.
#include "rom_reader.h"

#include <cstddef>

namespace {

// One turn of the ROM's timing loops: 28 CPU cycles at 0.895 MHz.
constexpr double turn = 28 / 894886.25;
// Half-cycles while syncing on the leader: shorter than 10 turns is a 1 bit's half (2400 Hz,
// about 7 turns), up to 24 a 0 bit's half (about 13); longer is a dropout or silence and
// starts the count again.
constexpr double short_half = 10 * turn;
constexpr double longest_half = 24 * turn;
// 96 changes in a row from a long half to a short one, one per 0-1 pair of leader bits:
// about 24 leader bytes.
constexpr int sync_count = 96;
// A whole cycle shorter than 18 turns (about 1,780 Hz) is a 1.
constexpr double one_limit = 18 * turn;
// The motor-on routine's delay loop: 65,536 turns of 8 cycles with the tape running and
// nothing read. The real Dragon 32 recording beside the project leaves no room for more at
// the first start: its first sync comes 0.72 s after its leader begins, and the count needs
// 0.136 s of its slow leader.
constexpr double start_delay = 65536 * 8 / 894886.25;
// After a motor stop the measured table asks for about 1.22 s of pause and leader before the
// block (0.55 s and 128 nominal bytes fail, 0.58 s pass; 0.7 s and 100 bytes fail, 110 pass;
// 1.0 s and 40 bytes fail, 64 pass): as if the ROM let about 1.1 s of tape pass before it
// began to count. We model that measured figure, not a routine we know. Every row and every
// recording comes out right from 1.087 s to 1.100 s: below, rows that failed on the machine
// load; above, the real recordings, written by the machine with only that much to spare,
// do not.
constexpr double restart_delay = 1.094;
// A cycle whose closing edge does not come (a block ends in silence): the rows measured
// without the byte after the checksum show the reader going on about half a second into
// the silence (a pause of 1.0 s and 128 bytes fails, 1.5 s and 128 bytes or 0.8 s and 200
// bytes pass; a reader that waited for the leader's first edge would fail the last two too)
// and still reading both the name block and the end block, so the
// bit is the one its first half-cycle spells. We model the measured behaviour, not a routine
// we know; every row comes out right from 0.44 s to 0.57 s.
constexpr double edge_wait = 0.5;
// The comparator switches at a small level either side of zero, so that low hiss in a
// silence makes no edges of its own.
constexpr float hysteresis = 0.02f;

// Name block data byte 10: when set, the ROM stops the motor after every block of the file.
constexpr size_t gap_flag_byte = 10;

struct Edge {
  double time;
  bool rising;
};

// Where the comparator's output changes, at the time the signal crosses its level between
// two samples (a player's converter makes a smooth wave of the samples).
std::vector<Edge> comparator_edges(const std::vector<float> &s, int rate) {
  std::vector<Edge> edges;
  bool high = false;
  for (size_t i = 1; i < s.size(); ++i) {
    const float level = high ? -hysteresis : hysteresis;
    if (high ? s[i] >= level : s[i] <= level) continue;
    if (high ? s[i - 1] < level : s[i - 1] > level) {
      high = !high; // already past the level at the previous sample
      edges.push_back({static_cast<double>(i - 1) / rate, high});
      continue;
    }
    high = !high;
    const double at = (i - 1) + (s[i - 1] - level) / (s[i - 1] - s[i]);
    edges.push_back({at / rate, high});
  }
  return edges;
}

class Reader {
public:
  Reader(const std::vector<float> &samples, int rate)
      : edges_(comparator_edges(samples, rate)),
        length_(static_cast<double>(samples.size()) / rate) {}

  RomLoad load() {
    RomLoad load;
    double t = start_delay;
    for (;;) {
      // A motor start: sync on the leader, then search for the first block.
      if (!sync(t)) {
        load.stop = "end of tape";
        return load;
      }
      bool gap_file = false;
      for (;;) {
        RomBlock block;
        const Outcome o = read_block(t, block);
        if (o == Outcome::no_sync) {
          load.stop = "end of tape";
          return load;
        }
        if (o == Outcome::cut) {
          load.stop = "end inside a block";
          return load;
        }
        load.blocks.push_back(block);
        if (!block.good) {
          load.stop = "bad checksum";
          return load;
        }
        if (block.type == 0x00)
          gap_file = block.length > gap_flag_byte && block.data[gap_flag_byte] != 0;
        // Between the data blocks of a file the motor keeps running: the next block's bits
        // are read straight after the checksum.
        if (block.type == 0x00 || block.type == 0xFF || gap_file) break;
      }
      t += restart_delay;
    }
  }

private:
  enum class Outcome { read, no_sync, cut };

  // Counts long-to-short half-cycle changes from t on; true with t at the edge that made
  // the count and the bit direction fixed, false when the tape ends first.
  bool sync(double &t) {
    size_t k = first_edge_after(t);
    int count = 0;
    bool after_long = false;
    for (; k + 1 < edges_.size(); ++k) {
      const double half = edges_[k + 1].time - edges_[k].time;
      if (half > longest_half) {
        count = 0;
        after_long = false;
      } else if (half >= short_half) {
        after_long = true;
      } else if (after_long) {
        after_long = false;
        // edges_[k] ends a 0 bit and starts a 1: a cycle boundary. Its direction is the one
        // every whole cycle is timed between from now on.
        if (++count == sync_count) {
          rising_ = edges_[k].rising;
          t = edges_[k].time;
          return true;
        }
      }
    }
    return false;
  }

  // The next bit from t, a whole cycle between two edges of the fixed direction; moves t to
  // the cycle's end. False when the tape ends first.
  bool bit(double &t, bool &one) {
    if (t >= length_) return false;
    size_t k = first_edge_after(t);
    const size_t half = k;
    while (k < edges_.size() && edges_[k].rising != rising_)
      ++k;
    if (k == edges_.size() || edges_[k].time - t > edge_wait) {
      // Silence: the cycle's first half, if any was heard, decides.
      one = half < k && half < edges_.size() && edges_[half].time - t < edge_wait &&
            2 * (edges_[half].time - t) < one_limit;
      t += edge_wait;
      return true;
    }
    one = edges_[k].time - t < one_limit;
    t = edges_[k].time;
    return true;
  }

  bool byte(double &t, uint8_t &value) {
    unsigned v = 0;
    for (int i = 0; i < 8; ++i) {
      bool one = false;
      if (!bit(t, one)) return false;
      v |= static_cast<unsigned>(one) << i;
    }
    value = static_cast<uint8_t>(v);
    return true;
  }

  // Searches bit by bit for 0x3C from t, then reads the block after it.
  Outcome read_block(double &t, RomBlock &block) {
    // Align t on a cycle boundary of the fixed direction: the sync ended on one, a block on
    // the edge that closed its checksum.
    unsigned shift = 0;
    do {
      bool one = false;
      if (!bit(t, one)) return Outcome::no_sync;
      shift = (shift >> 1) | (static_cast<unsigned>(one) << 7);
    } while (shift != 0x3C);
    block.sync = t;
    if (!byte(t, block.type) || !byte(t, block.length)) return Outcome::cut;
    block.data.resize(block.length);
    unsigned sum = block.type + block.length;
    for (uint8_t &d : block.data) {
      if (!byte(t, d)) return Outcome::cut;
      sum += d;
    }
    if (!byte(t, block.checksum)) return Outcome::cut;
    block.good = static_cast<uint8_t>(sum) == block.checksum;
    return Outcome::read;
  }

  size_t first_edge_after(double t) {
    while (next_ < edges_.size() && edges_[next_].time <= t)
      ++next_;
    while (next_ > 0 && edges_[next_ - 1].time > t)
      --next_;
    return next_;
  }

  std::vector<Edge> edges_;
  double length_; // seconds of tape
  bool rising_ = true;
  size_t next_ = 0; // where the last search ended: searches move forward
};

} // namespace

RomLoad rom_load(const std::vector<float> &samples, int rate) {
  return Reader(samples, rate).load();
}
