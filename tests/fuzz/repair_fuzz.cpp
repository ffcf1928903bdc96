// Fuzz target for repair and diff: the input describes a tape of a few kinds of blocks (so that
// identical blocks repeat often) and how each recording damaged, lost or doubled its blocks.
// Whatever it says, repairing never crashes and accounts for every block it keeps (a block
// merged from copies all bad passes its checksum and holds only bytes they read); diffing a
// recording with itself finds nothing; and where every block has a good copy somewhere, most
// recordings neither lost nor doubled anything and the others at most one block, the result is
// the tape, in every order of the recordings.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "block_compare.h"
#include "block_diff.h"
#include "repair.h"

namespace {

using Blocks = std::vector<CasBlock>;

// Two blocks lost or doubled in one recording can already be read two ways where identical
// blocks repeat (a block lost and another doubled, or a stray damaged block and a lost one),
// so beyond this many the result is only checked for sense.
constexpr size_t max_lost_or_doubled = 1;

void check(bool ok, const char *what, const std::string &detail = "") {
  if (ok) return;
  std::fprintf(stderr, "repair_fuzz: %s %s\n", what, detail.c_str());
  std::abort();
}

// Reads the input a byte at a time; past its end every byte is zero.
class Input {
public:
  Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
  bool done() const { return at_ >= size_; }

private:
  const uint8_t *data_;
  size_t size_;
  size_t at_ = 0;
};

CasBlock tape_block(Input &in) {
  CasBlock b;
  const uint8_t kind = in.next();
  switch (kind % 8) {
  case 0: // most often a data block of zeros, the usual twin
  case 1:
    b.type = 0x01;
    b.length = 255;
    break;
  case 2: // a full data block with a pattern
  case 3:
    b.type = 0x01;
    b.length = 255;
    for (size_t i = 0; i < 255; ++i)
      b.data[i] = static_cast<uint8_t>(i * (kind % 8 + 1));
    break;
  case 4:
    b.type = 0x00;
    b.length = 15;
    for (size_t i = 0; i < 8; ++i)
      b.data[i] = static_cast<uint8_t>('A' + (kind >> 5));
    break;
  case 5:
    b.type = 0xFF;
    break;
  case 6: // a short block of the input's bytes
    b.type = 0x01;
    b.length = in.next() % 8;
    for (size_t i = 0; i < b.length; ++i)
      b.data[i] = in.next();
    break;
  default: // an empty block of any type
    b.type = in.next();
    break;
  }
  b.stored_checksum = b.computed_checksum = cas_checksum(b.type, b.length, b.data.data());
  b.leader_count = kind >> 4;
  cas_set_name(b);
  return b;
}

// A copy the tape no longer vouches for: a data byte or the checksum read wrong.
CasBlock damaged(const CasBlock &b, uint8_t where) {
  CasBlock d = b;
  if (b.length > 0 && where % 2 == 0) {
    d.data[where % b.length] ^= static_cast<uint8_t>(1u << (where % 7 + 1));
    d.computed_checksum = cas_checksum(d.type, d.length, d.data.data());
  } else {
    d.stored_checksum ^= 0x01;
  }
  return d;
}

struct Recordings {
  std::vector<Blocks> blocks;
  size_t with_lost_or_doubled = 0; // recordings that lost or doubled any block
  size_t most_lost_or_doubled = 0; // the most blocks one recording lost or doubled
  bool every_block_good_somewhere = true;
};

Recordings record(const Blocks &tape, size_t count, Input &in) {
  Recordings recs;
  std::vector<bool> good_somewhere(tape.size(), false);
  for (size_t r = 0; r < count; ++r) {
    Blocks rec;
    size_t lost_or_doubled = 0;
    for (size_t i = 0; i < tape.size(); ++i) {
      const uint8_t op = in.next();
      switch (op % 8) {
      case 5:
        rec.push_back(damaged(tape[i], op >> 3));
        break;
      case 6:
        ++lost_or_doubled;
        break;
      case 7:
        rec.push_back(tape[i]);
        rec.push_back(op & 0x80 ? damaged(tape[i], op >> 3) : tape[i]);
        good_somewhere[i] = true;
        ++lost_or_doubled;
        break;
      default:
        rec.push_back(tape[i]);
        good_somewhere[i] = true;
        break;
      }
    }
    recs.with_lost_or_doubled += lost_or_doubled > 0;
    recs.most_lost_or_doubled = std::max(recs.most_lost_or_doubled, lost_or_doubled);
    recs.blocks.push_back(std::move(rec));
  }
  for (bool g : good_somewhere)
    recs.every_block_good_somewhere = recs.every_block_good_somewhere && g;
  return recs;
}

// A block merged from copies that are all bad: its checksum holds, and every byte of it is one
// that a copy at its position read there.
void check_merged(const RepairResult &r, size_t i, const std::vector<const Blocks *> &recs) {
  const CasBlock &merged = r.blocks[i];
  check(cas_block_good(merged), "a merged block fails its checksum at", std::to_string(i));
  std::vector<const CasBlock *> copies;
  for (size_t k = 0; k < recs.size(); ++k) {
    if (r.positions.at(i, k) == no_block) continue;
    const CasBlock &copy = (*recs[k])[r.positions.at(i, k)];
    check(!cas_block_good(copy), "a block merged where a copy was good at", std::to_string(i));
    if (copy.type == merged.type && copy.length == merged.length) copies.push_back(&copy);
  }
  check(copies.size() >= 2, "a block merged from fewer than two copies at", std::to_string(i));
  for (size_t j = 0; j <= merged.length; ++j) {
    auto at = [&](const CasBlock &b) { return j < b.length ? b.data[j] : b.stored_checksum; };
    bool read = false;
    for (const CasBlock *copy : copies)
      read = read || at(*copy) == at(merged);
    check(read, "a merged byte no copy read at", std::to_string(i));
  }
}

// Every kept block is the one its source names (or merged from the copies), every dropped one
// exists, and the counts agree with the choices.
void check_accounting(const RepairResult &r, const std::vector<const Blocks *> &recs) {
  check(r.chosen.size() == r.blocks.size(), "not one choice per block");
  size_t still_bad = 0, undecided = 0;
  for (size_t i = 0; i < r.blocks.size(); ++i) {
    const RepairedBlock &c = r.chosen[i];
    check(c.recording < recs.size() && c.source_index < recs[c.recording]->size(),
          "a block from nowhere at", std::to_string(i));
    if (c.merged)
      check_merged(r, i, recs);
    else
      check(block_difference(r.blocks[i], (*recs[c.recording])[c.source_index]).empty(),
            "a block differs from its source at", std::to_string(i));
    check(c.still_bad == !cas_block_good(r.blocks[i]), "still bad does not match the checksum");
    still_bad += c.still_bad;
    undecided += c.undecided;
    check(!repaired_block_line(r, i).empty(), "an empty report line");
  }
  check(still_bad == r.still_bad && undecided == r.undecided, "counts disagree with choices");
  for (const DroppedRepeat &d : r.dropped)
    check(d.recording < recs.size() && d.source_index < recs[d.recording]->size() &&
              d.before <= r.blocks.size(),
          "a dropped block from nowhere");
}

// The same blocks as the tape. Which of two identical blocks a copy came from cannot be told,
// so the leader before each, which may differ between them, is left out.
bool same_tape(const Blocks &result, const Blocks &tape) {
  if (result.size() != tape.size()) return false;
  for (size_t i = 0; i < tape.size(); ++i)
    if (!same_content(result[i], tape[i]) || result[i].stored_checksum != tape[i].stored_checksum)
      return false;
  return true;
}

} // namespace

