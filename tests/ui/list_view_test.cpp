// The block lists in the window: normal mode from a real tape, and comparison mode.
#include "gui_fixture.h"
#include "list_view.h"

namespace {

TEST_F(GuiTest, RealTapeListsOneBlackLinePerBlockUnderTheHeader) {
  if (corpus_dir().empty()) GTEST_SKIP() << "the cassette corpus is not beside the project";
  const std::string path = corpus_dir() + "/snakey.cas";
  press_with_path(left_side.load_button, path);

  const std::vector<std::string> lines = list_lines(left_side.list);
  ASSERT_EQ(lines.size(), 15u) << "header and 14 blocks";
  EXPECT_EQ(lines[0], "@f@.Num Type Size CRCF CRCC\n");
  EXPECT_EQ(lines[1], "@f@C56@.000 NAME   15    7    7 SNAKEY  ");
  EXPECT_EQ(lines[2], "@f@C56@.001 DATA  255   84   84 ");
  // Line n + 1 shows block n, since the header takes index 0. The end block's 255 is its type 0xFF
  // plus a length of 0.
  EXPECT_EQ(lines[14], "@f@C56@.013 END     0  255  255 ");
  // Covers the rows not spelled out above, but shows no more than agreement with normal_lines; the
  // literals are what fix the format.
  EXPECT_EQ(lines, normal_lines(left_side.image.blocks));
}

// Block j of one side against block j of the other, as Compare colours them.
struct Pair {
  const char *what;
  CasBlock left, right;
  int background; // 16 equal data areas, 17 different
};

// Takes the block by value, so the change touches a copy. The stored checksum stays as it was, so
// the altered blocks are compared with a stale one.
CasBlock with(CasBlock b, void (*change)(CasBlock &)) {
  change(b);
  return b;
}

TEST_F(GuiTest, CompareColoursEqualDataAreasGreenDifferentRedAndUnmatchedWhite) {
  // Type 1, length 3 and three bytes of 0x44 sum to 1 + 3 + 204 = 208, so a stored 0 is a
  // mismatch; the literal row at the end expects both numbers.
  CasBlock bad = make_block(0x01, 3, 0x44, 2);
  bad.stored_checksum = 0;
  const Pair pairs[] = {
      {"same block", make_block(0x01, 4, 0x10, 2), make_block(0x01, 4, 0x10, 2), 16},
      {"one data byte differs", make_block(0x01, 4, 0x10, 2),
       with(make_block(0x01, 4, 0x10, 2), [](CasBlock &b) { b.data[3] = 0x11; }), 17},
      {"two empty end blocks", make_block(0xFF, 0, 0, 2), make_block(0xFF, 0, 0, 7), 16},
      {"end block and empty data block", make_block(0xFF, 0), make_block(0x01, 0), 16},
      {"zero fill counts: length 2 and length 3 ending in 0", make_block(0x01, 2, 0x05),
       with(make_block(0x01, 2, 0x05), [](CasBlock &b) { b.length = 3; }), 16},
      {"checksum, leader and type ignored", bad, make_block(0x3A, 3, 0x44, 99), 16},
      {"bad block differs by its data", bad, make_block(0x01, 3, 0x45, 2), 17},
  };
  std::vector<CasBlock> left, right;
  for (const Pair &p : pairs) {
    left.push_back(p.left);
    right.push_back(p.right);
  }
  // Only the right image goes on: its extra blocks have no counterpart.
  right.push_back(make_block(0x01, 8, 0x66));
  right.push_back(bad);
  set_blocks(left_side, left);
  set_blocks(right_side, right);
  left_side.list->select(2);
  right_side.list->select(3);

  press(compare_button);
  const std::vector<std::string> l = list_lines(left_side.list), r = list_lines(right_side.list);
  ASSERT_EQ(l.size(), left.size() + 1);
  ASSERT_EQ(r.size(), right.size() + 1);
  EXPECT_EQ(l[0], list_header);
  EXPECT_EQ(r[0], list_header);
  for (size_t j = 0; j < std::size(pairs); ++j) {
    SCOPED_TRACE(pairs[j].what);
    const unsigned n = static_cast<unsigned>(j);
    EXPECT_EQ(l[j + 1], format_block_line(left[j], n, pairs[j].background));
    EXPECT_EQ(r[j + 1], format_block_line(right[j], n, pairs[j].background));
  }
  // Seven pairs occupy blocks 0 to 6, so the unmatched ones are blocks 7 and 8, at indices 8 and 9
  // of the lines.
  const size_t extra = std::size(pairs);
  EXPECT_EQ(r[extra + 1], format_block_line(right[extra], static_cast<unsigned>(extra), 7));
  // The mismatch keeps its red text and message on a white background. The "00" prefix suits
  // one-digit block numbers only: with nine pairs extra + 1 becomes 10 and the expected number
  // would read 0010.
  EXPECT_EQ(r[extra + 2],
            "@B7@f@C88@.00" + std::to_string(extra + 1) + " DATA    3    0  208 CRC Mismatch");
  EXPECT_EQ(left_side.list->value(), 0) << "rebuilding clears the selection";
  EXPECT_EQ(right_side.list->value(), 0) << "rebuilding clears the selection";
}

TEST_F(GuiTest, CompareThreeBlocksWithFiveLeavesTheLastTwoWhite) {
  std::vector<CasBlock> three, five;
  for (uint8_t i = 0; i < 5; ++i) {
    if (i < 3) three.push_back(make_block(0x01, 10, i));
    five.push_back(make_block(0x01, 10, i == 1 ? 0x77 : i));
  }
  set_blocks(left_side, three);
  set_blocks(right_side, five);
  press(compare_button);

  // Keeps what precedes "@f": a compared row yields "@B16", while the header, which starts with
  // "@f", yields an empty string.
  const auto background_of = [](const std::string &line) {
    return line.substr(0, line.find("@f"));
  };
  std::vector<std::string> left_bg, right_bg;
  for (const std::string &line : list_lines(left_side.list))
    left_bg.push_back(background_of(line));
  for (const std::string &line : list_lines(right_side.list))
    right_bg.push_back(background_of(line));
  EXPECT_EQ(left_bg, (std::vector<std::string>{"", "@B16", "@B17", "@B16"}));
  EXPECT_EQ(right_bg, (std::vector<std::string>{"", "@B16", "@B17", "@B16", "@B7", "@B7"}));
}

TEST_F(GuiTest, CompareOfEmptyImagesLeavesOnlyTheHeaders) {
  press(compare_button);
  EXPECT_EQ(list_lines(left_side.list), std::vector<std::string>{list_header});
  EXPECT_EQ(list_lines(right_side.list), std::vector<std::string>{list_header});
}

} // namespace
