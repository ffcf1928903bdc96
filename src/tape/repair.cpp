#include "repair.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "block_text.h"

namespace {

using Blocks = PackedBlocks;
using Sources = std::vector<const Blocks *>;

constexpr uint32_t none = Alignment::none;

// The most copies times positions of a run weighed one by one.
constexpr size_t max_place_cells = size_t{1} << 20;

struct Version {
  BlockView block;
  uint32_t first; // the first recording holding it
  uint32_t votes;
};

// Room for choose, kept from call to call: it runs for every position, several times.
struct ChoiceRoom {
  std::vector<Version> versions; // good contents in order of first appearance
  std::vector<uint32_t> version_of;
  std::vector<uint32_t> present;
};

// The block chosen at position k; where roles is given, it receives each recording's part in
// the choice.
RepairedBlock choose(const Alignment &a, size_t k, const Sources &recs, uint32_t *roles = nullptr) {
  thread_local ChoiceRoom room;
  std::vector<Version> &versions = room.versions;
  std::vector<uint32_t> &version_of = room.version_of;
  std::vector<uint32_t> &present = room.present;
  versions.clear();
  present.clear();
  version_of.assign(recs.size(), none);
  RepairedBlock c;
  auto set = [roles](size_t r, uint32_t role) {
    if (roles) roles[r] = role;
  };
  for (size_t r = 0; r < recs.size(); ++r) {
    const size_t index = a.at(k, r);
    if (index == no_block) {
      set(r, missing_role);
      continue;
    }
    present.push_back(static_cast<uint32_t>(r));
    const BlockView b = recs[r]->view(index);
    if (!cas_block_good(b)) {
      set(r, bad_role);
      continue;
    }
    set(r, agreed_role);
    size_t v = 0;
    while (v < versions.size() && !same_content(versions[v].block, b))
      ++v;
    if (v == versions.size())
      versions.push_back({b, static_cast<uint32_t>(r), 1});
    else
      ++versions[v].votes;
    version_of[r] = static_cast<uint32_t>(v);
  }

  if (present.empty()) {
    // A block no recording holds, given back otherwise (the takes' sound read together).
    c.still_bad = true;
    c.source_index = no_block;
    return c;
  }
  if (!versions.empty()) {
    // The most votes win; a tie goes to the version the earliest recording holds.
    size_t win = 0;
    for (size_t v = 1; v < versions.size(); ++v)
      if (versions[v].votes > versions[win].votes) win = v;
    c.recording = versions[win].first;
    if (versions.size() > 1) {
      for (size_t v = 0; v < versions.size(); ++v)
        if (v != win && versions[v].votes == versions[win].votes) c.undecided = true;
      for (size_t r = 0; r < recs.size(); ++r) {
        if (version_of[r] == none) continue;
        set(r,
            version_of[r] == win ? majority_role : outvoted_role + versions[version_of[r]].first);
      }
    }
  } else {
    // Only damaged copies: keep the one most like the others, as the least damaged guess.
    c.still_bad = true;
    double best = -1;
    for (size_t r : present) {
      double sum = 0;
      for (size_t o : present)
        if (o != r) sum += block_similarity(recs[r]->view(a.at(k, r)), recs[o]->view(a.at(k, o)));
      if (sum > best) best = sum, c.recording = r;
    }
  }
  c.source_index = a.at(k, c.recording);
  c.type = recs[c.recording]->view(c.source_index).type;
  return c;
}

// "1, 3": recordings as numbered on the command line.
std::string numbers(const std::vector<size_t> &recs) {
  std::string text;
  for (size_t r : recs)
    text += (text.empty() ? "" : ", ") + std::to_string(r + 1);
  return text;
}

// Recordings disagree on how many times a block repeats when one of them lost or doubled a
// copy, and the alignment of a run of identical blocks is arbitrary within the run, so the
// copies are counted over the whole run. Where one count is the most common, the run is
// rebuilt with that many positions, and each recording's copies are placed on them. Returns false
// and leaves the run alone when no count is the most common; a drop comes with its place in the
// run. Places a recording's copies of a run's block in order on the run's positions, one copy to a
// position, as many as fit: which of its copies a recording that lost or doubled one holds is
// unknown, and the copies are alike, so its good copies go where no good copy is yet (then copies
// stay where the alignment put them, and where more recordings agree). Returns each copy's
// position, no_block for a copy left over.
template <typename Copy, typename IsGood>
std::vector<size_t> place_copies(const std::vector<Copy> &copies, const std::vector<bool> &has_good,
                                 IsGood is_good) {
  const size_t c = copies.size(), t = has_good.size();
  std::vector<size_t> where(c, no_block);
  if ((c + 1) * (t + 1) > max_place_cells) {
    // A run this long is not weighed copy by copy: the copies fill the positions in order.
    for (size_t i = 0; i < std::min(c, t); ++i)
      where[i] = i;
    return where;
  }
  const double none = -1e9;
  auto gain = [&](size_t i, size_t k) {
    return (is_good(copies[i]) && !has_good[k] ? 1.0 : 0.0) +
           1e-3 * static_cast<double>(copies[i].support) + 1e-4 * (copies[i].place == k);
  };
  // best[i][k]: the first i copies on the first k positions, all of the shorter side placed.
  std::vector<double> best((c + 1) * (t + 1), none);
  auto at = [&](size_t i, size_t k) -> double & { return best[i * (t + 1) + k]; };
  for (size_t i = 0; i <= c; ++i)
    for (size_t k = 0; k <= t; ++k) {
      if (i == 0 && k == 0) {
        at(i, k) = 0;
        continue;
      }
      double v = none;
      if (i > 0 && k > 0 && at(i - 1, k - 1) > none) v = at(i - 1, k - 1) + gain(i - 1, k - 1);
      if (c > t && i > 0) v = std::max(v, at(i - 1, k)); // a copy left over
      if (c < t && k > 0) v = std::max(v, at(i, k - 1)); // a position this one lacks
      at(i, k) = v;
    }
  for (size_t i = c, k = t; i > 0 && k > 0;) {
    if (at(i - 1, k - 1) > none && at(i, k) == at(i - 1, k - 1) + gain(i - 1, k - 1)) {
      where[--i] = --k;
    } else if (c > t && at(i, k) == at(i - 1, k)) {
      --i;
    } else {
      --k;
    }
  }
  return where;
}

// A copy of a run's block in one recording: its index there, its place in the run and how
// many recordings have a block at that place.
struct Copy { // a run holds fewer positions than the file has bytes
  uint32_t index, place, support;
};

// Settles the run at positions [s, e) in place, recording by recording, and returns how many
// positions it now takes from s (the rest hold no block); no_block when no count of copies is
// the most common and the run is left alone. Each dropped copy comes with its place in the run.
size_t settle_run(Alignment &a, size_t s, size_t e, const Sources &recs,
                  std::vector<std::pair<size_t, DroppedRepeat>> &dropped) {
  const size_t n = recs.size();
  std::vector<size_t> held(n, 0);
  for (size_t r = 0; r < n; ++r)
    for (size_t k = s; k < e; ++k)
      held[r] += a.column(r)[k] != none;
  // Recordings by how many copies they hold, fewest copies first: a count per recording, not
  // a tally per position of a run that may be millions long.
  std::map<size_t, size_t> votes;
  for (size_t c : held)
    ++votes[c];
  const auto most = std::max_element(
      votes.begin(), votes.end(), [](const auto &x, const auto &y) { return x.second < y.second; });
  for (const auto &[copies_held, recordings] : votes)
    if (copies_held != most->first && recordings == most->second) return no_block;
  // A run has a good block in some recording, so the tape holds it at least once.
  const size_t count = std::max<size_t>(1, most->first);

  // The copies weighed one by one are listed before any column changes: the weighing counts
  // the recordings that had a block at each copy's place.
  auto weighed = [&](size_t r) {
    return held[r] != count && (held[r] + 1) * (count + 1) <= max_place_cells;
  };
  std::vector<std::vector<Copy>> copies(n);
  for (size_t r = 0; r < n; ++r) {
    if (!weighed(r)) continue;
    copies[r].reserve(held[r]);
    for (size_t k = s; k < e; ++k)
      if (a.column(r)[k] != none)
        copies[r].push_back(
            {a.column(r)[k], static_cast<uint32_t>(k - s), static_cast<uint32_t>(a.support(k))});
  }

  std::vector<bool> has_good(count, false);
  auto take = [&](size_t r, uint32_t index, size_t k) {
    a.column(r)[s + k] = index;
    has_good[k] = has_good[k] || cas_block_good(recs[r]->view(index));
  };
  // The recording's copies in order on the first positions, as many as fit, the rest dropped.
  // Each copy moves no later than it was, so the column is rewritten as it is read.
  auto in_order = [&](size_t r) {
    Alignment::Column &column = a.column(r);
    size_t i = 0;
    for (size_t k = s; k < e; ++k) {
      const uint32_t index = column[k];
      if (index == none) continue;
      if (i < count)
        take(r, index, i);
      else
        dropped.emplace_back(std::min(k - s, count), DroppedRepeat{r, index, 0});
      ++i;
    }
    std::fill(column.begin() + static_cast<std::ptrdiff_t>(s + std::min(i, count)),
              column.begin() + static_cast<std::ptrdiff_t>(e), none);
  };
  for (size_t r = 0; r < n; ++r)
    if (held[r] == count) in_order(r);
  for (size_t r = 0; r < n; ++r) {
    if (held[r] == count) continue;
    if (!weighed(r)) {
      // A run this long is not weighed copy by copy: the copies fill the positions in order.
      in_order(r);
      continue;
    }
    const std::vector<Copy> &c = copies[r];
    const std::vector<size_t> where = place_copies(
        c, has_good, [&](const Copy &copy) { return cas_block_good(recs[r]->view(copy.index)); });
    Alignment::Column &column = a.column(r);
    std::fill(column.begin() + static_cast<std::ptrdiff_t>(s),
              column.begin() + static_cast<std::ptrdiff_t>(e), none);
    for (size_t i = 0; i < c.size(); ++i) {
      if (where[i] != no_block)
        take(r, c[i].index, where[i]);
      else
        dropped.emplace_back(std::min<size_t>(c[i].place, count), DroppedRepeat{r, c[i].index, 0});
    }
  }
  return count;
}

// Every block at position k is damaged and plainly a copy of content. Likeness alone is not
// enough: two different name blocks share most of their bytes.
bool damaged_copies(const Alignment &a, size_t k, const Sources &recs, const BlockView &content) {
  for (size_t r = 0; r < recs.size(); ++r)
    if (a.at(k, r) != no_block && !plain_copy(recs[r]->view(a.at(k, r)), content)) return false;
  return true;
}

// The recording whose good block is chosen at each position, or none: a byte a position while
// there are fewer recordings than a byte holds beside its mark of none.
class GoodChoices {
public:
  GoodChoices(size_t positions, size_t recordings) : narrow_(recordings < narrow_none) {
    if (narrow_)
      bytes_.assign(positions, narrow_none);
    else
      words_.assign(positions, none);
  }
  uint32_t operator[](size_t k) const {
    if (!narrow_) return words_[k];
    return bytes_[k] == narrow_none ? none : bytes_[k];
  }
  void set(size_t k, size_t recording) {
    if (narrow_)
      bytes_[k] = static_cast<uint8_t>(recording);
    else
      words_[k] = static_cast<uint32_t>(recording);
  }
  // As Alignment::move_position.
  void move(size_t from, size_t to) {
    if (narrow_)
      move_element(bytes_, from, to);
    else
      move_element(words_, from, to);
  }

private:
  static constexpr uint8_t narrow_none = 0xFF;

