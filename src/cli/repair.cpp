#include "repair.h"

#include <cstdio>

#include "block_text.h"

namespace {

using Blocks = std::vector<CasBlock>;

// A damaged copy of a block still shares nearly all of its bytes with it.
constexpr double nearly_same = 0.9;

bool copies(const CasBlock &a, const CasBlock &b) {
  if (cas_block_good(a) && cas_block_good(b)) return same_content(a, b);
  return block_similarity(a, b) >= nearly_same;
}

// The block repeats the one before or after it in its own recording.
bool repeats_neighbour(const Blocks &blocks, size_t i) {
  return (i > 0 && copies(blocks[i - 1], blocks[i])) ||
         (i + 1 < blocks.size() && copies(blocks[i + 1], blocks[i]));
}

// A position held only by blocks that repeat their neighbours, in no more than half of the
// recordings, is a doubled read. Where most recordings have the repeat, the tape has it.
bool doubled_read(const AlignedPosition &p, const std::vector<const Blocks *> &recs) {
  size_t present = 0;
  for (size_t r = 0; r < p.size(); ++r) {
    if (p[r] == no_block) continue;
    if (!repeats_neighbour(*recs[r], p[r])) return false;
    ++present;
  }
  return present * 2 <= p.size();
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

} // namespace

RepairResult repair_recordings(const std::vector<const std::vector<CasBlock> *> &recordings) {
  RepairResult result;
  for (const AlignedPosition &p : align_recordings(recordings)) {
    if (doubled_read(p, recordings)) {
      for (size_t r = 0; r < p.size(); ++r)
        if (p[r] != no_block) result.dropped.push_back({r, p[r], result.blocks.size()});
      continue;
    }
    RepairedBlock c = choose(p, recordings);
    result.blocks.push_back((*recordings[c.recording])[c.source_index]);
    result.still_bad += c.still_bad;
    result.undecided += c.undecided;
    result.chosen.push_back(std::move(c));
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
