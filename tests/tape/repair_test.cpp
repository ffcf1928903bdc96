// Rebuilding real tapes from damaged recordings of them, and how each block is accounted for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>

#include "repair.h"
#include "tape_fixtures.h"

namespace {

using Blocks = std::vector<CasBlock>;
using Maker = std::function<std::vector<Blocks>(const Blocks &)>;

// Damages copies of a known tape in known places, merges them again and compares the result with
// the tape. Two kinds of tape are used: real images, whose tests are skipped when the corpus is
// absent, and short tapes spelled as letters, which make repeated blocks easy to write down. From
// there the tests go through repair_recordings for the merge, plan_repair for a plan that can
// still be changed, and align_recordings for the pairing of blocks alone. The pointers handed to
// them refer into the caller's vector; one built in the call itself lives only until the end of
// that full expression.
std::vector<const Blocks *> pointers(const std::vector<Blocks> &recordings) {
  std::vector<const Blocks *> p;
  for (const Blocks &r : recordings)
    p.push_back(&r);
  return p;
}

// Leader counts are compared along with content and stored checksum, so a merge that gets the
// bytes right but changes a leader length still fails.
bool same_blocks(const Blocks &a, const Blocks &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!same_content(a[i], b[i]) || a[i].stored_checksum != b[i].stored_checksum ||
        a[i].leader_count != b[i].leader_count)
      return false;
  }
  return true;
}

// make receives the undamaged tape and returns the recordings in the order in which the merge is
// to see them.
struct RecoveryCase {
  const char *what;
  Maker make;
};

// Every case damages each recording somewhere else, so only a merge gets the tape back.
const RecoveryCase recovery_cases[] = {
    {"different blocks damaged",
     [](const Blocks &o) {
       // Blocks 3 and 7 are damaged in a, block 5 and the last one in b. With at least ten blocks
       // the last index is 9 or more, so no position is damaged in both.
       Blocks a = o, b = o;
       spoil_checksum(a, 3);
       spoil_data(a, 7);
       spoil_data(b, 5);
       spoil_checksum(b, o.size() - 1);
       return std::vector<Blocks>{a, b};
     }},
    {"one recording lost a block",
     [](const Blocks &o) {
       // The drop comes first and shifts what follows: index 8 of a is block 9 of the tape by
       // then, while index 2 of b is still block 2.
       Blocks a = o, b = o;
       drop_block(a, 4);
       spoil_data(a, 8);
       spoil_data(b, 2);
       return std::vector<Blocks>{a, b};
     }},
    {"one recording read a block twice",
     [](const Blocks &o) {
       // The only good copies of block 6 are the two in a, since the single one in b is damaged.
       // The merge has to take the good data from a without taking the repeat as well.
       Blocks a = o, b = o;
       double_block(a, 6);
       spoil_checksum(a, 1);
       spoil_data(b, 6);
       spoil_data(b, 9, 0);
       return std::vector<Blocks>{a, b};
     }},
    {"one lost and the other doubled the same block",
     [](const Blocks &o) {
       // Neither recording holds block 3 exactly once. Doubling moves the later blocks of b up by
       // one, so its index 5 is block 4 of the tape, which a still holds undamaged at index 3.
       Blocks a = o, b = o;
       drop_block(a, 3);
       double_block(b, 3);
       spoil_data(b, 5);
       return std::vector<Blocks>{a, b};
     }},
    {"three recordings, two agree against a good-looking misread",
     [](const Blocks &o) {
       // The rewritten block 5 in a passes its own checksum, so the checksum cannot expose it;
       // only the agreement of b and c outvotes it. Blocks 2 and 8 are damaged in one recording
       // each.
       Blocks a = o, b = o, c = o;
       rewrite_data(a, 5);
       spoil_data(b, 2);
       spoil_checksum(c, 8);
       return std::vector<Blocks>{a, b, c};
     }},
};

class Recovery : public ::testing::TestWithParam<const char *> {};