  bool narrow_;
  std::vector<uint8_t> bytes_;
  std::vector<uint32_t> words_;
};

// Settles the positions in place, each run of one good content (with the damaged copies of it
// at its ends or between) by counting where it can be; settled marks the positions counted and
// left_over holds the copies dropped, each with the index of the position it preceded.
void settle_runs(Alignment &a, const Sources &recs, std::vector<bool> &settled,
                 std::vector<std::pair<size_t, DroppedRepeat>> &left_over) {
  const size_t total = a.size();
  GoodChoices good(total, recs.size());
  for (size_t k = 0; k < total; ++k) {
    const RepairedBlock c = choose(a, k, recs);
    if (!c.still_bad) good.set(k, c.recording);
  }
  auto good_at = [&](size_t k) { return recs[good[k]]->view(a.at(k, good[k])); };
  auto belongs = [&](size_t k, const BlockView &content) {
    return good[k] != none ? same_content(good_at(k), content)
                           : damaged_copies(a, k, recs, content);
  };
  // Whether no recording has a block both at k and in [from, to).
  auto apart = [&](size_t k, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
      for (size_t r = 0; r < recs.size(); ++r)
        if (a.at(i, r) != no_block && a.at(k, r) != no_block) return false;
    return true;
  };
  auto move = [&](size_t from, size_t to) {
    a.move_position(from, to);
    good.move(from, to);
  };
  // Positions that no recording has a block in both of may change places: nothing tells their
  // order. A copy that the alignment put a place or two away from its twin, beyond a block
  // another recording lost (a second read beside a lost block), is brought beside it.
  constexpr size_t reach = 3;
  for (size_t k = 0; k + 2 < total; ++k) {
    if (good[k] == none || belongs(k + 1, good_at(k))) continue;
    const BlockView content = good_at(k);
    for (size_t j = k + 2; j < total && j <= k + reach; ++j) {
      if (!belongs(j, content)) continue;
      if (apart(j, k + 1, j)) {
        move(j, k + 1);
      } else if ((k == 0 || !belongs(k - 1, content)) && apart(k, k + 1, j)) {
        move(k, j - 1);
      }
      break;
    }
  }
  // The positions kept are gathered at the front; w is where the next one goes, never after
  // the one being read.
  size_t w = 0;
  auto emit = [&](size_t from, size_t to, bool counted) {
    for (size_t k = from; k < to; ++k) {
      a.copy_position(k, w++);
      settled.push_back(counted);
    }
  };
  for (size_t k = 0; k < total;) {
    size_t first = k;
    while (first < total && good[first] == none)
      ++first;
    if (first == total) {
      emit(k, first, false);
      break;
    }
    const BlockView content = good_at(first);
    size_t start = first, end = first + 1;
    while (start > k && belongs(start - 1, content))
      --start;
    while (end < total && belongs(end, content))
      ++end;
    emit(k, start, false);
    std::vector<std::pair<size_t, DroppedRepeat>> extra;
    const size_t count = end - start > 1 ? settle_run(a, start, end, recs, extra) : no_block;
    std::stable_sort(extra.begin(), extra.end(),
                     [](const auto &x, const auto &y) { return x.first < y.first; });
    for (const auto &[place, d] : extra)
      left_over.emplace_back(w + place, d);
    emit(start, count != no_block ? start + count : end, count != no_block);
    k = end;
  }
  a.resize(w);
}

} // namespace

