#include "repair_takes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "shown_name.h"
#include "takes_together.h"

namespace {

std::string seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", s);
  return text;
}

// The take's place of its block at a position of the result, or null.
const TapeBlockPlace *place_at(const RepairPlan &plan, const std::vector<TakeTimes> &takes,
                               size_t position, size_t take) {
  if (!takes[take].timed()) return nullptr;
  // Where the block was read from the takes together, its place is known best from that.
  for (const auto &[at, place] : takes[take].heard)
    if (at == position) return &place;
  const size_t k = plan.positions.at(position, take);
  return k < takes[take].places.size() ? &takes[take].places[k] : nullptr;
}

// "a.wav missing (between 37.10 s and 38.90 s)": the take's blocks on either side, when it has.
std::string missing_text(const RepairPlan &plan, const std::vector<TakeTimes> &takes,
                         size_t position, size_t take) {
  std::string text = escape_controls(takes[take].name) + " missing";
  if (!takes[take].timed()) return text;
  const double rate = takes[take].sample_rate;
  const TapeBlockPlace *before = nullptr, *after = nullptr;
  for (size_t p = position; p-- > 0 && !before;)
    before = place_at(plan, takes, p, take);
  for (size_t p = position + 1; p < plan.size() && !after; ++p)
    after = place_at(plan, takes, p, take);
  if (before && after)
    text += " (between " + seconds(before->end / rate) + " and " +
            seconds(after->leader_start / rate) + ")";
  else if (before)
    text += " (after " + seconds(before->end / rate) + ")";
  else if (after)
    text += " (before " + seconds(after->leader_start / rate) + ")";
  return text;
}

// What the block at each position of the result is in its file: "data 15 of NARZO". The name is
// known only from a good name block; data blocks are counted from 1 after it, or after an end
// block for blocks of no file.
class FileContext {
public:
  explicit FileContext(const RepairPlan &plan) : plan_(plan) {}
  std::string at(size_t position) {
    CasBlock block;
    for (; next_ <= position; ++next_) {
      plan_.read(next_, block);
      if (block.type == cas_name_block) {
        named_ = cas_block_good(block);
        name_ = named_ ? trimmed(block) : "";
        data_ = 0;
      } else {
        if (type_ == cas_end_block) { // the file was closed: what follows is of no file
          named_ = false;
          data_ = 0;
        }
        if (block.type == cas_data_block) ++data_;
      }
      type_ = block.type;
    }
    if (type_ == cas_name_block) return "name block";
    const std::string of =
        named_ && !name_.empty() ? " of " + name_ : ""; // a blank name says nothing
    if (type_ == cas_data_block) return "data " + std::to_string(data_) + of;
    if (type_ == cas_end_block) return "end block" + of;
    return "";
  }

private:
  // The name as the block list shows it, without the spaces that pad it.
  static std::string trimmed(const CasBlock &block) {
    std::string name = cas_list_text(block);
    while (!name.empty() && name.back() == ' ')
      name.pop_back();
    return name;
  }

  const RepairPlan &plan_;
  size_t next_ = 0, data_ = 0;
  std::string name_;
  bool named_ = false;
  uint8_t type_ = 0;
};

std::string lost_line(const RepairPlan &plan, const std::vector<TakeTimes> &takes, size_t position,
                      const std::string &context) {
  size_t bad = 0;
  std::vector<std::string> where;
  for (size_t t = 0; t < takes.size(); ++t) {
    const size_t k = plan.positions.at(position, t);
    if (k == no_block) {
      where.push_back(missing_text(plan, takes, position, t));
      continue;
    }
    ++bad;
    const TapeBlockPlace *p = place_at(plan, takes, position, t);
    where.push_back(
        escape_controls(takes[t].name) + " " +
        (p ? seconds(p->sync_start / takes[t].sample_rate) : "block " + std::to_string(k)));
  }
  const size_t n = takes.size();
  std::string line = "block " + std::to_string(position);
  if (!context.empty()) line += " (" + context + ")";
  if (bad == n)
    line += ": bad in all " + std::to_string(n) + " takes: ";
  else
    line += ": bad in " + std::to_string(bad) + " of " + std::to_string(n) + " takes, missing in " +
            std::to_string(n - bad) + ": ";
  for (size_t i = 0; i < where.size(); ++i)
    line += (i ? ", " : "") + where[i];
  return line;
}

