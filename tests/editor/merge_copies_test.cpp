// The editor beside the other side's copy of its block: the cells that differ are marked, and
// Ctrl+M merges the two copies where the checksum leaves one way.
#include <algorithm>
#include <vector>

#include "editor_fixture.h"

namespace {

// A data block of 20 bytes, then what this copy read wrong: byte, by how much.
Bytes damaged_copy(std::vector<std::pair<int, int>> wrong) {
  Bytes data;
  for (int i = 0; i < 20; ++i)
    data.push_back(static_cast<uint8_t>(0x30 + 7 * i));
  const Bytes good = block_bytes(0x01, data);
  for (const auto &[at, by] : wrong)
    data[at] = static_cast<uint8_t>(data[at] + by);
  return block_bytes(0x01, data, good.back()); // the checksum the tape was written with
}

// A key pressed with Ctrl held, as the toolkit's event loop delivers it.
void press_ctrl(Fl_Window *window, int letter, const char *text) {
  static char event_text[8];
  std::strncpy(event_text, text, sizeof event_text - 1);
  Fl::e_keysym = letter;
  Fl::e_text = event_text;
  Fl::e_length = static_cast<int>(std::strlen(event_text));
  Fl::e_state = FL_CTRL;
  Fl::handle(FL_KEYBOARD, window);
  Fl::e_state = 0;
}

TEST_F(EditorTest, CellsThatDifferAreMarkedAndCtrlMMergesTheCopies) {
  struct Case {
    const char *what;
    int right_by; // what the right copy read byte 12 wrong by; the left one byte 5 by +0x40
    bool merges;
    const char *said;
  };
  const Case cases[] = {
      {"one combination passes", 3, true, "Merged: checksum chose 1 of 4 combinations"},
      {"the wrong bytes cancel", -0x40, false, "Not merged: ambiguous: 2 of 4 combinations pass"},
  };
  const Bytes good = damaged_copy({});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    load(left_side, join({block_bytes(0x01, {0x01}), damaged_copy({{5, 0x40}})}));
    load(right_side, join({block_bytes(0x01, {0x01}), damaged_copy({{12, c.right_by}})}));
    open(left_side, 1);
    for (int k : {0, 4, 6, 11, 13, 19, 20, 21}) {
      const Fl_Color row = (k / 16) % 2 ? ed->odd_row_colour : FL_BACKGROUND2_COLOR;
      EXPECT_EQ(ed->cells[k]->color(), row) << "cell " << k;
    }
    EXPECT_NE(ed->cells[5]->color(), FL_BACKGROUND2_COLOR);
    EXPECT_NE(ed->cells[12]->color(), FL_BACKGROUND2_COLOR);
    EXPECT_STREQ(ed->info->label(),
                 "Size:20\n2 bytes differ from the right side's copy (marked); Ctrl+M merges");

    focus_cell(0);
    press(ed, {FL_Enter, "\r"}); // Return is not Ctrl+M, whatever text it brings
    EXPECT_EQ(cell(5), hex2(good[5 + 5] + 0x40));
    press_ctrl(ed, 'm', "\r");
    EXPECT_EQ(std::string(ed->info->label()).substr(std::string(ed->info->label()).find('\n') + 1),
              c.said);
    EXPECT_EQ(cell(5), hex2(c.merges ? good[5 + 5] : good[5 + 5] + 0x40));
    EXPECT_EQ(cell(12), hex2(good[5 + 12]));
    EXPECT_EQ(cas_block_good(ed->working), c.merges);
    EXPECT_FALSE(cas_block_good(left_side.image.blocks[1])); // the image waits for Update block
    if (!c.merges) continue;
    EXPECT_EQ(ed->cells[5]->color(), FL_BACKGROUND2_COLOR); // now as the right side has it
    EXPECT_NE(ed->cells[12]->color(), FL_BACKGROUND2_COLOR);
    ed->update_button->do_callback();
    const CasBlock &updated = left_side.image.blocks[1];
    EXPECT_TRUE(cas_block_good(updated));
    EXPECT_TRUE(std::equal(updated.data.begin(), updated.data.begin() + 20, good.begin() + 5));
  }
}

} // namespace