RepairedBlock RepairPlan::block(size_t index, uint32_t *roles) const {
  RepairedBlock c = choose(positions, index, sources, roles);
  if (c.still_bad && merged.has(index)) {
    c.still_bad = false;
    c.merged = true;
  }
  if (c.still_bad && heard.has(index)) {
    c.still_bad = false;
    c.heard = true;
    CasBlock b;
    heard.read(index, b);
    c.type = b.type; // the copies' type may be misread
  }
  return c;
}

void RepairPlan::read(size_t index, CasBlock &block) const {
  const RepairedBlock c = choose(positions, index, sources);
  if (c.source_index == no_block) {
    block = CasBlock();
    const auto from = std::lower_bound(heard_from.begin(), heard_from.end(), index,
                                       [](const HeardFrom &h, size_t i) { return h.index < i; });
    if (from != heard_from.end() && from->index == index) block.leader_count = from->leader;
  } else {
    sources[c.recording]->read(c.source_index, block);
  }
  if (c.still_bad && !merged.read(index, block)) heard.read(index, block);
}

namespace {

void note_heard(std::vector<RepairPlan::HeardFrom> &notes, RepairPlan::HeardFrom note) {
  const auto at =
      std::lower_bound(notes.begin(), notes.end(), note.index,
                       [](const RepairPlan::HeardFrom &h, size_t i) { return h.index < i; });
  notes.insert(at, std::move(note));
}

} // namespace