// The take's place of a block it holds good at position, or of one heard there; null for a bad
// copy, which may have been lined up with the wrong block.
const TapeBlockPlace *good_place_at(const RepairPlan &plan, const std::vector<TakeTimes> &takes,
                                    size_t position, size_t take) {
  const TapeBlockPlace *p = place_at(plan, takes, position, take);
  const size_t k = plan.positions.at(position, take);
  if (!p || k == no_block || k >= takes[take].places.size() || p != &takes[take].places[k])
    return p; // heard, or nothing
  return cas_block_good(plan.sources[take]->view(k)) ? p : nullptr;
}

// Samples of one take carried over into another through good blocks both hold: from the nearest
// on either side, so that takes at slightly different speeds still agree between them.
struct Carry {
  double from = 0, to = 0; // a point in the other take and where it lies in this one
  double ratio = 1;        // samples of this take per sample of the other
  // Seconds from the nearest block both hold, when only one side has one: the two may run at
  // speeds a percent or two apart. 0 when both sides have.
  double apart = 0;
  double map(double at) const { return to + (at - from) * ratio; }
};

// How to carry the place there, of the block at position in the recording other, over into the
// recording take: through the good blocks both hold nearest to position (other positions only).
bool carry_between(const RepairPlan &plan, const std::vector<TakeTimes> &takes, size_t take,
                   size_t other, size_t position, const TapeBlockPlace &there, Carry &carry) {
  constexpr size_t reach = 64; // positions searched for a block both takes hold
  // Only good blocks: a bad copy may have been lined up with another block.
  const auto common = [&](size_t q, const TapeBlockPlace *&a, const TapeBlockPlace *&b) {
    a = good_place_at(plan, takes, q, take);
    b = good_place_at(plan, takes, q, other);
    return a && b;
  };
  const TapeBlockPlace *a1 = nullptr, *b1 = nullptr, *a2 = nullptr, *b2 = nullptr;
  bool before = false, after = false;
  for (size_t d = 1; d <= reach && !before && d <= position; ++d)
    before = common(position - d, a1, b1);
  for (size_t d = 1; d <= reach && !after && position + d < plan.size(); ++d)
    after = common(position + d, a2, b2);
  if (before && after && b2->sync_start > b1->sync_start) {
    carry = {b1->sync_start, a1->sync_start,
             (a2->sync_start - a1->sync_start) / (b2->sync_start - b1->sync_start), 0};
    return true;
  }
  if (!before && !after) return false;
  const TapeBlockPlace *a = before ? a1 : a2, *b = before ? b1 : b2;
  const double other_rate = takes[other].sample_rate;
  carry = {b->sync_start, a->sync_start, takes[take].sample_rate / other_rate,
           std::fabs(there.sync_start - b->sync_start) / other_rate};
  return true;
}

// Another recording's place of the block at position, and how to carry it over into the
// recording take.
bool carried_place(const RepairPlan &plan, const std::vector<TakeTimes> &takes, size_t take,
                   size_t position, const TapeBlockPlace *&there, Carry &carry) {
  for (size_t other = 0; other < takes.size(); ++other) {
    there = other == take ? nullptr : place_at(plan, takes, position, other);
    if (there && carry_between(plan, takes, take, other, position, *there, carry)) return true;
  }
  return false;
}

