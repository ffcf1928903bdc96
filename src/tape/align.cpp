#include "align.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

uint32_t *AlignedPosition::heap() const {
  uint32_t *p;
  std::memcpy(&p, in_, sizeof p);
  return p;
}

void AlignedPosition::allocate(size_t n) {
  n_ = static_cast<uint32_t>(n);
  if (!outside()) return;
  uint32_t *p = new uint32_t[n];
  std::memcpy(in_, &p, sizeof p);
}

void AlignedPosition::release() {
  if (outside()) delete[] heap();
  n_ = 0;
}

AlignedPosition::AlignedPosition(size_t recordings, size_t index) {
  allocate(recordings);
  std::fill(slots(), slots() + n_, store(index));
}

AlignedPosition::AlignedPosition(std::initializer_list<size_t> indices) {
  allocate(indices.size());
  std::transform(indices.begin(), indices.end(), slots(), store);
}

AlignedPosition::AlignedPosition(const AlignedPosition &other) {
  allocate(other.n_);
  std::copy(other.slots(), other.slots() + n_, slots());
}

AlignedPosition::AlignedPosition(AlignedPosition &&other) noexcept : n_(other.n_) {
  std::memcpy(in_, other.in_, sizeof in_);
  other.n_ = 0;
}

AlignedPosition &AlignedPosition::operator=(const AlignedPosition &other) {
  if (this == &other) return *this;
  if (n_ != other.n_) {
    release();
    allocate(other.n_);
  }
  std::copy(other.slots(), other.slots() + n_, slots());
  return *this;
}

AlignedPosition &AlignedPosition::operator=(AlignedPosition &&other) noexcept {
  if (this == &other) return *this;
  release();
  n_ = other.n_;
  std::memcpy(in_, other.in_, sizeof in_);
  other.n_ = 0;
  return *this;
}

bool AlignedPosition::operator==(const AlignedPosition &other) const {
  return n_ == other.n_ && std::equal(slots(), slots() + n_, other.slots());
}

namespace {

// Scores of the alignment: two good blocks with the same content pair firmly, other pairs
// by how alike they are (from -1 to 1), and leaving a block without partner costs a little,
// so a block is left alone only when that lets many others pair.
constexpr double anchor_score = 2.0;
constexpr double gap_score = -0.4;
constexpr double rarity_score = 0.1;
// Two blocks that cannot be copies of each other pair for less than their likeness says, so
// that a pair of, say, two damaged empty blocks of different types never outweighs pairing
// each of them with a copy of itself.
constexpr double unlike_score = 0.2;
// A copy damaged in its data still carries the checksum of the block it was read from: where
// one wrong byte makes a short block as like another block as its own, the checksum it shares
// with its own tips the pairing.
constexpr double checksum_score = 0.05;
// A damaged block that is plainly a copy of a good one (the same content under a wrong
// checksum, or a byte or so wrong under the checksum it shares) pairs with it almost as firmly
// as two good copies: scored as a loose likeness, a run of identical blocks could be slid by a
// place so that damaged copies pair with each other and the good ones, freed, with each other.
constexpr double copy_score = anchor_score - 0.1;
// Beyond this many cells a stretch between fixed blocks is paired by position: such a
// stretch has no good block in common anywhere, and memory matters more there.
constexpr size_t max_cells = size_t{1} << 22;
// How far from a good block a damaged copy of it is looked for before the block may fix the
// alignment: identical blocks usually sit side by side on a tape, and a twin further away is
// kept in its place by the blocks between them.
constexpr size_t twin_reach = 16;

using Blocks = PackedBlocks;

uint64_t content_hash(const BlockView &b) {
  uint64_t h = 1469598103934665603ull; // FNV-1a
  auto mix = [&h](uint8_t byte) { h = (h ^ byte) * 1099511628211ull; };
  mix(b.type);
  mix(b.length);
  for (unsigned i = 0; i < b.length; ++i)
    mix(b.data[i]);
  return h;
}

// Orders blocks by every byte a recording holds of them: -1, 0 or 1.
int block_order(const BlockView &a, const BlockView &b) {
  if (a.type != b.type) return a.type < b.type ? -1 : 1;
  if (a.length != b.length) return a.length < b.length ? -1 : 1;
  if (a.stored_checksum != b.stored_checksum) return a.stored_checksum < b.stored_checksum ? -1 : 1;
  if (a.leader_count != b.leader_count) return a.leader_count < b.leader_count ? -1 : 1;
  const int c = std::memcmp(a.data, b.data, a.length);
  return (c > 0) - (c < 0);
}

// The good contents of the recording being added, by hash: how many good copies it holds and
// where the first is, and how many positions of the alignment so far agree on it and which is
// first. Open addressing in one array that grows with the contents, some 40 bytes a content at
// most, where a map's nodes and buckets cost twice that: an image of millions of different tiny
// blocks has a content for each.
class ContentTable {
public:
  struct Entry {
    uint64_t hash;
    uint32_t count; // good copies in the recording; 0 marks a free entry
    uint32_t where;
    uint32_t left_count;
    uint32_t left_where;
  };

