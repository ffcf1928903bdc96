#include "takes_together.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "bit_reader.h"
#include "cas_block.h"
#include "tape_import.h"

namespace {

// A take heard this clearly counts as many times the noise power as its signal's: the match
// of its leader's shape explains quality^2 of its power. Kept below a clean take's infinity,
// so that no one take alone decides every bit when others disagree.
constexpr double clearest = 0.99;
// A take whose own bits have disagreed with the ones decided more than this often in the latest
// 32 has lost its clock (a dropout, a slip): it takes no further part.
constexpr int lost_clock = 12;

struct Take {
  size_t index = 0; // in the list given
  Scale scale{1, 0};
  std::vector<int32_t> fewer;
  std::vector<float> y;
  std::unique_ptr<BitReader> reader;
  double weight = 0;
  double sync = 0; // where its last leader byte starts
  // As one reading goes:
  double at = 0;
  uint32_t disagreed = 0; // the latest 32 bits, set where this take heard otherwise
  bool in = true;
};

bool ready(const TakeSound &sound, size_t index, Take &t) {
  const std::vector<int32_t> samples =
      recording_part(sound.path, sound.channel, sound.first, sound.last);
  if (samples.empty()) return false;
  int rate = sound.sample_rate;
  RereadPlace place = sound.place;
  t.index = index;
  t.scale = fewer_samples(samples, sound.first, rate, place, t.fewer);
  double start = 0;
  const bool locked =
      ready_reader(t.scale.factor > 1 ? t.fewer : samples, 0, rate, place, t.y, t.reader, start);
  t.fewer = {}; // the reader reads y alone
  if (!locked) return false;
  // The last leader byte starts a byte before the sync: where the two match best.
  const double from = t.scale.to_fewer(sound.sync_from) - t.reader->byte_length();
  const double to = t.scale.to_fewer(sound.sync_to) - t.reader->byte_length();
  t.sync = t.reader->find_sync(from - t.reader->zero(), to + t.reader->zero());
  const double q = std::clamp(t.reader->quality(), 0.0, clearest);
  t.weight = q * q / (1 - q * q);
  return t.weight > 0;
}

// One reading of the takes given together, from their syncs on.
class Together {
public:
  explicit Together(const std::vector<Take *> &takes) : takes_(takes), w_(takes.size()) {
    for (Take *t : takes_) {
      t->at = t->sync;
      t->reader->set_drift(0);
      t->disagreed = 0;
      t->in = true;
    }
  }

  // The next bit from every take still in, and the margin by which it was decided; false when
  // a take runs out of samples.
  bool next(int &bit, double &margin) {
    double sum = 0, weights = 0;
    for (size_t i = 0; i < takes_.size(); ++i) {
      Take &t = *takes_[i];
      if (!t.in) continue;
      if (!t.reader->inside(t.at)) return false;
      w_[i] = t.reader->weigh(t.at);
      sum += t.weight * (w_[i].one - w_[i].zero);
      weights += t.weight;
    }
    if (weights <= 0) return false;
    bit = sum < 0 ? 0 : 1;
    margin = std::abs(sum) / weights;
    for (size_t i = 0; i < takes_.size(); ++i) {
      Take &t = *takes_[i];
      if (!t.in) continue;
      const int own = w_[i].zero > w_[i].one ? 0 : 1;
      t.disagreed = t.disagreed << 1 | (own != bit ? 1u : 0u);
      t.reader->take(w_[i], bit, t.at);
      if (__builtin_popcount(t.disagreed) > lost_clock && in() > 1) t.in = false;
    }
    return true;
  }

  uint8_t byte(double &weakest, bool &ok) {
    uint8_t b = 0;
    for (int k = 0; k < 8 && ok; ++k) {
      int bit = 0;
      double margin = 0;
      ok = next(bit, margin);
      b |= static_cast<uint8_t>(bit << k);
      weakest = std::min(weakest, margin);
      margins_.push_back(margin);
    }
    return b;
  }
  // The margins of the bits read since the last call.
  std::vector<double> margins() { return std::exchange(margins_, {}); }