// Where a good block of the result lies in the recording take, in seconds, with how far off
// that may be: its own place there, or another recording's place carried over.
bool estimated_span(const RepairPlan &plan, const std::vector<TakeTimes> &takes, size_t take,
                    size_t position, double &from, double &to) {
  const double rate = takes[take].sample_rate;
  const TapeBlockPlace *own = place_at(plan, takes, position, take);
  // A bad copy of a block the other takes' sound gave back without this take's lay elsewhere:
  // its reading lost this take's clock there.
  const bool left_out =
      plan.block(position).heard &&
      std::none_of(takes[take].heard.begin(), takes[take].heard.end(),
                   [&](const std::pair<size_t, TapeBlockPlace> &h) { return h.first == position; });
  if (own && !left_out) {
    from = own->leader_start / rate;
    to = own->end / rate;
    // A bad copy may have ended early (a misread length byte): the block lasts as long as it
    // does in the others.
    if (good_place_at(plan, takes, position, take)) return true;
  }
  const TapeBlockPlace *there = nullptr;
  Carry carry;
  if (!carried_place(plan, takes, take, position, there, carry)) return own && !left_out;
  const double slack = 0.05 + 0.02 * carry.apart;
  const double carried_from = carry.map(there->leader_start) / rate - slack,
               carried_to = carry.map(there->end) / rate + slack;
  if (own && !left_out) {
    to = std::max(to, carried_to);
    return true;
  }
  from = carried_from;
  to = carried_to;
  return true;
}

// The stretches of the recording's unread tones that no good block of the result accounts for.
std::vector<std::string> unexplained_tones(const RepairPlan &plan,
                                           const std::vector<TakeTimes> &takes, size_t take) {
  std::vector<std::pair<double, double>> spans;
  for (size_t p = 0; p < plan.size(); ++p) {
    if (plan.block(p).still_bad) continue;
    double from = 0, to = 0;
    if (estimated_span(plan, takes, take, p, from, to)) spans.emplace_back(from, to);
  }
  std::sort(spans.begin(), spans.end());
  std::vector<std::string> lines;
  const double rate = takes[take].sample_rate;
  for (const SoundStretch &s : takes[take].unread) {
    double covered = s.start / rate;
    const double end = s.end / rate;
    // Blocks written back to back leave two leader bytes between them, which a place may or
    // may not count as its own: gaps shorter than any block go with them.
    constexpr double leader_gap = 0.02; // seconds
    for (const auto &span : spans)
      if (span.first <= covered + leader_gap && span.second > covered) covered = span.second;
    if (covered < end)
      lines.push_back("tape tones in " + escape_controls(takes[take].name) + " from " +
                      seconds(s.start / rate) + " to " + seconds(end) +
                      " where no take gave a block");
  }
  return lines;
}

} // namespace

LostReport lost_blocks(const RepairPlan &plan, const std::vector<TakeTimes> &takes) {
  LostReport lost;
  const bool any_timed =
      std::any_of(takes.begin(), takes.end(), [](const TakeTimes &t) { return t.timed(); });
  if (plan.still_bad > 0 && any_timed) {
    FileContext files(plan);
    for (size_t p = 0; p < plan.size(); ++p)
      if (plan.block(p).still_bad) lost.lines.push_back(lost_line(plan, takes, p, files.at(p)));
  }
  for (size_t t = 0; t < takes.size(); ++t)
    if (takes[t].sound() && !takes[t].unread.empty()) {
      const std::vector<std::string> more = unexplained_tones(plan, takes, t);
      lost.lines.insert(lost.lines.end(), more.begin(), more.end());
      lost.tones += more.size();
    }
  return lost;
}