// The first byte gives the number of recordings, the second the tape's length; then one or
// more bytes per tape block, then one byte per block and recording saying what befell it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Input in(data, size);
  const size_t count = 1 + in.next() % 4;
  const size_t length = in.next() % 17;
  Blocks tape;
  for (size_t i = 0; i < length; ++i)
    tape.push_back(tape_block(in));
  const Recordings recs = record(tape, count, in);

  for (const Blocks &rec : recs.blocks)
    check(diff_blocks(rec, rec).empty(), "a recording differs from itself");

  std::vector<const Blocks *> order;
  for (const Blocks &rec : recs.blocks)
    order.push_back(&rec);
  const RepairResult first = repair_recordings(order);
  check_accounting(first, order);

  if (!recs.every_block_good_somewhere || recs.with_lost_or_doubled * 2 >= count ||
      recs.most_lost_or_doubled > max_lost_or_doubled)
    return 0;
  // Every rotation of the recordings and the reverse of each.
  for (int reversed = 0; reversed < 2; ++reversed) {
    for (size_t turn = 0; turn < count; ++turn) {
      const RepairResult r = repair_recordings(order);
      check(same_tape(r.blocks, tape), "the result is not the tape");
      check(r.good() == !tape.empty(), "a result equal to the tape is not called good");
      std::rotate(order.begin(), order.begin() + 1, order.end());
    }
    std::reverse(order.begin(), order.end());
  }
  return 0;
}
