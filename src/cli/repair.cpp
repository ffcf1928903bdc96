#include "repair.h"

#include <algorithm>
#include <cstdio>

#include "block_text.h"

namespace {

using Blocks = std::vector<CasBlock>;

// How many recordings have a block at the position.
size_t support(const AlignedPosition &p) {
  size_t n = 0;
  for (size_t index : p)
    n += index != no_block;
  return n;
}

struct Version {
  const CasBlock *block;
  std::vector<size_t> recordings;
};

RepairedBlock choose(const AlignedPosition &p, const std::vector<const Blocks *> &recs) {
  RepairedBlock c;
  std::vector<Version> versions; // good contents in order of first appearance
  std::vector<size_t> present;
  for (size_t r = 0; r < p.size(); ++r) {
    if (p[r] == no_block) {
      c.missing_in.push_back(r);
      continue;
    }
    present.push_back(r);
    const CasBlock &b = (*recs[r])[p[r]];
    if (!cas_block_good(b)) {
      c.bad_in.push_back(r);
      continue;
    }
    auto v = versions.begin();
    while (v != versions.end() && !same_content(*v->block, b))
      ++v;
    if (v == versions.end())
      versions.push_back({&b, {r}});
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
      c.majority = win->recordings;
      for (const Version &v : versions) {
        if (&v == win) continue;
        if (v.recordings.size() == win->recordings.size()) c.undecided = true;
        c.outvoted.insert(c.outvoted.end(), v.recordings.begin(), v.recordings.end());
      }
    }
  } else {
    // Only damaged copies: keep the one most like the others, as the least damaged guess.
    c.still_bad = true;
    double best = -1;
    for (size_t r : present) {
      double sum = 0;
      for (size_t o : present)
        if (o != r) sum += block_similarity((*recs[r])[p[r]], (*recs[o])[p[o]]);
      if (sum > best) best = sum, c.recording = r;
    }
  }
  c.source_index = p[c.recording];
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
// rebuilt with that many positions: each recording's copies fill them in order, and where it
// has too many, its damaged copies and then those at the positions fewest recordings share are
// dropped. Returns false and leaves the run alone when no count is the most common; a drop
// comes with its place in the run.
bool settle_run(std::vector<AlignedPosition> &run, const std::vector<const Blocks *> &recs,
                std::vector<std::pair<size_t, DroppedRepeat>> &dropped) {
  const size_t n = recs.size();
  struct Copy {
    size_t index, place, support;
  };
  std::vector<std::vector<Copy>> copies(n);
  for (size_t k = 0; k < run.size(); ++k)
    for (size_t r = 0; r < n; ++r)
      if (run[k][r] != no_block) copies[r].push_back({run[k][r], k, support(run[k])});
  std::vector<size_t> votes(run.size() + 1);
  for (const auto &c : copies)
    ++votes[c.size()];
  const auto most = std::max_element(votes.begin(), votes.end());
  if (std::count(votes.begin(), votes.end(), *most) > 1) return false;
  const size_t count = static_cast<size_t>(most - votes.begin());

  std::vector<AlignedPosition> settled(count, AlignedPosition(n, no_block));
  for (size_t r = 0; r < n; ++r) {
    std::vector<Copy> &c = copies[r];
    if (c.size() > count) {
      std::stable_sort(c.begin(), c.end(), [&](const Copy &a, const Copy &b) {
        const bool good_a = cas_block_good((*recs[r])[a.index]);
        const bool good_b = cas_block_good((*recs[r])[b.index]);
        return good_a != good_b ? good_a : a.support > b.support;
      });
      for (size_t k = count; k < c.size(); ++k)
        dropped.emplace_back(std::min(c[k].place, count), DroppedRepeat{r, c[k].index, 0});
      c.resize(count);
      std::sort(c.begin(), c.end(), [](const Copy &a, const Copy &b) { return a.index < b.index; });
    }
    for (size_t k = 0; k < c.size(); ++k)
      settled[k][r] = c[k].index;
  }
  run = std::move(settled);
  return true;
}

} // namespace