namespace {

// How far the block's sync may lie from where it is looked for, in seconds: from the take's own
// copy, within a cycle or two; carried over from another take, more the further the block both
// hold is (the takes' speeds may differ by a percent or two), but never so far that the sync
// of a neighbour comes into reach.
constexpr double own_slack = 0.003;
constexpr double carried_slack = 0.004;
constexpr double speed_spread = 0.03;
constexpr double widest_slack = 0.25;

// The sound of the take around the block at position, or false when the take cannot tell where
// the block lies.
bool take_sound(const RepairPlan &plan, const std::vector<TakeTimes> &takes, size_t take,
                size_t position, TakeSound &sound) {
  const TakeTimes &t = takes[take];
  const double rate = t.sample_rate;
  double sync = 0, slack = 0, leader = 0;
  if (const TapeBlockPlace *own = place_at(plan, takes, position, take)) {
    sync = own->sync_start;
    slack = own_slack * rate;
    leader = std::max(own->leader_start, sync - lock_reach * rate);
  } else {
    const TapeBlockPlace *there = nullptr;
    Carry carry;
    if (!carried_place(plan, takes, take, position, there, carry)) return false;
    sync = carry.map(there->sync_start);
    slack = std::min(widest_slack, carried_slack + speed_spread * carry.apart) * rate;
    leader = sync - slack - lock_reach * rate;
  }
  sound.sample_rate = t.sample_rate;
  sound.sync_from = sync - slack;
  sound.sync_to = sync + slack;
  sound.place.speed_from = sync - slack - speed_reach * rate;
  sound.place.speed_to = sound.place.leader_to = sync - slack;
  sound.place.leader_from = leader;
  sound.path = t.name;
  sound.channel = t.channel;
  sound.first = std::max<int64_t>(0, static_cast<int64_t>(sound.place.speed_from - rate / 100));
  sound.last = static_cast<int64_t>(sync + slack + longest_block * rate);
  return true;
}

} // namespace

