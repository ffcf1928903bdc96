// Bits read against the shapes of both cycles, from the samples themselves: the second reading's
// reader, and the one several takes of a block are read with together.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "tape_reread.h"
#include "trailer.h"

// No bit of a block taken may be matched by its shape less than this margin better than by the
// other's, in parts of a clean bit's. Measured on noisy takes (noise_takes): right blocks read
// go down to about 0.005, one in a hundred below 0.03; the one wrong block that passed the
// other checks had 0.021.
constexpr double margin_floor = 0.03;
// A block whose bits' margins say this many of them were likely misheard is not taken, however
// high its least margin: measured on noisy takes (noise_takes), right blocks read go up to about
// 2 (two in a thousand above), while blocks read through a slip run to 5 and more.
constexpr double most_errors = 2.5;
// Nor is one whose odds of holding two errors that cancel in its checksum are above this:
// measured on noisy takes, right blocks read go up to 0.1 in a hundred, and the one wrong block
// found among them (two bits of the same weight turned opposite ways) had 0.17.
constexpr double most_cancelling_odds = 0.05;
// Nor is one that another reading of the same cycles would give as a good block too, where that
// reading is at least this likely against it. Such readings keep the timing (a 0 cycle heard as
// two 1s, or two 1s as a 0, at one or two places), so no bit's margin and no byte after the
// checksum tells them: two such slips pass an 8-bit sum one time in 256, and the 0x55 after it
// shifted by two bits is still 0x55. The odds are the chance that the reading is not the tape's:
// the one wrong block found that passed the other checks had the tape's own bytes as such a
// reading at 0.0058 against it; right blocks read from noisy takes (noise_takes, 0 to 4.5 dB) have
// odds of 0 in 19 of 20, and above this bound in 13 of a thousand.
constexpr double most_other_reading_odds = 0.001;
// After a data block the machine writes its 0x55 and then the next block (its 0x55, a pause, its
// sync 0x3C), or stops the motor; a block written without that 0x55 has the next sync right
// after it. Where the bytes after a data block's checksum sound as tones (their bits matched at
// least this part as clearly as the block's on average; noise alone comes to about 0.2 to 0.4 of
// that), they must be those: a reading out of step by the end of the block is seldom in step
// with them. Measured on noisy takes (noise_takes, 13 corpus images, 0 to 9 dB): none of about
// 8,650 right data blocks is refused so, nor any on the real recording under heavy noise; the one
// wrong block found that the other checks passed (its length byte read out of step as 0) was
// followed by 0x34, 0x12 and no sync.
constexpr double tone_share = 0.6;
// A block's bits, read with these margins, pass all five; after holds the bits heard after the
// checksum (the byte the machine writes there, and a little more), one to an element, heard with
// after_margins.
bool surely_read(const std::vector<uint8_t> &bytes, const std::vector<double> &margins,
                 double weakest, const std::vector<uint8_t> &after,
                 const std::vector<double> &after_margins);
// Whether what is heard after the block is what the machine writes after it, as above.
bool ends_as_written(const std::vector<uint8_t> &bytes, const std::vector<double> &margins,
                     const std::vector<uint8_t> &after, const std::vector<double> &after_margins);
// The odds, against the reading bits (one to an element, the block's block_bits of them first,
// then what was heard after it), of the other readings described above that pass the checksum
// and the byte after it, each bit misheard with the chance given.
double other_readings_odds(const std::vector<uint8_t> &bits, size_t block_bits,
                           const std::vector<double> &chances);
// Below this loudness against the leader's tone, what follows a block is silence.
constexpr double quiet = 0.05;

class BitReader {
public:
  BitReader(const std::vector<float> &y, double one, double zero) : y_(y), one_(one), zero_(zero) {}

  // Finds where the cycles start and which way they go from the leader in [from, to): the
  // offset and sign at which pairs of a 1 and a 0 cycle match best. Returns the first cycle
  // start at or after from.
  bool lock(double from, double to, double &start);
  // Where the leader before a sync starts: pairs of a 1 and a 0 cycle matched going back from
  // the sync while they still sound like the leader near it.
  double leader_start(double sync) const;