void RepairPlan::add_heard(size_t index, const BlockMerge &block, const std::vector<size_t> &used) {
  if (!choose(positions, index, sources).still_bad || merged.has(index) || heard.has(index)) return;
  heard.add(index, block);
  note_heard(heard_from, {index, used, 0});
  --still_bad;
}

void RepairPlan::open_position(size_t index) {
  positions.resize(size() + 1);
  positions.move_position(size() - 1, index);
  merged.make_room(index);
  heard.make_room(index);
  for (HeardFrom &h : heard_from)
    h.index += h.index >= index ? 1 : 0;
  for (DroppedRepeat &d : dropped)
    d.before += d.before >= index ? 1 : 0;
}

void RepairPlan::insert_heard(size_t index, const BlockMerge &block,
                              const std::vector<size_t> &used, uint32_t leader) {
  index = std::min(index, size());
  open_position(index);
  heard.add(index, block);
  note_heard(heard_from, {index, used, leader});
}

void RepairPlan::drop_repeat(size_t index) {
  if (index >= size()) return;
  still_bad -= block(index).still_bad ? 1 : 0;
  merged.close_up(index);
  heard.close_up(index);
  heard_from.erase(std::remove_if(heard_from.begin(), heard_from.end(),
                                  [&](const HeardFrom &h) { return h.index == index; }),
                   heard_from.end());
  for (HeardFrom &h : heard_from)
    h.index -= h.index > index ? 1 : 0;
  for (DroppedRepeat &d : dropped)
    d.before -= d.before > index ? 1 : 0;
  // Said where the block was, after any already said there.
  auto at = std::upper_bound(dropped.begin(), dropped.end(), index,
                             [](size_t i, const DroppedRepeat &d) { return i < d.before; });
  for (size_t r = 0; r < sources.size(); ++r)
    if (positions.at(index, r) != no_block)
      at = dropped.insert(at, {r, positions.at(index, r), index}) + 1;
  positions.move_position(index, size() - 1);
  positions.resize(size() - 1);
}

