#include "block_merge.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// A byte position the copies disagree on, and the values left to the checksum there.
struct OpenByte {
  size_t at;
  std::vector<uint8_t> values;
};

uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}

uint64_t saturating_mul(uint64_t a, uint64_t b) {
  return b != 0 && a > std::numeric_limits<uint64_t>::max() / b
             ? std::numeric_limits<uint64_t>::max()
             : a * b;
}

// What the checksum says of the combinations of the open bytes.
struct Combinations {
  uint64_t total = 1;
  uint64_t passing = 0;
};

// Counts the combinations of the open bytes under which the block's checksum holds, the other
// bytes as m holds them; where exactly one does, m takes it. The checksum is a sum modulo 256,
// so the combinations are counted by their sum rather than tried one by one.
Combinations weigh(const std::vector<OpenByte> &open, BlockMerge &m) {
  const size_t width = size_t{m.length} + 1;
  // A data byte adds its value to the sum, the stored checksum takes it away.
  auto part = [&](size_t at, uint8_t v) { return at < m.length ? v : (256 - v) & 0xFF; };
  std::vector<bool> is_open(width, false);
  for (const OpenByte &o : open)
    is_open[o.at] = true;
  unsigned fixed = m.type + m.length;
  for (size_t i = 0; i < width; ++i)
    if (!is_open[i]) fixed += part(i, m.bytes[i]);

  // ways[j][s]: the combinations of the first j open bytes whose sum with the fixed ones is s.
  std::vector<std::array<uint64_t, 256>> ways(open.size() + 1);
  ways[0].fill(0);
  ways[0][fixed & 0xFF] = 1;
  Combinations c;
  for (size_t j = 0; j < open.size(); ++j) {
    ways[j + 1].fill(0);
    c.total = saturating_mul(c.total, open[j].values.size());
    for (unsigned s = 0; s < 256; ++s) {
      if (ways[j][s] == 0) continue;
      for (uint8_t v : open[j].values) {
        uint64_t &to = ways[j + 1][(s + part(open[j].at, v)) & 0xFF];
        to = saturating_add(to, ways[j][s]);
      }
    }
  }
  c.passing = ways[open.size()][0];
  if (c.passing != 1) return c;
  // The one passing combination, from the last open byte back: at each, one value alone
  // leads on from a sum the bytes before can make.
  unsigned s = 0;
  for (size_t j = open.size(); j-- > 0;) {
    for (uint8_t v : open[j].values) {
      const unsigned before = (s + 256 - part(open[j].at, v)) & 0xFF;
      if (ways[j][before] == 0) continue;
      m.bytes[open[j].at] = v;
      s = before;
      break;
    }
  }
  return c;
}

// "bytes 12, 200, checksum", or "20 bytes" where the list would be long.
std::string byte_list(const std::vector<size_t> &at, uint8_t length) {
  if (at.size() > 8) return std::to_string(at.size()) + " bytes";
  std::string text;
  for (size_t i : at)
    text += (text.empty() ? "" : ", ") + (i < length ? std::to_string(i) : std::string("checksum"));
  const bool only_checksum = at.size() == 1 && at[0] == length;
  return only_checksum ? text : (at.size() == 1 ? "byte " : "bytes ") + text;
}

std::string combinations_text(const Combinations &c) {
  return std::to_string(c.passing) + " of " + std::to_string(c.total) + " combinations";
}

enum class Settled { one, none, several, too_many };

// Decides the open bytes by the checksum, or says why not.
Settled settle_open(const std::vector<OpenByte> &open, BlockMerge &m, std::string &said) {
  if (open.size() > merge_max_open_bytes) {
    said = "too many differing bytes: " + std::to_string(open.size());
    return Settled::too_many;
  }
  uint64_t total = 1;
  for (const OpenByte &o : open)
    total = saturating_mul(total, o.values.size());
  if (total > merge_max_combinations) {
    said = "too many combinations: " + std::to_string(total);
    return Settled::too_many;
  }
  const Combinations c = weigh(open, m);
  if (c.passing == 1) {
    said = open.empty() ? "the copies agree" : "checksum chose " + combinations_text(c);
    return Settled::one;
  }
  if (c.passing == 0) {
    said = open.empty() ? "the copies agree on bytes that fail the checksum"
                        : "no combination passes the checksum";
    return Settled::none;
  }
  said = "ambiguous: " + combinations_text(c) + " pass";
  return Settled::several;
}

} // namespace