  // How well each bit fits the cycle that starts near at: the best match of each shape within
  // a little of where the timing puts it, in parts of a clean bit's (one - zero is about +1
  // for a clean 1, -1 for a clean 0), and where the next cycle starts for each.
  struct Weighed {
    double one = 0, zero = 0;
    double after_one = 0, after_zero = 0;
    int moved_one = 0, moved_zero = 0;
  };
  Weighed weigh(double at) const;
  // Goes on past the cycle weighed as bit: at becomes where the next one starts, and the
  // timing follows the cycle's move.
  void take(const Weighed &w, int bit, double &at);

  // The bit whose cycle starts near at, and where the next cycle starts. margin() then says
  // how much better that bit matched than the other, in parts of a clean 0 cycle's match.
  int next(double &at);
  double margin() const { return margin_; }
  // How loud the samples in [from, to) are against the leader's tone: about 1 for tones.
  double loudness(double from, double to) const;
  bool inside(double at) const { return at >= 0 && at + 2 * zero_ + 2 < y_.size(); }

  double byte_length() const { return 4 * (one_ + zero_); }
  double zero() const { return zero_; }
  double drift() const { return drift_; }
  // How much of the leader's power its shape explains: near 1 for a clean leader.
  double quality() const { return quality_; }
  void set_drift(double d) { drift_ = d; }

  // Where the last leader byte and the sync byte after it match best, its start in [from, to):
  // the sound of both bytes as a whole against the samples, in quarter-sample steps.
  double best_sync(double from, double to);
  // The same, the cycles' direction taken from the best match too, and the leader's loudness and
  // clearness (quality) from those two bytes: where the reader was locked on tones that were not
  // the leader, the two bytes before the block are the surest measure.
  double find_sync(double from, double to);

private:
  // Correlations of the samples from q on with what the tape holds there when the bit is a 0,
  // a 1 then a 1, or a 1 then a 0 (over one 0 cycle, so all three cover the same samples), and
  // with a whole pair of a 1 and a 0; e* are the shapes' own energies.
  struct Match {
    double c0 = 0, c11 = 0, c10 = 0, e0 = 0, e11 = 0, e10 = 0;
    double c10_pair = 0, e10_pair = 0;
  };
  Match match(double q, int sign) const;
  struct SyncMatch {
    double at, correlation;
    int sign;
  };
  SyncMatch sync_match(double from, double to, bool either_sign);
  // The two bytes' sound from a start a quarter sample before a sample, for each quarter.
  void make_pattern();

  const std::vector<float> &y_;
  std::array<std::vector<float>, 4> pattern_;
  double one_, zero_;
  int sign_ = 1;
  double amplitude_ = 0;
  double quality_ = 0;
  double margin_ = 0; // of the latest bit
  double drift_ = 0;  // how far each cycle lately started from where the one before put it
};

// The samples of a stretch, cleaned of DC and hum, with a reader whose speed comes from the
// cycles in [speed_from, speed_to) and whose phase comes from the leader in [leader_from,
// leader_to): false when there is no leader to take them from. at is then the first cycle's
// start, in samples of y.
bool ready_reader(const std::vector<int32_t> &samples, int64_t first, int rate,
                  const RereadPlace &place, std::vector<float> &y,
                  std::unique_ptr<BitReader> &reader, double &at);

// Recordings at high rates are read at a fraction of their rate, their samples averaged in
// groups: the two tones need no more, and the work for every bit grows with its samples.
struct Scale {
  int factor;
  int64_t first;
  double to_fewer(double at) const { return (at - static_cast<double>(first)) / factor; }
  double to_recording(double at) const { return at * factor + static_cast<double>(first); }
};

// The samples at a rate the reader works at (fewer, filled only when they are fewer), rate and
// place changed to match: place then counts from the first of them.
Scale fewer_samples(const std::vector<int32_t> &samples, int64_t first, int &rate,
                    RereadPlace &place, std::vector<int32_t> &fewer);