RepairResult repair_recordings(const std::vector<const std::vector<CasBlock> *> &recordings) {
  RepairResult result;
  std::vector<size_t> kept; // per result block, its aligned position
  auto drop = [&](const AlignedPosition &p) {
    for (size_t r = 0; r < p.size(); ++r)
      if (p[r] != no_block) result.dropped.push_back({r, p[r], result.blocks.size()});
  };
  const std::vector<AlignedPosition> aligned = align_recordings(recordings);

  // Runs of positions whose chosen good blocks have one content are settled by counting.
  std::vector<AlignedPosition> positions;
  std::vector<bool> settled;                               // per position: its run was counted
  std::vector<std::pair<size_t, DroppedRepeat>> left_over; // position it preceded, drop
  auto good_choice = [&](const AlignedPosition &p) -> const CasBlock * {
    const RepairedBlock c = choose(p, recordings);
    return c.still_bad ? nullptr : &(*recordings[c.recording])[c.source_index];
  };
  for (size_t k = 0; k < aligned.size();) {
    const CasBlock *content = good_choice(aligned[k]);
    size_t end = k + 1;
    while (content && end < aligned.size()) {
      const CasBlock *next = good_choice(aligned[end]);
      if (!next || !same_content(*next, *content)) break;
      ++end;
    }
    std::vector<AlignedPosition> run(aligned.begin() + static_cast<std::ptrdiff_t>(k),
                                     aligned.begin() + static_cast<std::ptrdiff_t>(end));
    std::vector<std::pair<size_t, DroppedRepeat>> extra;
    const bool counted = end - k > 1 && settle_run(run, recordings, extra);
    std::stable_sort(extra.begin(), extra.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[place, d] : extra)
      left_over.emplace_back(positions.size() + place, d);
    for (AlignedPosition &p : run) {
      positions.push_back(std::move(p));
      settled.push_back(counted);
    }
    k = end;
  }

  size_t next_left_over = 0;
  for (size_t k = 0; k < positions.size(); ++k) {
    for (; next_left_over < left_over.size() && left_over[next_left_over].first == k;
         ++next_left_over) {
      left_over[next_left_over].second.before = result.blocks.size();
      result.dropped.push_back(left_over[next_left_over].second);
    }
    const AlignedPosition &p = positions[k];
    RepairedBlock c = choose(p, recordings);
    const CasBlock &block = (*recordings[c.recording])[c.source_index];
    // Two neighbours with the same content, one of them in no more than half of the
    // recordings: a doubled read. Where most recordings have both, the tape has both.
    if (!kept.empty() && !(settled[k] && settled[kept.back()]) &&
        same_content(result.blocks.back(), block) &&
        std::min(support(p), support(positions[kept.back()])) * 2 <= p.size()) {
      if (support(p) <= support(positions[kept.back()])) {
        drop(p);
        continue;
      }
      result.blocks.pop_back(); // the earlier copy is the weaker one
      result.still_bad -= result.chosen.back().still_bad;
      result.undecided -= result.chosen.back().undecided;
      result.chosen.pop_back();
      drop(positions[kept.back()]);
      kept.pop_back();
    }
    result.blocks.push_back(block);
    result.still_bad += c.still_bad;
    result.undecided += c.undecided;
    result.chosen.push_back(std::move(c));
    kept.push_back(k);
  }
  for (; next_left_over < left_over.size(); ++next_left_over) {
    left_over[next_left_over].second.before = result.blocks.size();
    result.dropped.push_back(left_over[next_left_over].second);
  }
  return result;
}

std::string repaired_block_line(const RepairResult &result, size_t index) {
  const RepairedBlock &c = result.chosen[index];
  char head[48];
  std::snprintf(head, sizeof head, "%.3zu %s  from %zu", index,
                block_type_text(result.blocks[index].type).c_str(), c.recording + 1);
  std::string line = head;
  if (c.still_bad) line += "; still bad";
  if (c.undecided)
    line +=
        "; conflict without majority: " + numbers(c.majority) + " against " + numbers(c.outvoted);
  else if (!c.outvoted.empty())
    line += "; conflict: " + numbers(c.majority) + " against " + numbers(c.outvoted) +
            ", majority taken";
  if (!c.bad_in.empty() && !c.still_bad) line += "; bad in " + numbers(c.bad_in);
  if (!c.missing_in.empty()) line += "; missing in " + numbers(c.missing_in);
  return line;
}

std::string dropped_line(const DroppedRepeat &d) {
  char text[96];
  std::snprintf(text, sizeof text,
                "dropped block %.3zu of recording %zu: a repeat of its neighbour", d.source_index,
                d.recording + 1);
  return text;
}