void RepairPlan::part(size_t index, size_t recording, bool before) {
  if (index >= size() || positions.at(index, recording) == no_block ||
      positions.support(index) < 2 || merged.has(index) || heard.has(index))
    return;
  const RepairedBlock was = block(index);
  still_bad -= was.still_bad ? 1 : 0;
  undecided -= was.undecided ? 1 : 0;
  const size_t at = before ? index : index + 1, rest = before ? index + 1 : index;
  open_position(at);
  Alignment::Column &column = positions.column(recording);
  column[at] = column[rest];
  column[rest] = Alignment::none;
  for (const size_t i : {at, rest}) {
    const RepairedBlock now = block(i);
    still_bad += now.still_bad ? 1 : 0;
    undecided += now.undecided ? 1 : 0;
  }
}

BlockMerge RepairPlan::merge(size_t index, std::vector<size_t> *used) const {
  std::vector<BlockView> copies;
  std::vector<size_t> recordings;
  for (size_t r = 0; r < sources.size(); ++r) {
    if (positions.at(index, r) == no_block) continue;
    copies.push_back(sources[r]->view(positions.at(index, r)));
    recordings.push_back(r);
  }
  BlockMerge m = merge_block_copies(copies);
  if (used) {
    used->clear();
    for (size_t c : m.used)
      used->push_back(recordings[c]);
  }
  return m;
}