namespace {

// Tape tones a block may lie in between two blocks of a take: at least this long, in seconds.
constexpr double shortest_tones = 0.05;
constexpr double shortest_block = 0.02;   // the sync and a block of no data at the fastest speed
constexpr double two_leader_bytes = 0.03; // at a slow machine's speed, with the tones' own blur
constexpr double tones_blur = 0.05;
constexpr double longest_leader = 1.0; // the 128 bytes after a motor start, and then some

// The sound of the take where the block before position (at the end when position is the size)
// has left tones no block accounts for, up to the next block; false when there are none or the
// take has no block right before them. The sync is looked for first where the tones begin (a
// block written right after the one before has two leader bytes), then, wide, anywhere in them
// (after a long leader).
bool gap_sound(const RepairPlan &plan, const std::vector<TakeTimes> &takes, size_t take,
               size_t position, bool wide, TakeSound &sound) {
  const TakeTimes &t = takes[take];
  const TapeBlockPlace *before = position > 0 ? place_at(plan, takes, position - 1, take) : nullptr;
  if (!before) return false;
  const TapeBlockPlace *after =
      position < plan.size() ? place_at(plan, takes, position, take) : nullptr;
  const double rate = t.sample_rate, from = before->end;
  const double to = after ? after->leader_start : from + longest_block * rate;
  double first = to, last = from; // the tones in [from, to)
  for (const SoundStretch &s : t.unread) {
    const double a = std::max(s.start, from), b = std::min(s.end, to);
    if (b - a < shortest_tones * rate) continue;
    first = std::min(first, a);
    last = std::max(last, b);
  }
  if (last <= first) return false;
  sound.sample_rate = t.sample_rate;
  // Where the tones begin is known to the tone watch's window; the sync of a block written at
  // once after the one before may lie right at the start of the gap.
  sound.sync_from = wide ? first : std::max(from, first - tones_blur * rate);
  sound.sync_to = std::min(last - shortest_block * rate,
                           first + (wide ? longest_leader : two_leader_bytes) * rate);
  if (sound.sync_to < sound.sync_from) return false;
  sound.place.speed_from = sound.place.leader_from = from - speed_reach * rate;
  sound.place.speed_to = sound.place.leader_to = sound.sync_to;
  sound.path = t.name;
  sound.channel = t.channel;
  sound.first = std::max<int64_t>(0, static_cast<int64_t>(sound.place.speed_from - rate / 100));
  sound.last = static_cast<int64_t>(sound.sync_to + longest_block * rate);
  return true;
}

// Whether a good block near position (the one at position itself not counted, unless inserting
// there) holds what block does: the takes' sound read again at a place lined up wrongly gives a
// block the result already has (where many blocks are lost around it, a good copy in one take
// may be lined up several places away from where another take's bad copy was), and a tape
// seldom holds the same block twice that close (where it does, the copy is left unread, which
// is said, rather than risk a doubled one).
bool repeats_nearby(const RepairPlan &plan, size_t position, bool inserting,
                    const BlockMerge &block) {
  constexpr size_t near = 16;
  const size_t from = position >= near ? position - near : 0;
  for (size_t q = from; q <= position + near && q < plan.size(); ++q) {
    if ((q == position && !inserting) || plan.block(q).still_bad) continue;
    CasBlock b;
    plan.read(q, b);
    if (b.type == block.type && b.length == block.length &&
        std::equal(b.data.begin(), b.data.begin() + b.length, block.bytes.begin()))
      return true;
  }
  return false;
}

// Whether the block heard lies, in any take used, where the block at position lies.
bool same_place(const RepairPlan &plan, const std::vector<TakeTimes> &takes, size_t position,
                const HeardBlock &heard, const std::vector<size_t> &used) {
  for (size_t i = 0; i < used.size(); ++i) {
    double from = 0, to = 0;
    const double sync = heard.places[i].sync_start / takes[used[i]].sample_rate;
    if (estimated_span(plan, takes, used[i], position, from, to) && sync >= from && sync <= to)
      return true;
  }
  return false;
}

// Whether the block heard lies, in every take used, after the good blocks that take holds before
// position and before those it holds from position after (from position on when inserted
// there): a block the alignment put in the wrong place, read again, would be a real block of
// the tape, but twice in the result.
bool in_order(const RepairPlan &plan, const std::vector<TakeTimes> &takes, size_t position,
              bool inserted, const HeardBlock &heard, const std::vector<size_t> &used) {
  constexpr size_t reach = 64;
  for (size_t i = 0; i < used.size(); ++i) {
    const RereadBlock &at = heard.places[i];
    for (size_t d = 1; d <= reach && d <= position; ++d)
      if (const TapeBlockPlace *b = good_place_at(plan, takes, position - d, used[i])) {
        if (b->end > at.sync_start) return false;
        break;
      }
    for (size_t q = inserted ? position : position + 1; q < plan.size() && q <= position + reach;
         ++q)
      if (const TapeBlockPlace *a = good_place_at(plan, takes, q, used[i])) {
        if (a->sync_start < at.end) return false;
        break;
      }
  }
  return true;
}

TapeBlockPlace place_of(const RereadBlock &b) {
  TapeBlockPlace p;
  p.leader_start = p.leader_heard = b.leader_start;
  p.sync_start = b.sync_start;
  p.end = b.end;
  p.leader_bytes = b.leader_bytes;
  p.leader_followed = p.sure = true;
  p.weakest = b.weakest;
  return p;
}

// The takes' sounds read together; false when no block comes out. from gives each sound's take.
bool heard_in(const std::vector<TakeSound> &sounds, const std::vector<size_t> &from,
              HeardBlock &heard, BlockMerge &block, std::vector<size_t> &used) {
  if (sounds.size() < 2 || !read_together(sounds, heard)) return false;
  const std::vector<uint8_t> &bytes = heard.block.bytes;
  block.type = bytes[0];
  block.length = bytes[1];
  std::copy(bytes.begin() + 2, bytes.end(), block.bytes.begin());
  used.clear();
  for (size_t u : heard.used)
    used.push_back(from[u]);
  return true;
}

} // namespace

