// Delete block and the two transfer buttons, driven through list selections.
#include <cstring>

#include "gui_fixture.h"
#include "list_view.h"

namespace {

// Left: a name block, a data block with a wrong checksum and an end block.
std::vector<CasBlock> left_tape() {
  CasBlock name = make_block(0x00, 15, 0x20, 128);
  std::memcpy(name.data.data(), "LEFTNAME", 8);
  // The name bytes were overwritten after the block was built, so both checksums are computed
  // again over all 15 data bytes. Without this the name block would carry a wrong checksum too,
  // and only the data block is meant to.
  name.stored_checksum = name.computed_checksum = cas_checksum(0x00, 15, name.data.data());
  cas_set_name(name);
  CasBlock bad = make_block(0x01, 10, 0x11, 3);
  // XOR with 0xFF flips all eight bits, so the stored checksum differs from the computed one
  // whatever its value.
  bad.stored_checksum ^= 0xFF;
  return {name, bad, make_block(0xFF, 0, 0, 2)};
}

// Right: four blocks unlike any on the left.
std::vector<CasBlock> right_tape() {
  return {make_block(0x01, 20, 0x22, 130), make_block(0x01, 30, 0x33, 2),
          make_block(0x3A, 1, 0x44, 5), make_block(0xFF, 0, 0, 2)};
}

class TransferTest : public GuiTest {
protected:
  void SetUp() override {
    GuiTest::SetUp();
    set_blocks(left_side, left_tape());
    set_blocks(right_side, right_tape());
  }
  // Checks the image and the list drawn from it, so a change that reaches only one of them fails.
  // ASSERT_EQ leaves just this helper, not the calling test, but it keeps the loop from indexing
  // past the shorter vector.
  static void expect_blocks(const Side &s, const std::vector<CasBlock> &blocks) {
    ASSERT_EQ(s.image.blocks.size(), blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i)
      EXPECT_TRUE(same_block(s.image.blocks[i], blocks[i])) << "block " << i;
    EXPECT_EQ(list_lines(s.list), normal_lines(blocks));
  }
};

// One press of a copy button. Both lines are list lines, where block i stands on line i + 2.
struct Copy {
  bool to_right; // ">>>" when true, "<<<" otherwise
  int source_line, destination_line;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Copy.
void PrintTo(const Copy &c, std::ostream *os) {
  *os << (c.to_right ? ">>> " : "<<< ") << c.source_line << " before " << c.destination_line;
}

class CopyBlock : public TransferTest, public ::testing::WithParamInterface<Copy> {};

TEST_P(CopyBlock, InsertsTheWholeRecordInFrontOfTheSelectedBlockAndTouchesOnlyTheDestination) {
  const Copy &c = GetParam();
  Side &source = c.to_right ? left_side : right_side;
  Side &destination = c.to_right ? right_side : left_side;
  press(compare_button); // the source's comparison colours must survive the copy
  source.list->select(c.source_line);
  destination.list->select(c.destination_line);
  // Taken after the comparison and the selections, so the copy is the only action between this
  // snapshot and the check against it.
  const SideSnapshot source_before = snapshot(source);

  press(c.to_right ? copy_right_button : copy_left_button);

  // Built afresh rather than read from the sides, so a copy that altered its source could not
  // alter the expectation as well.
  std::vector<CasBlock> expected = c.to_right ? right_tape() : left_tape();
  const std::vector<CasBlock> from = c.to_right ? left_tape() : right_tape();
  // Copy{true, 3, 3} takes left index 1, the block with the wrong checksum, and puts it in front
  // of right index 1, which makes five blocks on the right.
  const CasBlock &copied = from[static_cast<size_t>(c.source_line - 2)];
  expected.insert(expected.begin() + (c.destination_line - 2), copied);
  expect_blocks(destination, expected);
  EXPECT_EQ(destination.list->value(), 0) << "the rebuilt list has no selection";
  expect_unchanged(source_before, source, "source side");
}

// The rows cover the first and last blocks of both sides as source or destination. Insertion is in
// front of the selected block, so no row puts a block after the last one.
INSTANTIATE_TEST_SUITE_P(Table, CopyBlock,
                         ::testing::Values(Copy{true, 3, 3}, Copy{true, 2, 5}, Copy{true, 4, 2},
                                           Copy{false, 2, 4}, Copy{false, 5, 2}, Copy{false, 3, 3}),
                         [](const auto &info) {
                           // Test names must be unique within the suite: 3 before 3 occurs in both
                           // directions and only the prefix tells them apart.
                           const Copy &c = info.param;
                           return std::string(c.to_right ? "to_right_" : "to_left_") +
                                  std::to_string(c.source_line) + "_before_" +
                                  std::to_string(c.destination_line);
                         });

class IgnoredCopy : public TransferTest, public ::testing::WithParamInterface<Copy> {};

TEST_P(IgnoredCopy, WithoutTwoSelectedBlocksNothingChanges) {
  const Copy &c = GetParam();
  Side &source = c.to_right ? left_side : right_side;
  Side &destination = c.to_right ? right_side : left_side;
  source.list->select(c.source_line, c.source_line > 0);
  destination.list->select(c.destination_line, c.destination_line > 0);
  // Both sides are recorded, since an ignored press must leave the source alone as well as the
  // destination.
  const SideSnapshot left_before = snapshot(left_side), right_before = snapshot(right_side);
  press(c.to_right ? copy_right_button : copy_left_button);
  expect_unchanged(left_before, left_side, "left");
  expect_unchanged(right_before, right_side, "right");
}

// Line 0 means nothing selected, line 1 is the header.
INSTANTIATE_TEST_SUITE_P(Table, IgnoredCopy,
                         ::testing::Values(Copy{true, 0, 3}, Copy{true, 1, 3}, Copy{true, 3, 0},
                                           Copy{true, 3, 1}, Copy{false, 2, 0}, Copy{false, 0, 2},
                                           Copy{false, 1, 1}),
                         [](const auto &info) {
                           const Copy &c = info.param;
                           return std::string(c.to_right ? "to_right_" : "to_left_") +
                                  std::to_string(c.source_line) + "_before_" +
                                  std::to_string(c.destination_line);
                         });

// The source selection is valid here, and the empty side's list has only its header to select, so
// the destination alone stops the copy.
TEST_F(TransferTest, NothingCanBeCopiedIntoAnImageWithoutBlocks) {
  set_blocks(right_side, {});
  left_side.list->select(2);
  right_side.list->select(1);
  const SideSnapshot left_before = snapshot(left_side), right_before = snapshot(right_side);
  press(copy_right_button);
  expect_unchanged(left_before, left_side, "left");
  expect_unchanged(right_before, right_side, "right");
}

// A row that deletes nothing leaves out the last member and gets -1.
struct Deletion {
  bool left;
  int line;        // selected before pressing; 0 nothing, 1 header
  int erased = -1; // index of the block that goes, -1 none
};

void PrintTo(const Deletion &d, std::ostream *os) {
  *os << (d.left ? "left" : "right") << " line " << d.line;
}

class DeleteBlock : public TransferTest, public ::testing::WithParamInterface<Deletion> {};

TEST_P(DeleteBlock, ErasesBlockLineMinusTwoOnlyOnItsOwnSide) {
  const Deletion &d = GetParam();
  Side &side = d.left ? left_side : right_side;
  Side &other = d.left ? right_side : left_side;
  // Comparing first gives the other side colours that a deletion here could wrongly clear.
  press(compare_button);
  side.list->select(d.line, d.line > 0);
  const SideSnapshot before = snapshot(side), other_before = snapshot(other);

  press(side.delete_button);
  expect_unchanged(other_before, other, "other side keeps its comparison colours");
  // Returning here also keeps -1 from being added to begin() below.
  if (d.erased < 0) {
    expect_unchanged(before, side, "nothing to delete");
    return;
  }
  std::vector<CasBlock> expected = d.left ? left_tape() : right_tape();
  expected.erase(expected.begin() + d.erased);
  expect_blocks(side, expected);
  EXPECT_EQ(side.list->value(), 0);

  // The selection went with the rebuild, so a second press deletes nothing more.
  press(side.delete_button);
  expect_blocks(side, expected);
}

// Each side has a row with no selection, one with the header and one with its last block.
INSTANTIATE_TEST_SUITE_P(Table, DeleteBlock,
                         ::testing::Values(Deletion{true, 0}, Deletion{true, 1},
                                           Deletion{true, 2, 0}, Deletion{true, 4, 2},
                                           Deletion{false, 0}, Deletion{false, 1},
                                           Deletion{false, 3, 1}, Deletion{false, 5, 3}),
                         [](const auto &info) {
                           const Deletion &d = info.param;
                           return std::string(d.left ? "left_line_" : "right_line_") +
                                  std::to_string(d.line);
                         });

TEST_F(TransferTest, DeletingTheOnlyBlockLeavesTheHeader) {
  set_blocks(right_side, {make_block(0xFF, 0)});
  right_side.list->select(2);
  press(right_side.delete_button);
  EXPECT_TRUE(right_side.image.blocks.empty());
  // The list keeps its header line even when the image holds no blocks.
  EXPECT_EQ(list_lines(right_side.list), std::vector<std::string>{list_header});
}

} // namespace
