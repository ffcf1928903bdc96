// Two damaged recordings of one real tape merged into a good copy in the window.
#include "gui_fixture.h"
#include "list_view.h"

namespace {

// Offset of block k's checksum byte in the file the image was loaded from.
size_t checksum_offset(const CasImage &img, size_t k) {
  size_t end = 0;
  for (size_t i = 0; i <= k; ++i)
    end += img.blocks[i].leader_count + 4u + img.blocks[i].length;
  return end - 1;
}

bool any_line_contains(const Side &s, const std::string &text) {
  for (const std::string &line : list_lines(s.list))
    if (line.find(text) != std::string::npos) return true;
  return false;
}

TEST_F(GuiTest, TwoDamagedRecordingsMergeIntoTheUndamagedTape) {
  if (corpus_dir().empty()) GTEST_SKIP() << "the cassette corpus is not beside the project";
  const std::string original_path = corpus_dir() + "/snakey.cas";
  const Bytes original = read_file(original_path);
  // The tape ends with its end block and one leader byte, with no emulator trailer.
  ASSERT_GE(original.size(), 5u);
  ASSERT_EQ(Bytes(original.end() - 5, original.end()), (Bytes{0x3C, 0xFF, 0x00, 0xFF, 0x55}));
  const Bytes expected = with_two_byte_trailer(original, 1);

  CasImage reference;
  ASSERT_TRUE(reference.load(original_path));
  ASSERT_EQ(reference.blocks.size(), 14u);
  constexpr size_t bad_in_first = 3, bad_in_second = 9;

  TempDir dir;
  Bytes first = original, second = original;
  first[checksum_offset(reference, bad_in_first)] ^= 0x5A;
  second[checksum_offset(reference, bad_in_second)] += 1;
  write_file(dir.file("recording-1.cas"), first);
  write_file(dir.file("recording-2.cas"), second);
  press_with_path(left_side.load_button, dir.file("recording-1.cas"));
  press_with_path(right_side.load_button, dir.file("recording-2.cas"));

  const int first_bad_line = bad_in_first + 2, second_bad_line = bad_in_second + 2;
  ASSERT_NE(left_side.list->text(first_bad_line), nullptr);
  EXPECT_NE(std::string(left_side.list->text(first_bad_line)).find("@C88@.003 DATA"),
            std::string::npos);
  EXPECT_NE(std::string(right_side.list->text(second_bad_line)).find("CRC Mismatch"),
            std::string::npos);

  // Only checksum bytes differ, so every pair compares equal.
  press(compare_button);
  for (const Side *s : {&left_side, &right_side})
    for (int n = 2; n <= s->list->size(); ++n)
      EXPECT_EQ(std::string(s->list->text(n)).rfind("@B16", 0), 0u) << "line " << n;

  // Left: put the right's good copy in front of the bad block, then delete the bad one.
  right_side.list->select(first_bad_line);
  left_side.list->select(first_bad_line);
  press(copy_left_button);
  ASSERT_EQ(left_side.image.blocks.size(), 15u);
  left_side.list->select(first_bad_line + 1);
  press(left_side.delete_button);

  // Right: the same the other way.
  left_side.list->select(second_bad_line);
  right_side.list->select(second_bad_line);
  press(copy_right_button);
  right_side.list->select(second_bad_line + 1);
  press(right_side.delete_button);

  for (const Side *s : {&left_side, &right_side}) {
    EXPECT_EQ(s->image.blocks.size(), 14u);
    EXPECT_FALSE(any_line_contains(*s, "CRC Mismatch"));
  }
  press_with_path(left_side.save_button, dir.file("merged-left.cas"));
  press_with_path(right_side.save_button, dir.file("merged-right.cas"));
  EXPECT_TRUE(script.alerts.empty());
  EXPECT_EQ(read_file(dir.file("merged-left.cas")), expected);
  EXPECT_EQ(read_file(dir.file("merged-right.cas")), expected);
}

} // namespace