size_t hear_together(RepairPlan &plan, std::vector<TakeTimes> &takes) {
  size_t heard_blocks = 0;
  const auto note = [&](size_t position, const HeardBlock &heard, const std::vector<size_t> &used) {
    for (size_t i = 0; i < used.size(); ++i)
      takes[used[i]].heard.emplace_back(position, place_of(heard.places[i]));
    ++heard_blocks;
  };
  // Blocks every take holds bad, or some bad and the others not at all.
  for (size_t p = 0; p < plan.size() && plan.still_bad > 0; ++p) {
    if (!plan.block(p).still_bad) continue;
    std::vector<TakeSound> sounds;
    std::vector<size_t> from;
    for (size_t t = 0; t < takes.size(); ++t) {
      TakeSound sound;
      if (!takes[t].timed() || !take_sound(plan, takes, t, p, sound)) continue;
      sounds.push_back(std::move(sound));
      from.push_back(t);
    }
    HeardBlock heard;
    BlockMerge block;
    std::vector<size_t> used;
    if (!heard_in(sounds, from, heard, block, used) ||
        !in_order(plan, takes, p, false, heard, used))
      continue;
    // What the copies there were may be a neighbour read through damage, and what the sound gives
    // that neighbour again: then they are a repeat of it.
    if (repeats_nearby(plan, p, false, block)) {
      plan.drop_repeat(p);
      for (TakeTimes &t : takes)
        for (auto &h : t.heard)
          h.first -= h.first > p ? 1 : 0;
      --p;
      continue;
    }
    plan.add_heard(p, block, used);
    note(p, heard, used);
  }
  // Blocks no take holds at all: tones left over in several takes between the same two blocks.
  // One found there is a block before the next, and the tones after it are looked at again.
  for (size_t p = 1; p <= plan.size(); ++p) {
    HeardBlock heard;
    BlockMerge block;
    std::vector<size_t> used;
    // Where it lies where a take holds a bad block the takes could not read together, it is
    // that block after all; otherwise a block of its own before the one at p.
    bool same = false, found = false;
    for (const bool wide : {false, true}) {
      std::vector<TakeSound> sounds;
      std::vector<size_t> from;
      for (size_t t = 0; t < takes.size(); ++t) {
        TakeSound sound;
        if (!takes[t].timed() || !gap_sound(plan, takes, t, p, wide, sound)) continue;
        sounds.push_back(std::move(sound));
        from.push_back(t);
      }
      if (!heard_in(sounds, from, heard, block, used)) continue;
      same = p < plan.size() && plan.block(p).still_bad && same_place(plan, takes, p, heard, used);
      found =
          in_order(plan, takes, p, !same, heard, used) && !repeats_nearby(plan, p, !same, block);
      if (found) break;
    }
    if (!found) continue;
    if (same) {
      plan.add_heard(p, block, used);
      note(p, heard, used);
      continue;
    }
    plan.insert_heard(p, block, used, heard.block.leader_bytes);
    for (TakeTimes &t : takes)
      for (auto &h : t.heard)
        h.first += h.first >= p ? 1 : 0;
    note(p, heard, used);
  }
  return heard_blocks;
}

