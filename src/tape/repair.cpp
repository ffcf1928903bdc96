#include "repair.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>

#include "block_text.h"

namespace {

using Blocks = PackedBlocks;

// The most copies times positions of a run weighed one by one.
constexpr size_t max_place_cells = size_t{1} << 20;

// How many recordings have a block at the position.
size_t support(const AlignedPosition &p) {
  size_t n = 0;
  for (size_t index : p)
    n += index != no_block;
  return n;
}

struct Version {
  BlockView block;
  std::vector<size_t> recordings;
};

// The block chosen at p; where roles is given, it receives each recording's part in the choice.
RepairedBlock choose(const AlignedPosition &p, const std::vector<const Blocks *> &recs,
                     uint32_t *roles = nullptr) {
  RepairedBlock c;
  auto set = [roles](size_t r, uint32_t role) {
    if (roles) roles[r] = role;
  };
  std::vector<Version> versions; // good contents in order of first appearance
  std::vector<size_t> present;
  for (size_t r = 0; r < p.size(); ++r) {
    if (p[r] == no_block) {
      set(r, missing_role);
      continue;
    }
    present.push_back(r);
    const BlockView b = recs[r]->view(p[r]);
    if (!cas_block_good(b)) {
      set(r, bad_role);
      continue;
    }
    set(r, agreed_role);
    auto v = versions.begin();
    while (v != versions.end() && !same_content(v->block, b))
      ++v;
    if (v == versions.end())
      versions.push_back({b, {r}});
    else
      v->recordings.push_back(r);
  }

  if (!versions.empty()) {
    // The most votes win; a tie goes to the version the earliest recording holds.
    const Version *win = &versions[0];
    for (const Version &v : versions)
      if (v.recordings.size() > win->recordings.size()) win = &v;
    c.recording = win->recordings[0];
    if (versions.size() > 1) {
      for (size_t r : win->recordings)
        set(r, majority_role);
      for (const Version &v : versions) {
        if (&v == win) continue;
        if (v.recordings.size() == win->recordings.size()) c.undecided = true;
        for (size_t r : v.recordings)
          set(r, outvoted_role + static_cast<uint32_t>(v.recordings[0]));
      }
    }
  } else {
    // Only damaged copies: keep the one most like the others, as the least damaged guess.
    c.still_bad = true;
    double best = -1;
    for (size_t r : present) {
      double sum = 0;
      for (size_t o : present)
        if (o != r) sum += block_similarity(recs[r]->view(p[r]), recs[o]->view(p[o]));
      if (sum > best) best = sum, c.recording = r;
    }
  }
  c.source_index = p[c.recording];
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

bool settle_run(std::vector<AlignedPosition> &run, const std::vector<const Blocks *> &recs,
                std::vector<std::pair<size_t, DroppedRepeat>> &dropped) {
  const size_t n = recs.size();
  struct Copy { // a run holds fewer positions than the file has bytes
    uint32_t index, place, support;
  };
  std::vector<std::vector<Copy>> copies(n);
  for (size_t r = 0; r < n; ++r) {
    size_t held = 0;
    for (const AlignedPosition &p : run)
      held += p[r] != no_block;
    copies[r].reserve(held);
  }
  for (size_t k = 0; k < run.size(); ++k)
    for (size_t r = 0; r < n; ++r)
      if (run[k][r] != no_block)
        copies[r].push_back({static_cast<uint32_t>(run[k][r]), static_cast<uint32_t>(k),
                             static_cast<uint32_t>(support(run[k]))});
  // Recordings by how many copies they hold, fewest copies first: a count per recording, not
  // a tally per position of a run that may be millions long.
  std::map<size_t, size_t> votes;
  for (const auto &c : copies)
    ++votes[c.size()];
  const auto most = std::max_element(
      votes.begin(), votes.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
  for (const auto &[copies_held, recordings] : votes)
    if (copies_held != most->first && recordings == most->second) return false;
  // A run has a good block in some recording, so the tape holds it at least once.
  const size_t count = std::max<size_t>(1, most->first);

  std::vector<AlignedPosition> settled(count, AlignedPosition(n, no_block));
  std::vector<bool> has_good(count, false);
  auto take = [&](size_t r, const Copy &c, size_t k) {
    settled[k][r] = c.index;
    has_good[k] = has_good[k] || cas_block_good(recs[r]->view(c.index));
  };
  for (size_t r = 0; r < n; ++r)
    if (copies[r].size() == count)
      for (size_t k = 0; k < count; ++k)
        take(r, copies[r][k], k);
  for (size_t r = 0; r < n; ++r) {
    const std::vector<Copy> &c = copies[r];
    if (c.size() == count) continue;
    const std::vector<size_t> where = place_copies(
        c, has_good, [&](const Copy &copy) { return cas_block_good(recs[r]->view(copy.index)); });
    for (size_t i = 0; i < c.size(); ++i) {
      if (where[i] != no_block)
        take(r, c[i], where[i]);
      else
        dropped.emplace_back(std::min<size_t>(c[i].place, count), DroppedRepeat{r, c[i].index, 0});
    }
  }
  run = std::move(settled);
  return true;
}

// Every block at p is damaged and may be a copy of content.
bool damaged_copies(const AlignedPosition &p, const std::vector<const Blocks *> &recs,
                    const BlockView &content) {
  for (size_t r = 0; r < p.size(); ++r)
    if (p[r] != no_block && !may_be_copy(recs[r]->view(p[r]), content)) return false;
  return true;
}

// Copies positions to out, each run of one good content (with the damaged copies of it at its
// ends or between) settled by counting where it can be; settled marks those positions and
// left_over holds the copies dropped, each with the index in out it preceded.
void settle_runs(std::vector<AlignedPosition> aligned, const std::vector<const Blocks *> &recs,
                 std::vector<AlignedPosition> &out, std::vector<bool> &settled,
                 std::vector<std::pair<size_t, DroppedRepeat>> &left_over) {
  // The recording whose good block is chosen at each position, no_block where none is good.
  std::vector<size_t> good(aligned.size(), no_block);
  for (size_t k = 0; k < aligned.size(); ++k) {
    const RepairedBlock c = choose(aligned[k], recs);
    if (!c.still_bad) good[k] = c.recording;
  }
  auto good_at = [&](size_t k) { return recs[good[k]]->view(aligned[k][good[k]]); };
  auto belongs = [&](size_t k, const BlockView &content) {
    return good[k] != no_block ? same_content(good_at(k), content)
                               : damaged_copies(aligned[k], recs, content);
  };
  out.reserve(out.size() + aligned.size()); // settling changes the count only a little
  // Whether no recording has a block both at k and in [from, to).
  auto apart = [&](size_t k, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
      for (size_t r = 0; r < recs.size(); ++r)
        if (aligned[i][r] != no_block && aligned[k][r] != no_block) return false;
    return true;
  };
  auto move = [&](size_t from, size_t to) {
    const auto f = static_cast<std::ptrdiff_t>(from), t = static_cast<std::ptrdiff_t>(to);
    if (from > to) {
      std::rotate(aligned.begin() + t, aligned.begin() + f, aligned.begin() + f + 1);
      std::rotate(good.begin() + t, good.begin() + f, good.begin() + f + 1);
    } else {
      std::rotate(aligned.begin() + f, aligned.begin() + f + 1, aligned.begin() + t + 1);
      std::rotate(good.begin() + f, good.begin() + f + 1, good.begin() + t + 1);
    }
  };
  // Positions that no recording has a block in both of may change places: nothing tells their
  // order. A copy that the alignment put a place or two away from its twin, beyond a block
  // another recording lost (a second read beside a lost block), is brought beside it.
  constexpr size_t reach = 3;
  for (size_t k = 0; k + 2 < aligned.size(); ++k) {
    if (good[k] == no_block || belongs(k + 1, good_at(k))) continue;
    const BlockView content = good_at(k);
    for (size_t j = k + 2; j < aligned.size() && j <= k + reach; ++j) {
      if (!belongs(j, content)) continue;
      if (apart(j, k + 1, j)) {
        move(j, k + 1);
      } else if ((k == 0 || !belongs(k - 1, content)) && apart(k, k + 1, j)) {
        move(k, j - 1);
      }
      break;
    }
  }
  auto emit = [&](size_t from, size_t to, bool counted) {
    for (size_t k = from; k < to; ++k) {
      out.push_back(std::move(aligned[k]));
      settled.push_back(counted);
    }
  };
  for (size_t k = 0; k < aligned.size();) {
    size_t first = k;
    while (first < aligned.size() && good[first] == no_block)
      ++first;
    if (first == aligned.size()) {
      emit(k, first, false);
      break;
    }
    const BlockView content = good_at(first);
    size_t start = first, end = first + 1;
    while (start > k && belongs(start - 1, content))
      --start;
    while (end < aligned.size() && belongs(end, content))
      ++end;
    emit(k, start, false);
    // Moved, not copied: nothing before end is looked at again.
    std::vector<AlignedPosition> run(
        std::make_move_iterator(aligned.begin() + static_cast<std::ptrdiff_t>(start)),
        std::make_move_iterator(aligned.begin() + static_cast<std::ptrdiff_t>(end)));
    std::vector<std::pair<size_t, DroppedRepeat>> extra;
    const bool counted = run.size() > 1 && settle_run(run, recs, extra);
    std::stable_sort(extra.begin(), extra.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[place, d] : extra)
      left_over.emplace_back(out.size() + place, d);
    for (AlignedPosition &p : run) {
      out.push_back(std::move(p));
      settled.push_back(counted);
    }
    k = end;
  }
}

} // namespace

RepairPlan plan_repair(const std::vector<const PackedBlocks *> &recordings) {
  RepairPlan result;
  const size_t n = recordings.size();
  result.recordings = n;
  std::vector<size_t> kept; // per result block, its aligned position
  auto drop = [&](const AlignedPosition &p) {
    for (size_t r = 0; r < p.size(); ++r)
      if (p[r] != no_block) result.dropped.push_back({r, p[r], result.chosen.size()});
  };
  auto same_as_last = [&](const RepairedBlock &c) {
    const RepairedBlock &last = result.chosen.back();
    return same_content(recordings[last.recording]->view(last.source_index),
                        recordings[c.recording]->view(c.source_index));
  };
  std::vector<AlignedPosition> positions;
  std::vector<bool> settled;
  std::vector<std::pair<size_t, DroppedRepeat>> left_over;
  settle_runs(align_recordings(recordings), recordings, positions, settled, left_over);

  std::vector<uint32_t> roles(n);
  size_t next_left_over = 0;
  for (size_t k = 0; k < positions.size(); ++k) {
    for (; next_left_over < left_over.size() && left_over[next_left_over].first == k;
         ++next_left_over) {
      left_over[next_left_over].second.before = result.chosen.size();
      result.dropped.push_back(left_over[next_left_over].second);
    }
    const AlignedPosition &p = positions[k];
    RepairedBlock c = choose(p, recordings, roles.data());
    // Two neighbours with the same content, one of them in no more than half of the
    // recordings: a doubled read. Where most recordings have both, the tape has both.
    if (!kept.empty() && !(settled[k] && settled[kept.back()]) && same_as_last(c) &&
        std::min(support(p), support(positions[kept.back()])) * 2 <= p.size()) {
      if (support(p) <= support(positions[kept.back()])) {
        drop(p);
        continue;
      }
      // The earlier copy is the weaker one.
      result.still_bad -= result.chosen.back().still_bad;
      result.undecided -= result.chosen.back().undecided;
      result.chosen.pop_back();
      result.roles.resize(result.roles.size() - n);
      drop(positions[kept.back()]);
      kept.pop_back();
    }
    result.still_bad += c.still_bad;
    result.undecided += c.undecided;
    result.chosen.push_back(c);
    result.roles.insert(result.roles.end(), roles.begin(), roles.end());
    kept.push_back(k);
  }
  for (; next_left_over < left_over.size(); ++next_left_over) {
    left_over[next_left_over].second.before = result.chosen.size();
    result.dropped.push_back(left_over[next_left_over].second);
  }
  return result;
}

RepairResult repair_recordings(const std::vector<const std::vector<CasBlock> *> &recordings) {
  const PackedRecordings packed = pack_recordings(recordings);
  RepairResult result;
  static_cast<RepairPlan &>(result) = plan_repair(packed.views);
  result.blocks.reserve(result.chosen.size());
  for (const RepairedBlock &c : result.chosen)
    result.blocks.push_back((*recordings[c.recording])[c.source_index]);
  return result;
}

std::string repaired_block_line(const RepairPlan &plan, size_t index) {
  const RepairedBlock &c = plan.chosen[index];
  std::vector<size_t> missing_in, bad_in, majority;
  std::vector<std::pair<uint32_t, size_t>> outvoted; // by version, then recording
  for (size_t r = 0; r < plan.recordings; ++r) {
    const uint32_t role = plan.role(index, r);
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
  std::snprintf(head, sizeof head, "%.3zu %s  from %zu", index, block_type_text(c.type).c_str(),
                c.recording + 1);
  std::string line = head;
  if (c.still_bad) line += "; still bad";
  if (c.undecided)
    line += "; conflict without majority: " + numbers(majority) + " against " + numbers(against);
  else if (!against.empty())
    line +=
        "; conflict: " + numbers(majority) + " against " + numbers(against) + ", majority taken";
  if (!bad_in.empty() && !c.still_bad) line += "; bad in " + numbers(bad_in);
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