  ContentTable() : entries_(16) {}

  // The entry of hash; a new one has a count of 0, which the caller raises.
  Entry &at(uint64_t hash) {
    size_t i = slot(hash);
    if (entries_[i].count != 0) return entries_[i];
    if ((used_ + 1) * 4 > entries_.size() * 3) {
      grow();
      i = slot(hash);
    }
    ++used_;
    entries_[i].hash = hash;
    return entries_[i];
  }
  Entry *find(uint64_t hash) {
    const size_t i = slot(hash);
    return entries_[i].count != 0 ? &entries_[i] : nullptr;
  }
  template <typename F> void for_each(F f) const {
    for (const Entry &e : entries_)
      if (e.count != 0) f(e);
  }

private:
  // Where hash is, or the free entry where it would go. Fibonacci hashing spreads hashes that
  // differ only in their high bits.
  size_t slot(uint64_t hash) const {
    const size_t mask = entries_.size() - 1;
    size_t i = static_cast<size_t>((hash * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    while (entries_[i].count != 0 && entries_[i].hash != hash)
      i = (i + 1) & mask;
    return i;
  }
  void grow() {
    std::vector<Entry> old(entries_.size() * 2);
    old.swap(entries_);
    for (const Entry &e : old)
      if (e.count != 0) entries_[slot(e.hash)] = e;
  }

  std::vector<Entry> entries_; // a power of two of them, never more than 3/4 used
  size_t used_ = 0;
};

class Aligner {
public:
  // A position and a block of the recording being added, each held in 32 bits: a file holds
  // fewer than 2^32 blocks, and positions beyond are not fixed first.
  using Pair = std::pair<uint32_t, uint32_t>;

  explicit Aligner(const std::vector<const Blocks *> &recordings)
      : recs_(recordings), table_(recordings.size()) {}

  Alignment run() {
    if (recs_.empty()) return {};
    Alignment::Column &first = table_.column(0);
    first.resize(recs_[0]->size());
    for (size_t i = 0; i < first.size(); ++i)
      first[i] = static_cast<uint32_t>(i);
    for (size_t r = 1; r < recs_.size(); ++r)
      add_recording(r);
    return std::move(table_);
  }

private:
  // The alignment after a recording joined it, in order: for each position the recording's
  // block there, and whether the position is new (held only by that recording) or one of
  // those before, which come in their order.
  struct Merge {
    Alignment::Column column;
    std::vector<bool> fresh;
    void add(bool is_fresh, size_t index) {
      column.push_back(index == no_block ? Alignment::none : static_cast<uint32_t>(index));
      fresh.push_back(is_fresh);
    }
  };

  BlockView block(size_t rec, size_t index) const { return recs_[rec]->view(index); }
  size_t at(size_t position, size_t rec) const { return table_.at(position, rec); }
  size_t positions() const { return table_.size(); }

  static double pair_score(const BlockView &a, const BlockView &b) {
    const bool good_a = cas_block_good(a), good_b = cas_block_good(b);
    if (good_a && good_b && same_content(a, b)) return anchor_score;
    if (good_a != good_b && plain_copy(good_a ? b : a, good_a ? a : b)) return copy_score;
    const double similarity = block_similarity(a, b);
    return 2 * similarity - 1 - (similarity > 0.5 ? 0 : unlike_score) +
           (a.stored_checksum == b.stored_checksum ? checksum_score : 0);
  }

  // The best pairing of block j of rec with any of the recordings already at position k, which
  // holds `copies` good copies of it. A firm pair of a block the recording holds few copies of
  // counts a little more, so that where a lost or doubled copy leaves several ways to line up
  // a run of identical blocks, the block after the run pairs with its own kind rather than the
  // run reaching across it.
  double position_score(size_t k, size_t rec, size_t j, uint32_t copies) const {
    const BlockView b = block(rec, j);
    double best = -1;
    for (size_t r = 0; r < rec; ++r)
      if (at(k, r) != no_block) best = std::max(best, pair_score(block(r, at(k, r)), b));
    return best == anchor_score ? best + rarity_score / copies : best;
  }

  // The recording holding the content all good blocks at position k share, or no_block when
  // there is none or they disagree.
  size_t agreed_good(size_t k, size_t upto) const {
    size_t found = no_block;
    for (size_t r = 0; r < upto; ++r) {
      if (at(k, r) == no_block || !cas_block_good(block(r, at(k, r)))) continue;
      if (found != no_block && !same_content(block(found, at(k, found)), block(r, at(k, r))))
        return no_block;
      found = r;
    }
    return found;
  }

  // Pairs of (position, block of rec) whose good content is unique on both sides, longest
  // run that keeps the order of both.
  std::vector<Pair> anchors(size_t rec) {
    // A position's index is kept in 32 bits: beyond, nothing is fixed first.
    if (positions() >= UINT32_MAX) return {};
    for (size_t i = 0; i < positions(); ++i) {
      const size_t agreed = agreed_good(i, rec);
      if (agreed == no_block) continue;
      // Only contents the recording holds can pair.
      ContentTable::Entry *e = contents_->find(content_hash(block(agreed, at(i, agreed))));
      if (e != nullptr && e->left_count++ == 0) e->left_where = static_cast<uint32_t>(i);
    }
    const Blocks &blocks = *recs_[rec];
    size_t unique = 0;
    contents_->for_each(
        [&](const ContentTable::Entry &e) { unique += e.left_count == 1 && e.count == 1; });
    std::vector<Pair> pairs;
    pairs.reserve(unique);
    contents_->for_each([&](const ContentTable::Entry &e) {
      if (e.left_count != 1 || e.count != 1) return;
      const size_t agreed = agreed_good(e.left_where, rec);
      const BlockView content = block(agreed, at(e.left_where, agreed));
      if (same_content(content, blocks.view(e.where)) &&
          !damaged_twin_near_position(e.left_where, rec, content) &&
          !damaged_twin_near_block(rec, e.where, content))
        pairs.emplace_back(e.left_where, e.where);
    });
    std::sort(pairs.begin(), pairs.end());
    return longest_increasing(pairs);
  }

  // A block that is unique among the good ones can still have a twin whose damage hides it,
  // and fixing it to the wrong twin pairs good copies from different places.
  bool damaged_twin_near_position(size_t i, size_t upto, const BlockView &content) const {
    const size_t from = i > twin_reach ? i - twin_reach : 0;
    const size_t to = std::min(positions(), i + twin_reach + 1);
    for (size_t k = from; k < to; ++k) {
      if (k == i) continue;
      for (size_t r = 0; r < upto; ++r)
        if (at(k, r) != no_block && may_be_copy(block(r, at(k, r)), content)) return true;
    }
    return false;
  }

  bool damaged_twin_near_block(size_t rec, size_t j, const BlockView &content) const {
    const size_t from = j > twin_reach ? j - twin_reach : 0;
    const size_t to = std::min(recs_[rec]->size(), j + twin_reach + 1);
    for (size_t k = from; k < to; ++k)
      if (k != j && may_be_copy(block(rec, k), content)) return true;
    return false;
  }

  // Longest subsequence of pairs (sorted by first) whose second also rises.
  static std::vector<Pair> longest_increasing(const std::vector<Pair> &pairs) {
    constexpr uint32_t none = UINT32_MAX;
    std::vector<uint32_t> tails;                      // index into pairs ending a run
    std::vector<uint32_t> before(pairs.size(), none); // predecessor in its run
    for (size_t k = 0; k < pairs.size(); ++k) {
      const auto pos =
          std::lower_bound(tails.begin(), tails.end(), pairs[k].second,
                           [&](uint32_t t, uint32_t v) { return pairs[t].second < v; });
      if (pos != tails.begin()) before[k] = *(pos - 1);
      if (pos == tails.end())
        tails.push_back(static_cast<uint32_t>(k));
      else
        *pos = static_cast<uint32_t>(k);
    }
    std::vector<Pair> run;
    run.reserve(tails.size());
    for (uint32_t k = tails.empty() ? none : tails.back(); k != none; k = before[k])
      run.push_back(pairs[k]);
    std::reverse(run.begin(), run.end());
    return run;
  }

  void add_recording(size_t rec) {
    const Blocks &blocks = *recs_[rec];
    contents_ = std::make_unique<ContentTable>();
    for (size_t j = 0; j < blocks.size(); ++j) {
      if (!cas_block_good(blocks.view(j))) continue;
      ContentTable::Entry &e = contents_->at(content_hash(blocks.view(j)));
      if (e.count++ == 0) e.where = static_cast<uint32_t>(j);
    }

    Merge merged;
    merged.fresh.reserve(positions() + blocks.size());
    size_t i = 0, j = 0;
    for (const auto &[ai, aj] : anchors(rec)) {
      align_stretch(rec, i, ai, j, aj, merged);
      merged.add(false, aj);
      i = ai + 1;
      j = aj + 1;
    }
    align_stretch(rec, i, positions(), j, blocks.size(), merged);
    contents_.reset();

    // The recordings already aligned gain the fresh positions, one column at a time, each
    // giving back its old pieces as it is read.
    for (size_t r = 0; r < rec; ++r) {
      Alignment::Column before;
      before.swap(table_.column(r));
      Alignment::Column &after = table_.column(r);
      for (size_t k = 0; k < merged.fresh.size(); ++k) {
        if (merged.fresh[k]) {
          after.push_back(Alignment::none);
        } else {
          after.push_back(before.front());
          before.pop_front();
        }
      }
    }
    table_.column(rec) = std::move(merged.column);
  }

  // Aligns positions [i0, i1) with blocks [j0, j1) of rec (global alignment) and appends.
  void align_stretch(size_t rec, size_t i0, size_t i1, size_t j0, size_t j1, Merge &out) const {
    const size_t n = i1 - i0, m = j1 - j0;
    if (n == 0 || m == 0 || (n + 1) * (m + 1) > max_cells) {
      pair_by_position(i0, i1, j0, j1, out);
      return;
    }
    std::vector<uint32_t> copies(m); // good copies rec holds of each block of the stretch
    for (size_t b = 0; b < m; ++b) {
      const ContentTable::Entry *e = contents_->find(content_hash(block(rec, j0 + b)));
      copies[b] = e != nullptr ? e->count : 1;
    }
    enum Step : uint8_t { pair, position_alone, block_alone };
    const size_t w = m + 1;
    std::vector<double> score((n + 1) * w);
    std::vector<uint8_t> step((n + 1) * w);
    for (size_t a = 1; a <= n; ++a) {
      score[a * w] = score[(a - 1) * w] + gap_score;
      step[a * w] = position_alone;
    }
    for (size_t b = 1; b <= m; ++b) {
      score[b] = score[b - 1] + gap_score;
      step[b] = block_alone;
    }
    for (size_t a = 1; a <= n; ++a) {
      for (size_t b = 1; b <= m; ++b) {
        const double both =
            score[(a - 1) * w + b - 1] + position_score(i0 + a - 1, rec, j0 + b - 1, copies[b - 1]);
        const double up = score[(a - 1) * w + b] + gap_score;
        const double left = score[a * w + b - 1] + gap_score;
        double best = both;
        uint8_t how = pair;
        if (up > best) best = up, how = position_alone;
        if (left > best) best = left, how = block_alone;
        score[a * w + b] = best;
        step[a * w + b] = how;
      }
    }
    struct Entry {
      bool fresh;
      size_t index;
    };
    std::vector<Entry> back;
    for (size_t a = n, b = m; a > 0 || b > 0;) {
      switch (step[a * w + b]) {
      case pair:
        back.push_back({false, j0 + b - 1});
        --a, --b;
        break;
      case position_alone:
        back.push_back({false, no_block});
        --a;
        break;
      default:
        back.push_back({true, j0 + b - 1});
        --b;
        break;
      }
    }
    for (auto e = back.rbegin(); e != back.rend(); ++e)
      out.add(e->fresh, e->index);
  }

  static void pair_by_position(size_t i0, size_t i1, size_t j0, size_t j1, Merge &out) {
    for (size_t i = i0, j = j0; i < i1 || j < j1; ++i, ++j) {
      if (i < i1)
        out.add(false, j < j1 ? j : no_block);
      else
        out.add(true, j);
    }
  }

  const std::vector<const Blocks *> &recs_;
  Alignment table_;
  std::unique_ptr<ContentTable> contents_; // of the recording being added
};

} // namespace

size_t Alignment::support(size_t position) const {
  size_t n = 0;
  for (const Column &c : columns_)
    n += c[position] != none;
  return n;
}

void Alignment::copy_position(size_t from, size_t to) {
  for (Column &c : columns_)
    c[to] = c[from];
}

void Alignment::move_position(size_t from, size_t to) {
  for (Column &c : columns_)
    move_element(c, from, to);
}

void Alignment::resize(size_t positions) {
  for (Column &c : columns_)
    c.resize(positions, none);
}

AlignedPosition Alignment::position(size_t index) const {
  AlignedPosition p(columns_.size());
  for (size_t r = 0; r < columns_.size(); ++r)
    p[r] = at(index, r);
  return p;
}

bool same_content(const BlockView &a, const BlockView &b) {
  return a.type == b.type && a.length == b.length && std::memcmp(a.data, b.data, a.length) == 0;
}

bool same_content(const CasBlock &a, const CasBlock &b) {
  return a.type == b.type && a.length == b.length &&
         std::memcmp(a.data.data(), b.data.data(), a.length) == 0;
}

double block_similarity(const BlockView &a, const BlockView &b) {
  // The bytes one block has and the other lacks count as differences, whatever their value:
  // a short block is not like a long one of zeros.
  const unsigned n = std::max(a.length, b.length);
  const unsigned common = std::min(a.length, b.length);
  unsigned equal = (a.type == b.type) + (a.length == b.length);
  for (unsigned i = 0; i < common; ++i)
    equal += a.data[i] == b.data[i];
  return static_cast<double>(equal) / (n + 2);
}

bool may_be_copy(const BlockView &damaged, const BlockView &good) {
  return !cas_block_good(damaged) && block_similarity(damaged, good) > 0.5;
}

bool plain_copy(const BlockView &damaged, const BlockView &good) {
  return !cas_block_good(damaged) &&
         (same_content(damaged, good) ||
          (damaged.stored_checksum == good.stored_checksum && may_be_copy(damaged, good)));
}

Alignment align_blocks(const std::vector<const PackedBlocks *> &recordings) {
  // The recordings join the alignment in an order of their own, the one with the most good
  // blocks first as the frame for the others, so that the order they are given in cannot
  // change how they line up.
  std::vector<size_t> order(recordings.size());
  std::vector<size_t> good(recordings.size());
  for (size_t r = 0; r < recordings.size(); ++r) {
    order[r] = r;
    for (size_t i = 0; i < recordings[r]->size(); ++i)
      good[r] += cas_block_good(recordings[r]->view(i));
  }
  auto before = [&](size_t a, size_t b) {
    const Blocks &x = *recordings[a], &y = *recordings[b];
    if (good[a] != good[b]) return good[a] > good[b];
    if (x.size() != y.size()) return x.size() < y.size();
    for (size_t i = 0; i < x.size(); ++i) {
      const int c = block_order(x.view(i), y.view(i));
      if (c != 0) return c < 0;
    }
    return false;
  };
  std::stable_sort(order.begin(), order.end(), before);
  std::vector<const Blocks *> sorted;
  for (size_t r : order)
    sorted.push_back(recordings[r]);
  Alignment aligned = Aligner(sorted).run();
  Alignment given(recordings.size());
  for (size_t k = 0; k < order.size(); ++k)
    given.column(order[k]) = std::move(aligned.column(k));
  return given;
}

std::vector<AlignedPosition> align_recordings(const std::vector<const PackedBlocks *> &recordings) {
  const Alignment aligned = align_blocks(recordings);
  std::vector<AlignedPosition> positions;
  positions.reserve(aligned.size());
  for (size_t k = 0; k < aligned.size(); ++k)
    positions.push_back(aligned.position(k));
  return positions;
}

PackedRecordings pack_recordings(const std::vector<const std::vector<CasBlock> *> &recordings) {
  PackedRecordings r;
  r.packed.reserve(recordings.size());
  for (const std::vector<CasBlock> *blocks : recordings)
    r.packed.emplace_back(*blocks);
  for (const PackedBlocks &p : r.packed)
    r.views.push_back(&p);
  return r;
}

std::vector<AlignedPosition>
align_recordings(const std::vector<const std::vector<CasBlock> *> &recordings) {
  return align_recordings(pack_recordings(recordings).views);
}