  size_t in() const {
    return static_cast<size_t>(
        std::count_if(takes_.begin(), takes_.end(), [](const Take *t) { return t->in; }));
  }

private:
  const std::vector<Take *> &takes_;
  std::vector<BitReader::Weighed> w_;
  std::vector<double> margins_;
};

// The block the takes give together, under the rules of a block read from one take.
bool read_block(const std::vector<Take *> &takes, HeardBlock &heard) {
  Together together(takes);
  double weakest = 1e300;
  bool ok = true;
  const uint8_t leader = together.byte(weakest, ok);
  std::vector<double> sync_start;
  for (const Take *t : takes)
    sync_start.push_back(t->at);
  const uint8_t sync = together.byte(weakest, ok);
  // The leader byte before the sync may be misheard at its pause; the sync byte may not.
  const int alternations = __builtin_popcount((leader ^ (leader >> 1)) & 0x7F);
  if (!ok || sync != cas_sync_byte || alternations < 5) return false;

  weakest = 1e300;
  together.margins();
  std::vector<uint8_t> bytes;
  for (size_t want = 2; bytes.size() < want && ok;) {
    bytes.push_back(together.byte(weakest, ok));
    if (bytes.size() == 2) want = 3u + bytes[1];
  }
  if (!ok || !cas_known_type(bytes[0]) ||
      cas_checksum(bytes[0], bytes[1], bytes.data() + 2) != bytes.back())
    return false;
  const std::vector<double> margins = together.margins();
  std::vector<double> end;
  for (const Take *t : takes)
    end.push_back(t->at);

  // The byte after the checksum, as the machine writes it, or silence in every take; and three
  // more, for what follows a block and for other readings of the block that end a bit or two
  // later. Which takes took part is settled by the end of that byte.
  std::vector<uint8_t> after;
  std::vector<double> after_margins;
  std::vector<bool> in;
  for (int bit = 0, k = 0; k < 32; ++k) {
    double margin = 0;
    if (!together.next(bit, margin)) break;
    after.push_back(static_cast<uint8_t>(bit));
    after_margins.push_back(margin);
    if (k == 7)
      for (const Take *t : takes)
        in.push_back(t->in);
  }
  for (size_t i = 0; i < in.size(); ++i)
    takes[i]->in = in[i];
  const int errors = bits_off(after, 0, cas_leader_byte);
  bool silent = true;
  for (size_t i = 0; i < takes.size(); ++i)
    silent = silent &&
             takes[i]->reader->loudness(end[i], end[i] + takes[i]->reader->byte_length()) < quiet;
  if (!silent && (after.size() < 8 || errors > trailer_errors)) return false;
  if (!surely_read(bytes, margins, weakest, after, after_margins)) return false;

  heard.used.clear();
  heard.places.clear();
  for (size_t i = 0; i < takes.size(); ++i) {
    const Take &t = *takes[i];
    if (!t.in) continue;
    heard.used.push_back(t.index);
    RereadBlock place;
    place.sync_start = t.scale.to_recording(sync_start[i]);
    place.end = t.scale.to_recording(end[i]);
    const double leader_start = t.reader->leader_start(sync_start[i]);
    place.leader_start = t.scale.to_recording(leader_start);
    place.leader_bytes = static_cast<uint32_t>(
        std::max(1L, std::lround((sync_start[i] - leader_start) / t.reader->byte_length())));
    place.weakest = weakest;
    heard.places.push_back(place);
  }
  if (heard.used.size() < 2) return false;
  heard.block = heard.places.front();
  heard.block.bytes = std::move(bytes);
  return true;
}

} // namespace

bool read_together(const std::vector<TakeSound> &sounds, HeardBlock &heard) {
  // The readers keep references into their takes: nothing may move once they are made.
  std::vector<Take> takes(sounds.size());
  std::vector<Take *> ready_takes;
  for (size_t i = 0; i < sounds.size(); ++i)
    if (ready(sounds[i], i, takes[i])) ready_takes.push_back(&takes[i]);
  if (ready_takes.size() < 2) return false;
  if (read_block(ready_takes, heard)) return true;
  // A take whose sync was misplaced or whose clock slipped early spoils the others' reading
  // before it is found out: each is left out in turn.
  if (ready_takes.size() < 3) return false;
  for (size_t leave = 0; leave < ready_takes.size(); ++leave) {
    std::vector<Take *> others;
    for (size_t i = 0; i < ready_takes.size(); ++i)
      if (i != leave) others.push_back(ready_takes[i]);
    if (read_block(others, heard)) return true;
  }
  return false;
}
