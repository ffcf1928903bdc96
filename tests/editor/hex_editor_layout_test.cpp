// The editor window as start-up builds it, and how Edit block opens it.
#include "editor_fixture.h"

// Included after gtest, since the X11 headers it pulls in define None and Bool.
#include <FL/fl_draw.H>

namespace {

TEST_F(EditorTest, BuiltToTheMeasuredTextWidthStripedAndHidden) {
  // A second editor, so the layout can be seen before anything showed or striped it.
  auto *fresh = new Zorvel_HexEditorWindow();
  EXPECT_FALSE(fresh->shown());
  EXPECT_STREQ(fresh->label(), "Edit block");
  // On entry fl_measure reads w as a wrap width, so it starts at zero. The font must be set first,
  // because the measuring uses the current one. The text is the 16 characters of a row with a
  // space on each side.
  int w = 0, h = 0;
  fl_font(FL_COURIER, fresh->text_rows[0]->labelsize());
  fl_measure(" ................ ", w, h);
  ASSERT_GT(w, 100);
  // The text column starts at 410 and is w wide, which leaves a margin of 10 at the right.
  EXPECT_EQ(fresh->w(), w + 420);
  EXPECT_EQ(fresh->h(), 420);
  EXPECT_EQ(fresh->frame->w(), w + 402);
  for (Fl_Box *row : fresh->text_rows) {
    EXPECT_EQ(row->x(), 410);
    EXPECT_EQ(row->w(), w);
  }
  EXPECT_EQ(fresh->text_rows[15]->y(), 310);
  // Row 3, column 5 is cell 53, at x 135 and y 70.
  const Fl_Input *c = fresh->cells[16 * 3 + 5];
  EXPECT_EQ(c->x(), 10 + 25 * 5);
  EXPECT_EQ(c->y(), 10 + 20 * 3);
  EXPECT_STREQ(c->value(), "FF");
  EXPECT_EQ(fresh->info->y(), 341);
  EXPECT_EQ(fresh->info->w(), w + 402);
  // The division rounds down. With w = 126, a is 508 / 3 = 169 and the buttons start at 10, 189
  // and 368, each 10 after the last one's end.
  const int a = (w + 402 - 20) / 3;
  const Fl_Button *buttons[] = {fresh->update_button, fresh->reset_button, fresh->done_button};
  const int xs[] = {10, a + 20, 2 * a + 30};
  const char *labels[] = {"Update block", "Reset block", "Done"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(buttons[i]->x(), xs[i]);
    EXPECT_EQ(buttons[i]->y(), 381);
    EXPECT_EQ(buttons[i]->w(), a);
    EXPECT_STREQ(buttons[i]->label(), labels[i]);
  }

  // Until stripe_rows runs, odd rows have the same background as even ones.
  EXPECT_EQ(fresh->odd_row_colour, FL_BACKGROUND2_COLOR);
  EXPECT_EQ(fresh->cells[16]->color(), FL_BACKGROUND2_COLOR);
  fresh->stripe_rows();
  EXPECT_EQ(fresh->odd_row_colour, 18u);
  for (int r = 0; r < 16; ++r) {
    const Fl_Color row_colour = r % 2 ? 18u : FL_BACKGROUND2_COLOR;
    EXPECT_EQ(fresh->text_rows[r]->color(), row_colour) << "row " << r;
    EXPECT_EQ(fresh->cells[16 * r]->color(), row_colour) << "row " << r;
    EXPECT_EQ(fresh->cells[16 * r + 15]->color(), row_colour) << "row " << r;
  }
  delete fresh;

  EXPECT_TRUE(hex_editor->modal());
  EXPECT_FALSE(hex_editor->shown());
}

TEST_F(EditorTest, TabWalksTheCellsRowByRowThenTheButtons) {
  // With 255 data bytes the checksum lands in cell 255, so the block uses the whole grid.
  load(left_side, block_bytes(0x01, Bytes(255, 0x11)));
  open(left_side, 0);
  focus_cell(15);
  press(ed, tab);
  EXPECT_EQ(Fl::focus(), ed->cells[16]);
  focus_cell(255);
  const Fl_Widget *order[] = {ed->update_button, ed->reset_button, ed->done_button};
  // Each Tab starts from the widget the previous one reached, so the order of the list matters.
  for (const Fl_Widget *next : order) {
    press(ed, tab);
    EXPECT_EQ(Fl::focus(), next);
  }
}

TEST_F(EditorTest, NoBlockSelectedOpensNothing) {
  load(left_side, block_bytes(0x01, {0x01}));
  for (int line : {0, 1}) {
    left_side.list->value(line);
    left_side.edit_button->do_callback();
    EXPECT_FALSE(ed->shown()) << "line " << line;
  }
}

} // namespace