namespace {

// Two places of a tape in one take this close are one place, give or take how sure they are.
constexpr double near_seconds = 0.1;

// Where a block starts in a take, in samples, how unsure that is and how long the block lasts
// there.
struct Start {
  double at = 0, unsure = 0, length = 0;
};

// Another take's place there carried over with carry into a take at rate: carried from one
// side only, the takes' speeds may differ by a few percent, and the place is only as sure as
// that.
Start carried_start(const TapeBlockPlace &there, const Carry &carry, double rate) {
  return {carry.map(there.sync_start), carry.apart * speed_spread * rate,
          (there.end - there.sync_start) * carry.ratio};
}

// Whether the good blocks at positions first and second lie at the same place of the tape in
// some recording: one holds the first there, and the other's place of the second, carried over
// into it, falls on it (within 0.1 s and the carry's doubt, a doubt under a quarter of the
// block: takes at speeds a percent apart drift that far over seconds carried from one side). A
// recording that holds both, apart, says they are two.
bool same_time(const RepairPlan &plan, const std::vector<TakeTimes> &takes, size_t first,
               size_t second) {
  bool same = false;
  for (size_t t = 0; t < takes.size(); ++t) {
    const TapeBlockPlace *a = good_place_at(plan, takes, first, t);
    if (!a) continue;
    if (good_place_at(plan, takes, second, t)) return false;
    const TapeBlockPlace *there = nullptr;
    Carry carry;
    if (!carried_place(plan, takes, t, second, there, carry)) continue;
    const double rate = takes[t].sample_rate;
    const Start b = carried_start(*there, carry, rate);
    if (b.unsure <= b.length / 4 &&
        std::fabs(b.at - a->sync_start) < near_seconds * rate + b.unsure)
      same = true;
  }
  return same;
}

// Where the block at position starts in the recording take: its own place there (its copy, or
// where the takes' sound read together found it), else another recording's carried over. False
// when neither.
bool start_in(const RepairPlan &plan, const std::vector<TakeTimes> &takes, size_t take,
              size_t position, Start &start) {
  if (const TapeBlockPlace *own = place_at(plan, takes, position, take)) {
    start = {own->sync_start, 0, own->end - own->sync_start};
    return true;
  }
  const TapeBlockPlace *there = nullptr;
  Carry carry;
  if (!carried_place(plan, takes, take, position, there, carry)) return false;
  start = carried_start(*there, carry, takes[take].sample_rate);
  return true;
}

// Whether the position bad, where every copy is bad, holds only readings of the good block at
// good: every recording with a copy at bad holds no copy at good, and its copy starts where the
// good block starts in it, within a quarter of the block's length. A slip can leave a copy too
// unlike the block, its type and length too, for the alignment to pair them; the tape's time
// cannot hold two blocks.
bool bad_reading_of(const RepairPlan &plan, const std::vector<TakeTimes> &takes, size_t bad,
                    size_t good) {
  bool any = false;
  for (size_t t = 0; t < takes.size(); ++t) {
    if (plan.positions.at(bad, t) == no_block) continue;
    const TapeBlockPlace *own = place_at(plan, takes, bad, t);
    Start g;
    if (plan.positions.at(good, t) != no_block || !own || !start_in(plan, takes, t, good, g))
      return false;
    // No use when the carry is less sure than the quarter.
    const double quarter = g.length / 4;
    if (g.unsure > quarter || std::fabs(g.at - own->sync_start) >
                                  std::min(near_seconds * takes[t].sample_rate, quarter) + g.unsure)
      return false;
    any = true;
  }
  return any;
}

} // namespace

size_t drop_doubled(RepairPlan &plan, std::vector<TakeTimes> &takes) {
  if (std::none_of(takes.begin(), takes.end(), [](const TakeTimes &t) { return t.timed(); }))
    return 0;
  constexpr size_t reach = 16; // positions apart
  size_t dropped = 0;
  CasBlock a, b;
  const auto drop = [&](size_t q) {
    plan.drop_repeat(q);
    for (TakeTimes &t : takes)
      for (auto &h : t.heard)
        h.first -= h.first > q ? 1 : 0;
    ++dropped;
  };
  // A bad reading lined up near the block it was read from, in a position of its own (where
  // the blocks around it are lost, the alignment may put it on the wrong side of a few).
  constexpr size_t near_reach = 4;
  for (size_t q = 0; q < plan.size(); ++q) {
    if (!plan.block(q).still_bad) continue;
    const size_t last = std::min(plan.size() - 1, q + near_reach);
    for (size_t p = q > near_reach ? q - near_reach : 0; p <= last; ++p)
      if (p != q && !plan.block(p).still_bad && bad_reading_of(plan, takes, q, p)) {
        drop(q--);
        break;
      }
  }
  for (size_t q = 1; q < plan.size(); ++q) {
    if (plan.block(q).still_bad) continue;
    plan.read(q, b);
    for (size_t p = q > reach ? q - reach : 0; p < q; ++p) {
      if (plan.block(p).still_bad) continue;
      plan.read(p, a);
      if (!same_content(a, b) || !same_time(plan, takes, p, q)) continue;
      drop(q--);
      break;
    }
  }
  return dropped;
}