RepairPlan plan_repair(const std::vector<const PackedBlocks *> &recordings) {
  RepairPlan result;
  result.sources = recordings;
  const size_t n = recordings.size();
  Alignment &a = result.positions;
  a = align_blocks(recordings);
  std::vector<bool> settled;
  std::vector<std::pair<size_t, DroppedRepeat>> left_over;
  settle_runs(a, recordings, settled, left_over);

  // The blocks kept are gathered at the front of the positions: w of them so far.
  size_t w = 0;
  RepairedBlock last; // the choice at w - 1
  bool last_settled = false;
  auto drop = [&](size_t k) {
    for (size_t r = 0; r < n; ++r)
      if (a.at(k, r) != no_block) result.dropped.push_back({r, a.at(k, r), w});
  };
  auto same_as_last = [&](const RepairedBlock &c) {
    return same_content(recordings[last.recording]->view(last.source_index),
                        recordings[c.recording]->view(c.source_index));
  };
  size_t next_left_over = 0;
  for (size_t k = 0; k < a.size(); ++k) {
    for (; next_left_over < left_over.size() && left_over[next_left_over].first == k;
         ++next_left_over) {
      left_over[next_left_over].second.before = w;
      result.dropped.push_back(left_over[next_left_over].second);
    }
    const RepairedBlock c = choose(a, k, recordings);
    // Two neighbours with the same content, one of them in no more than half of the
    // recordings: a doubled read. Where most recordings have both, the tape has both.
    if (w > 0 && !(settled[k] && last_settled) && same_as_last(c) &&
        std::min(a.support(k), a.support(w - 1)) * 2 <= n) {
      if (a.support(k) <= a.support(w - 1)) {
        drop(k);
        continue;
      }
      // The earlier copy is the weaker one.
      result.still_bad -= last.still_bad;
      result.undecided -= last.undecided;
      --w;
      drop(w);
    }
    result.still_bad += c.still_bad;
    result.undecided += c.undecided;
    a.copy_position(k, w++);
    last = c;
    last_settled = settled[k];
  }
  for (; next_left_over < left_over.size(); ++next_left_over) {
    left_over[next_left_over].second.before = w;
    result.dropped.push_back(left_over[next_left_over].second);
  }
  a.resize(w);
  // Where no recording has the block good, the copies may still give it back between them.
  if (result.still_bad > 0) {
    for (size_t k = 0; k < a.size(); ++k) {
      if (!choose(a, k, recordings).still_bad) continue;
      const BlockMerge m = result.merge(k);
      if (!m.merged) continue;
      result.merged.add(k, m);
      --result.still_bad;
    }
  }
  return result;
}

RepairResult repair_recordings(const std::vector<const std::vector<CasBlock> *> &recordings) {
  RepairResult result;
  result.recordings = pack_recordings(recordings);
  static_cast<RepairPlan &>(result) = plan_repair(result.recordings.views);
  result.chosen.reserve(result.size());
  result.blocks.reserve(result.size());
  for (size_t i = 0; i < result.size(); ++i) {
    result.chosen.push_back(result.block(i));
    const RepairedBlock &c = result.chosen.back();
    result.blocks.push_back((*recordings[c.recording])[c.source_index]);
    if (c.merged) result.merged.read(i, result.blocks.back());
  }
  return result;
}

std::string repaired_block_line(const RepairPlan &plan, size_t index) {
  std::vector<uint32_t> roles(plan.sources.size());
  const RepairedBlock c = plan.block(index, roles.data());
  std::vector<size_t> missing_in, bad_in, majority;
  std::vector<std::pair<uint32_t, size_t>> outvoted; // by version, then recording
  for (size_t r = 0; r < roles.size(); ++r) {
    const uint32_t role = roles[r];
    if (role == missing_role) missing_in.push_back(r);
    if (role == bad_role) bad_in.push_back(r);
    if (role == majority_role) majority.push_back(r);
    if (role >= outvoted_role) outvoted.emplace_back(role, r);
  }
  std::sort(outvoted.begin(), outvoted.end());
  std::vector<size_t> against;
  for (const auto &o : outvoted)
    against.push_back(o.second);

  char head[48];
  std::snprintf(head, sizeof head, "%.3zu %s  ", index, block_type_text(c.type).c_str());
  std::string line = head;
  std::vector<size_t> merged_from;
  const BlockMerge merge = c.still_bad || c.merged ? plan.merge(index, &merged_from) : BlockMerge{};
  if (c.merged)
    line += "merged from " + numbers(merged_from) + ": " + merge.how;
  else if (c.heard)
    line += "read from the sound of " +
            numbers(plan.heard_from[plan.heard.rank(index)].recordings) + " together";
  else
    line += "from " + std::to_string(c.recording + 1);
  if (c.still_bad) line += "; still bad (" + merge.how + ")";
  if (c.undecided)
    line += "; conflict without majority: " + numbers(majority) + " against " + numbers(against);
  else if (!against.empty())
    line +=
        "; conflict: " + numbers(majority) + " against " + numbers(against) + ", majority taken";
  if (!bad_in.empty() && !c.still_bad && !c.merged && !c.heard)
    line += "; bad in " + numbers(bad_in);
  if (!missing_in.empty()) line += "; missing in " + numbers(missing_in);
  return line;
}

std::string dropped_line(const DroppedRepeat &d) {
  char text[96];
  std::snprintf(text, sizeof text,
                "dropped block %.3zu of recording %zu: a repeat of its neighbour", d.source_index,
                d.recording + 1);
  return text;
}