TEST_P(Recovery, GetsTheUndamagedTapeBack) {
  const Blocks original = corpus_blocks(GetParam());
  if (original.empty()) GTEST_SKIP() << "corpus image " << GetParam() << " not found";
  // The cases use fixed indices up to 9, so a shorter tape would send the damage helpers past its
  // end.
  ASSERT_GE(original.size(), 10u);
  for (const RecoveryCase &c : recovery_cases) {
    const std::vector<Blocks> recordings = c.make(original);
    const RepairResult result = repair_recordings(pointers(recordings));
    EXPECT_TRUE(result.good()) << c.what;
    EXPECT_TRUE(same_blocks(result.blocks, original)) << c.what;
    // chosen runs parallel to blocks, with one entry for each block of the result.
    ASSERT_EQ(result.chosen.size(), result.blocks.size()) << c.what;
    for (size_t i = 0; i < result.blocks.size(); ++i)
      EXPECT_TRUE(cas_block_good(result.blocks[i])) << c.what << " block " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, Recovery,
                         ::testing::Values("jaws.cas", "snakey.cas", "blitz_coco.cas",
                                           "discolights_alldream.cas"),
                         [](const auto &info) {
                           // Test names may hold only letters, digits and underscores, so the name
                           // is cut at the dot: blitz_coco.cas becomes blitz_coco.
                           std::string n = info.param;
                           return n.substr(0, n.find('.'));
                         });

// Each recording gets damage of its own so that every line has one cause. Recordings count from 0
// in the fields and from 1 in the text: the dropped entry has recording 2 and prints as recording
// 3.
TEST(Repair, SaysWhereEachBlockCameFromAndWhatTheOthersHad) {
  const Blocks original = corpus_blocks("jaws.cas");
  if (original.empty()) GTEST_SKIP() << "corpus image jaws.cas not found";
  Blocks a = original, b = original, c = original;
  spoil_data(a, 1);
  drop_block(b, 2);
  rewrite_data(c, 4);
  double_block(c, 9);
  const RepairResult r = repair_recordings(pointers({a, b, c}));
  // b is one block short and c one block long, yet the result must have the length of the tape:
  // the gap in b is filled and the repeat in c dropped.
  ASSERT_EQ(r.blocks.size(), original.size());
  EXPECT_EQ(repaired_block_line(r, 0), "000 NAME  from 1");
  EXPECT_EQ(repaired_block_line(r, 1), "001 DATA  from 2; bad in 1");
  EXPECT_EQ(repaired_block_line(r, 2), "002 DATA  from 1; missing in 2");
  EXPECT_EQ(repaired_block_line(r, 4),
            "004 DATA  from 1; conflict: 1, 2 against 3, majority taken");
  ASSERT_EQ(r.dropped.size(), 1u);
  EXPECT_EQ(r.dropped[0].recording, 2u);
  EXPECT_EQ(r.dropped[0].before, 9u);
  EXPECT_EQ(dropped_line(r.dropped[0]),
            "dropped block 009 of recording 3: a repeat of its neighbour");
}

TEST(Repair, ADamagedPositionEverywhereStaysBadAndKeepsTheLeastDamagedCopy) {
  const Blocks original = corpus_blocks("snakey.cas");
  if (original.empty()) GTEST_SKIP() << "corpus image snakey.cas not found";
  Blocks a = original, b = original, c = original;
  // Recording 2 has the most damage at block 4; 1 and 3 each one wrong byte.
  spoil_data(a, 4, 10);
  // a and b have the same wrong byte 10, so a vote among the three copies picks the wrong value
  // there, and the voted block fails its checksum. The copies differ at bytes 10, 20, 30 and 40
  // with two values each, which makes the 16 combinations in the expected line.
  spoil_data(b, 4, 10);
  spoil_data(b, 4, 20);
  spoil_data(b, 4, 30);
  spoil_data(c, 4, 40);
  // b, with three wrong bytes, goes first, so keeping simply the first copy would fail the test.
  // The least damaged copy expected is a, which is index 1 here and "from 2" in the text.
  const RepairResult r = repair_recordings(pointers({b, a, c}));
  EXPECT_FALSE(r.good());
  EXPECT_EQ(r.still_bad, 1u);
  // The bad block stays in its place instead of being left out, so the blocks after it keep their
  // numbers.
  ASSERT_EQ(r.blocks.size(), original.size());
  EXPECT_FALSE(cas_block_good(r.blocks[4]));
  EXPECT_EQ(r.chosen[4].recording, 1u);
  EXPECT_EQ(repaired_block_line(r, 4), "004 DATA  from 2; still bad (the vote fails the checksum; "
                                       "ambiguous: 6 of 16 combinations pass)");
}

TEST(Repair, TwoGoodVersionsWithoutMajorityAreUndecided) {
  const Blocks original = corpus_blocks("snakey.cas");
  if (original.empty()) GTEST_SKIP() << "corpus image snakey.cas not found";
  Blocks a = original, b = original;
  // Both versions of block 6 pass their checksums, one against one. The result takes the version
  // of the first recording but must not call itself good.
  rewrite_data(b, 6);
  const RepairResult r = repair_recordings(pointers({a, b}));
  EXPECT_FALSE(r.good());
  EXPECT_EQ(r.undecided, 1u);
  EXPECT_EQ(r.chosen[6].recording, 0u);
  EXPECT_EQ(repaired_block_line(r, 6), "006 DATA  from 1; conflict without majority: 1 against 2");
}

// What the times of recordings may show: the two versions are two blocks. Parted, each stands
// alone, nothing is undecided any more, and a doubled read said after them is said one later.
TEST(Repair, APartedVersionBecomesABlockOfItsOwn) {
  const Blocks original = corpus_blocks("snakey.cas");
  if (original.empty()) GTEST_SKIP() << "corpus image snakey.cas not found";
  Blocks a = original, b = original;
  rewrite_data(b, 6);
  // The repeat lies behind position 6, so parting that position has to move the place noted for
  // the dropped block.
  double_block(a, 9);
  const PackedRecordings packed = pack_recordings(pointers({a, b}));
  RepairPlan plan = plan_repair(packed.views);
  ASSERT_EQ(plan.undecided, 1u);
  ASSERT_EQ(plan.dropped.size(), 1u);
  // part changes the plan in place, so the old values must be saved before the call.
  const size_t said_before = plan.dropped[0].before, size = plan.size();
  // Position 6 is split and the version of recording index 1 moves to a position of its own; false
  // puts it after the other version. The old block 7 becomes block 8, and the repeat noted at 9 is
  // then noted at 10.
  plan.part(6, 1, false);
  EXPECT_EQ(plan.size(), size + 1);
  EXPECT_EQ(plan.undecided, 0u);
  EXPECT_TRUE(plan.good());
  EXPECT_EQ(repaired_block_line(plan, 6), "006 DATA  from 1; missing in 2");
  EXPECT_EQ(repaired_block_line(plan, 7), "007 DATA  from 2; missing in 1");
  EXPECT_EQ(repaired_block_line(plan, 8), "008 DATA  from 1");
  EXPECT_EQ(plan.dropped[0].before, said_before + 1);
  // Before instead: the parted block comes first.
  RepairPlan other = plan_repair(packed.views);
  // This plan is built afresh from the same views, so position 6 is undivided again and only the
  // order of the two versions differs.
  other.part(6, 1, true);
  EXPECT_EQ(repaired_block_line(other, 6), "006 DATA  from 2; missing in 1");
  EXPECT_EQ(repaired_block_line(other, 7), "007 DATA  from 1; missing in 2");
}

TEST(Repair, BlocksTheTapeHoldsTwiceStayWhenMostRecordingsHaveBoth) {
  Blocks tape = corpus_blocks("snakey.cas");
  if (tape.empty()) GTEST_SKIP() << "corpus image snakey.cas not found";
  double_block(tape, 5); // a tape that really carries the same block twice
  Blocks lost = tape;
  drop_block(lost, 5);
  // Two of the three recordings hold the pair, so the third counts as having lost a copy. With the
  // pair in only one of three recordings, the extra copy would be dropped as a repeat, as in the
  // test of the jaws.cas tape.
  const RepairResult r = repair_recordings(pointers({tape, lost, tape}));
  EXPECT_TRUE(r.good());
  EXPECT_TRUE(same_blocks(r.blocks, tape));
  EXPECT_TRUE(r.dropped.empty());
}

// Tapes written as letters, one block each: N a name block, Z a data block of 255 zero bytes,
// D, A and B data blocks of other bytes, E an end block; a lower-case letter is a damaged
// copy of that block (a data byte read wrong, or the checksum where there is no data), and a
// '~' after a capital letter marks a copy whose checksum alone was read wrong.
CasBlock letter_block(char letter) {
  CasBlock b;
  // toupper is undefined for negative values, which a plain char may have, hence the cast to
  // unsigned char.
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  switch (upper) {
  case 'N':
    b.type = 0x00;
    b.length = 15;
    // The length is given because the text holds zero bytes: 8 characters of name and 7 more
    // bytes. TRIPLETS below differs from it in 6 of the 15 bytes, so the two blocks are alike
    // without being equal.
    std::memcpy(b.data.data(), "TWINS   \x02\x00\x00\x00\x00\x00\x00", 15);
    break;
  case 'M': // another name block, as like N as two names are
    b.type = 0x00;
    b.length = 15;
    std::memcpy(b.data.data(), "TRIPLETS\x02\x00\x00\x00\x00\x00\x00", 15);
    break;
  case 'E':
    b.type = 0xFF;
    break;
  case 'O': // an empty data block: as short as an end block, only its type tells them apart
    b.type = 0x01;
    break;
  case 'P': // two one-byte data blocks: one wrong byte makes a copy of either like the other
  case 'Q':
    b.type = 0x01;
    b.length = 1;
    b.data[0] = upper == 'P' ? 0x02 : 0x01;
    break;
  default:
    b.type = 0x01;
    b.length = 255;
    if (upper != 'Z')
      for (size_t i = 0; i < 255; ++i)
        b.data[i] = static_cast<uint8_t>(i * (upper - 'A' + 3));
    break;
  }
  b.stored_checksum = b.computed_checksum = cas_checksum(b.type, b.length, b.data.data());
  // Each block gets the same leader length, so leaders give no hint about which copy belongs
  // where.
  b.leader_count = 128;
  if (letter != upper) {
    if (b.length > 0) {
      // Flipping bit 6 moves the sum by 64 up or down, so it can never match the stored checksum
      // by chance. For z the stored value stays 0x00 and the computed one becomes 0x40. A one-byte
      // block has its only byte changed, because the index is held to length - 1.
      b.data[std::min<size_t>(7, b.length - 1)] ^= 0x40;
      b.computed_checksum = cas_checksum(b.type, b.length, b.data.data());
    } else {
      b.stored_checksum ^= 0x01;
    }
  }
  return b;
}

Blocks letter_blocks(const std::string &letters) {
  Blocks blocks;
  for (char c : letters) {
    // The mark changes the block added just before it, so a text must not begin with '~', as
    // back() needs a block to be there. E~ gives the same block as e.
    if (c == '~')
      blocks.back().stored_checksum ^= 0x01;
    else
      blocks.push_back(letter_block(c));
  }
  return blocks;
}

// The letters of a result; '?' for a block that is none of them.
std::string letters_of(const Blocks &blocks) {
  std::string text;
  for (const CasBlock &b : blocks) {
    char found = '?';
    for (char c : std::string("NMZDABEOPQnmzdabeopq")) {
      const CasBlock l = letter_block(c);
      // Stored checksums must match too, so a block with good data and a wrong checksum, such as
      // N~, is shown as '?' and cannot pass for the good letter.
      if (same_content(l, b) && l.stored_checksum == b.stored_checksum) found = c;
    }
    text += found;
  }
  return text;
}

struct RepeatCase {
  const char *what;
  std::vector<std::string> recordings;
  const char *result; // in every order of the recordings
};

// In the first row one take damages the second Z and the other the first, so pairing by place
// gives NZZDE, whereas pairing the good copies with each other would misplace the damaged ones. In
// the third row both takes damage the same copy, and it must stay a z: it is neither dropped nor
// replaced by its good twin.
const RepeatCase repeat_cases[] = {
    {"twins, each take damages the other copy", {"NZzDE", "NzZDE"}, "NZZDE"},
    {"twins, and a perfect take", {"NZzDE", "NzZDE", "NZZDE"}, "NZZDE"},
    {"twins, every take damages the same copy", {"NZzDE", "NZzDE"}, "NZzDE"},
    {"triples, good copies spread over two takes", {"NzZzDE", "NZzZDE"}, "NZZZDE"},
    {"triples, each take damages another copy", {"NzZZDE", "NZzZDE", "NZZzDE"}, "NZZZDE"},
    {"twins at the start", {"zZDE", "ZzDE"}, "ZZDE"},
    {"twins at the end, no end block", {"NDZz", "NDzZ"}, "NDZZ"},
    {"two end blocks", {"NDEe", "NDeE"}, "NDEE"},
    {"a repeat far from its twin", {"NZDzE", "NzDZE"}, "NZDZE"},
    {"twins, one take lost a copy", {"NZDE", "NzZDE", "NZzDE"}, "NZZDE"},
    {"triples, one take lost two copies", {"NZDE", "NzZzDE", "NZzZDE"}, "NZZZDE"},
    {"twins, one take read a block twice", {"NZzDDE", "NzZDE"}, "NZZDE"},
    {"twins, one take read a copy again", {"NZZZDE", "NzZDE", "NZzDE"}, "NZZDE"},
    {"twins, one take read a copy again, damaged", {"NZZzdE", "NZZDE", "NzZDE"}, "NZZDE"},
    {"twins, one take lost a copy, the others damaged the same one",
     {"NZzdE", "NZzDE", "NZDE"},
     "NZZDE"},
    {"a name block twice, a take lost the zeros between", {"NNDe", "NZndE", "NzNDe"}, "NZNDE"},
    {"alternating repeats", {"NAbABaE", "NaBAbAE"}, "NABABAE"},
    {"end blocks after an empty data block read twice, damaged",
     {"oeeeda", "oeEEDA", "OoEeEDA"},
     "OEEEDA"},
    {"one-byte blocks, one take read the first twice, the others damaged one each",
     {"PPQDaE", "PqDAE", "pQDaE"},
     "PQDAE"},
    {"empty blocks, each take damaged other copies",
     {"EqOEoEEEeEEDEzzz", "EQoeOEEEEEEDEZZZ"},
     "EQOEOEEEEEEDEZZZ"},
    {"zeros and end blocks in turn, a take read the first zeros twice",
     {"dZEZEz", "D~ZEzEZ", "DZZEZeZ~", "DZeZEZ"},
     "DZEZEZ"},
    {"a name block then fifteen of another, damaged in data and in checksums",
     {"MNNNnNN~N~N~NNNNN~NN", "MnNNNN~NNNNNNNNNN"},
     "MNNNNNNNNNNNNNNN"},
    {"two names alike, a take lost the second of a pair, the other damaged both",
     {"MnNZ", "MNZ", "mnNZ"},
     "MNNZ"},
    {"a name block then a run of another, every other copy damaged, a place apart in each take",
     {"MNnNnNnNNN", "MnNnNnNNNN"},
     "MNNNNNNNNN"},
};

TEST(Repair, RepeatedBlocksComeBackWhateverTheOrderOfTheRecordings) {
  for (const RepeatCase &c : repeat_cases) {
    // The order has to start ascending: next_permutation then goes through every arrangement and
    // returns false after the last. Two recordings give 2 orders, three give 6 and four give 24.
    std::vector<size_t> order(c.recordings.size());
    for (size_t i = 0; i < order.size(); ++i)
      order[i] = i;
    do {
      std::vector<Blocks> recordings;
      std::string shown;
      for (size_t i : order) {
        recordings.push_back(letter_blocks(c.recordings[i]));
        shown += " " + c.recordings[i];
      }
      const RepairResult r = repair_recordings(pointers(recordings));
      EXPECT_EQ(letters_of(r.blocks), c.result) << c.what << ", recordings" << shown;
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

TEST(Align, PairsDamagedBlocksWithTheirOriginalsAcrossALostBlock) {
  const Blocks original = corpus_blocks("blitz_coco.cas");
  if (original.empty()) GTEST_SKIP() << "corpus image blitz_coco.cas not found";
  Blocks b = original;
  drop_block(b, 3);
  for (size_t i = 0; i < b.size(); ++i)
    if (b[i].length > 7) spoil_data(b, i); // only the end block is left to anchor on
  const std::vector<AlignedPosition> p = align_recordings(pointers({original, b}));
  ASSERT_EQ(p.size(), original.size());
  for (size_t i = 0; i < p.size(); ++i) {
    EXPECT_EQ(p[i][0], i);
    // Blocks before the gap keep their index, position 3 is empty in b, and later ones are one
    // lower: block 5 of the tape pairs with block 4 of b.
    EXPECT_EQ(p[i][1], i < 3 ? i : i == 3 ? no_block : i - 1) << i;
  }
}

// Positions hold up to three recordings in place and more beside them: copies, moves and
// assignments between the two kinds keep every index and no_block.
TEST(Align, PositionsHoldAnyNumberOfRecordings) {
  // The sizes lie on both sides of the three that fit in place, including none at all and exactly
  // three.
  for (const size_t n : {size_t{0}, size_t{1}, size_t{3}, size_t{4}, size_t{9}}) {
    AlignedPosition p(n);
    for (size_t r = 0; r < n; ++r) {
      EXPECT_EQ(p[r], no_block) << n;
      if (r % 2 == 0) p[r] = r * 1000003; // beyond 16 bits
    }
    const AlignedPosition copy = p;
    ASSERT_EQ(copy.size(), n);
    size_t r = 0;
    for (const size_t index : copy) {
      EXPECT_EQ(index, r % 2 == 0 ? r * 1000003 : no_block) << n << " " << r;
      ++r;
    }
    EXPECT_EQ(r, n);
    EXPECT_EQ(copy, p);
    // The target starts as the other kind or the same kind, with 2 slots in place or 5 beside. The
    // fill value 7 is never among the expected indices, so a slot left over from the old contents
    // would show.
    for (const size_t other : {size_t{2}, size_t{5}}) {
      AlignedPosition q(other, 7);
      q = copy;
      EXPECT_EQ(q, p) << n << " from " << other;
      AlignedPosition moved(std::move(q));
      EXPECT_EQ(moved, p) << n << " from " << other;
      AlignedPosition target(other, 7);
      target = std::move(moved);
      EXPECT_EQ(target, p) << n << " from " << other;
      if (n > 0) {
        target[n - 1] = target[0]; // one slot written from another
        EXPECT_EQ(target[n - 1], p[0]);
        EXPECT_EQ(target == p, n == 1) << n; // p[0] is 0, every later slot something else
      }
    }
  }
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ((AlignedPosition{no_block, 4, 0, 8}), (AlignedPosition{no_block, 4, 0, 8}));
  EXPECT_NE((AlignedPosition{no_block, 4, 0, 8}), (AlignedPosition{no_block, 4, 0, 9}));
  // An extra recording counts even when it has no block at this position: two slots never equal
  // three.
  EXPECT_NE((AlignedPosition{1, 2}), (AlignedPosition{1, 2, no_block}));
}

TEST(Align, NothingToAlignGivesNothing) {
  const Blocks none;
  EXPECT_TRUE(align_recordings(pointers({})).empty());
  EXPECT_TRUE(align_recordings(pointers({none, none})).empty());
  const Blocks one = corpus_blocks("hello_minimal.cas");
  if (one.empty()) GTEST_SKIP() << "corpus image hello_minimal.cas not found";
  const std::vector<AlignedPosition> p = align_recordings(pointers({none, one}));
  ASSERT_EQ(p.size(), one.size());
  // A recording with no blocks still keeps its slot, filled with no_block, so the slot number goes
  // on matching the recording number.
  EXPECT_EQ(p[0], (AlignedPosition{no_block, 0}));
}

} // namespace