BlockMerge merge_block_copies(const std::vector<BlockView> &copies) {
  BlockMerge m;
  if (copies.size() < 2) {
    m.how = "one copy only";
    return m;
  }
  // The copies of the most common type and length, when one is the most common.
  std::vector<size_t> count(copies.size(), 0);
  for (size_t i = 0; i < copies.size(); ++i)
    for (const BlockView &o : copies)
      count[i] += o.type == copies[i].type && o.length == copies[i].length;
  const size_t most = *std::max_element(count.begin(), count.end());
  for (size_t i = 0; i < copies.size(); ++i) {
    if (count[i] != most) continue;
    if (!m.used.empty() && (copies[i].type != m.type || copies[i].length != m.length)) {
      m.used.clear();
      break;
    }
    m.type = copies[i].type;
    m.length = copies[i].length;
    m.used.push_back(i);
  }
  if (m.used.size() < 2) {
    m.used.clear();
    m.how = "copies differ in type or length";
    return m;
  }

  const size_t n = m.used.size(), width = size_t{m.length} + 1;
  auto byte = [&](size_t c, size_t i) {
    const BlockView &b = copies[m.used[c]];
    return i < b.length ? b.data[i] : b.stored_checksum;
  };
  std::vector<size_t> voted;
  std::vector<OpenByte> tied, differing;
  std::vector<std::pair<uint8_t, size_t>> votes; // value, copies holding it
  for (size_t i = 0; i < width; ++i) {
    votes.clear();
    for (size_t c = 0; c < n; ++c) {
      const uint8_t v = byte(c, i);
      auto found =
          std::find_if(votes.begin(), votes.end(), [v](const auto &e) { return e.first == v; });
      if (found == votes.end())
        votes.emplace_back(v, 1);
      else
        ++found->second;
    }
    m.bytes[i] = votes[0].first;
    if (votes.size() == 1) continue;
    size_t top = 0;
    for (const auto &e : votes)
      top = std::max(top, e.second);
    OpenByte all{i, {}}, best{i, {}};
    for (const auto &e : votes) {
      all.values.push_back(e.first);
      if (e.second == top) best.values.push_back(e.first);
    }
    differing.push_back(all);
    if (best.values.size() == 1) {
      m.bytes[i] = best.values[0];
      voted.push_back(i);
    } else {
      tied.push_back(best);
    }
  }

  // The vote's winners stand; the checksum decides the ties.
  std::string said;
  const Settled settled = settle_open(tied, m, said);
  m.merged = settled == Settled::one;
  const std::string vote =
      voted.empty() ? ""
                    : byte_list(voted, m.length) + " voted from " + std::to_string(n) + " copies";
  if (m.merged) {
    m.how = vote.empty() ? said : tied.empty() ? vote : vote + ", " + said;
    return m;
  }
  if (voted.empty() || settled != Settled::none) {
    m.how = said;
    return m;
  }
  // The vote fails the checksum, so copies that agree are wrong somewhere: every value read
  // at the differing bytes is left to the checksum.
  m.merged = settle_open(differing, m, said) == Settled::one;
  m.how = "the vote fails the checksum; " + said;
  return m;
}

BlockView block_view(const CasBlock &block) {
  BlockView v;
  v.type = block.type;
  v.length = block.length;
  v.data = block.data.data();
  v.stored_checksum = block.stored_checksum;
  v.good = cas_block_good(block);
  v.leader_count = block.leader_count;
  return v;
}

namespace {

void fill_block(uint8_t type, uint8_t length, const uint8_t *bytes, CasBlock &block) {
  block.type = type;
  block.length = length;
  block.data.fill(0);
  std::memcpy(block.data.data(), bytes, length);
  block.stored_checksum = block.computed_checksum = bytes[length];
  cas_set_name(block);
}

} // namespace

void read_merge(const BlockMerge &merge, CasBlock &block) {
  fill_block(merge.type, merge.length, merge.bytes.data(), block);
}

bool MergedBlocks::read(size_t position, CasBlock &block) const {
  const uint8_t *b = find(position);
  if (b) fill_block(b[0], b[1], b + 2, block);
  return b != nullptr;
}

void MergedBlocks::add(size_t position, const BlockMerge &merge) {
  // In order of position; the bytes stay where they were added.
  const size_t rank = this->rank(position);
  positions_.insert(positions_.begin() + static_cast<std::ptrdiff_t>(rank), position);
  starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(rank), bytes_.size());
  bytes_.push_back(merge.type);
  bytes_.push_back(merge.length);
  bytes_.insert(bytes_.end(), merge.bytes.begin(), merge.bytes.begin() + merge.length + 1);
}

void MergedBlocks::make_room(size_t position) {
  for (size_t &p : positions_)
    if (p >= position) ++p;
}

void MergedBlocks::close_up(size_t position) {
  const size_t rank = this->rank(position);
  if (rank < positions_.size() && positions_[rank] == position) {
    positions_.erase(positions_.begin() + static_cast<std::ptrdiff_t>(rank));
    starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(rank));
  }
  for (size_t &p : positions_)
    if (p > position) --p;
}

size_t MergedBlocks::rank(size_t position) const {
  return static_cast<size_t>(std::lower_bound(positions_.begin(), positions_.end(), position) -
                             positions_.begin());
}

const uint8_t *MergedBlocks::find(size_t position) const {
  const auto at = std::lower_bound(positions_.begin(), positions_.end(), position);
  if (at == positions_.end() || *at != position) return nullptr;
  return bytes_.data() + starts_[static_cast<size_t>(at - positions_.begin())];
}