size_t order_by_time(RepairPlan &plan, const std::vector<TakeTimes> &takes) {
  if (std::none_of(takes.begin(), takes.end(), [](const TakeTimes &t) { return t.timed(); }))
    return 0;
  constexpr size_t passes = 16; // so a block lined up that many places off comes back
  size_t moved = 0;
  for (size_t pass = 0; pass < passes; ++pass) {
    bool any = false;
    for (size_t p = 0; p + 1 < plan.size(); ++p) {
      const size_t q = p + 1;
      // Blocks merged or read together are kept where they are (their bytes are held by place).
      if (plan.merged.has(p) || plan.merged.has(q) || plan.heard.has(p) || plan.heard.has(q))
        continue;
      size_t before = 0, after = 0; // recordings that put p before q, and after it
      for (size_t t = 0; t < takes.size(); ++t) {
        if (!takes[t].timed() || (!place_at(plan, takes, p, t) && !place_at(plan, takes, q, t)))
          continue;
        Start a, b;
        if (!start_in(plan, takes, t, p, a) || !start_in(plan, takes, t, q, b)) continue;
        if (b.at + near_seconds * takes[t].sample_rate + a.unsure + b.unsure < a.at)
          ++after;
        else if (a.at < b.at)
          ++before;
      }
      if (after == 0 || before > 0) continue;
      plan.positions.move_position(q, p);
      ++moved;
      any = true;
    }
    if (!any) break;
  }
  return moved;
}

size_t part_by_time(RepairPlan &plan, const std::vector<TakeTimes> &takes) {
  if (std::none_of(takes.begin(), takes.end(), [](const TakeTimes &t) { return t.timed(); }))
    return 0;
  size_t parted = 0;
  std::vector<uint32_t> roles(takes.size());
  for (size_t p = 0; p < plan.size(); ++p) {
    const RepairedBlock c = plan.block(p, roles.data());
    // Only where a take's good block lost the vote to another version (a conflict).
    if (c.still_bad || c.merged || c.heard ||
        std::none_of(roles.begin(), roles.end(), [](uint32_t r) { return r >= outvoted_role; }))
      continue;
    const TapeBlockPlace *there = good_place_at(plan, takes, p, c.recording);
    if (!there) continue;
    for (size_t t = 0; t < takes.size(); ++t) {
      const TapeBlockPlace *mine = good_place_at(plan, takes, p, t);
      Carry carry;
      if (roles[t] < outvoted_role || !mine ||
          !carry_between(plan, takes, t, c.recording, p, *there, carry))
        continue;
      // Where the chosen block lies in this take, and how sure that is.
      const double rate = takes[t].sample_rate;
      const Start chosen = carried_start(*there, carry, rate);
      if (std::fabs(chosen.at - mine->sync_start) <= near_seconds * rate + chosen.unsure) continue;
      const bool before = mine->sync_start < chosen.at;
      plan.part(p, t, before);
      ++parted;
      // The chosen block moved one on when this one went before it.
      if (before) ++p;
    }
  }
  return parted;
}

RepairPlan repair_takes(const std::vector<const PackedBlocks *> &blocks,
                        std::vector<TakeTimes> &takes) {
  RepairPlan plan = plan_repair(blocks);
  // Good blocks that differ, lined up together where the content alone could not tell them
  // apart, are two blocks where the recordings' times put them apart.
  part_by_time(plan, takes);
  // In the order of the takes' times first: a bad copy then lies beside the block it is a
  // reading of, and a doubled block beside its double.
  order_by_time(plan, takes);
  if (drop_doubled(plan, takes) > 0) order_by_time(plan, takes);
  // Where no copy gives a block back, the takes' sound read together may; a bad copy lined up
  // apart from a block only read so may then be seen to be its reading.
  if (hear_together(plan, takes) > 0) drop_doubled(plan, takes);
  return plan;
}
