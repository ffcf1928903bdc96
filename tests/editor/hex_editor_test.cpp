// The editor window driven through its widgets with real keystrokes, inside the real main
// window, on images loaded from small .cas files.
#include <vector>

#include "editor_fixture.h"

namespace {

// Cell 1 of the block 12 34 56 78, retyped; after each key the cell shows what is listed.
TEST_F(EditorTest, KeystrokesAreCleanedAndTakenAtOnce) {
  struct Step {
    Key key;
    const char *shown;
  };
  struct Case {
    const char *what;
    bool select; // replace the cell's text, or type at its end
    int cursor;  // where typing starts when not replacing
    std::vector<Step> steps;
    uint8_t byte;
  };
  const Case cases[] = {
      {"lower-case letter", true, 0, {{{'a', "a"}, "A"}}, 0x0A},
      {"two zeros", true, 0, {{{'0', "0"}, "0"}, {{'0', "0"}, "0"}}, 0x00},
      {"cleared cell", true, 0, {{backspace, "0"}}, 0x00},
      {"third character at the end", false, 2, {{{'9', "9"}, "34"}}, 0x34},
      {"third character at the start", false, 0, {{{'9', "9"}, "93"}}, 0x93},
      {"invalid letter", true, 0, {{{'G', "G"}, "0"}}, 0x00},
      {"g then 3", true, 0, {{{'g', "g"}, "0"}, {{'3', "3"}, "3"}}, 0x03},
      {"non-ASCII character", true, 0, {{{0xe9, "\xC3\xA9"}, "0"}}, 0x00},
  };
  load(left_side, block_bytes(0x01, {0x12, 0x34, 0x56, 0x78}));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    open(left_side, 0);
    focus_cell(1, c.select);
    if (!c.select) ed->cells[1]->position(c.cursor);
    for (const Step &s : c.steps) {
      press(ed, s.key);
      EXPECT_EQ(cell(1), s.shown);
    }
    EXPECT_EQ(ed->working.data[1], c.byte);
    const unsigned sum = 0x01 + 4 + 0x12 + c.byte + 0x56 + 0x78;
    EXPECT_EQ(cell(4), hex2(sum & 0xFF)); // the checksum cell follows the same keystroke
    EXPECT_EQ(cell(0), "12");
    EXPECT_EQ(left_side.image.blocks[0].data[1], 0x34); // the image waits for Update block
    ed->hide();
  }
}

TEST_F(EditorTest, ChecksumCellAndCellsBeyondAreRewrittenOnTheSameKeystroke) {
  load(left_side, block_bytes(0x01, {0x01, 0x02, 0x03, 0x04}, 0x99));
  open(left_side, 0);
  EXPECT_EQ(cell(4), "99"); // the stored checksum until the first keystroke
  EXPECT_EQ(cell(5), "");

  focus_cell(0);
  type(ed, "1"); // the byte stays 01, the checksum is corrected at once
  EXPECT_EQ(cell(4), "0F");

  focus_cell(4);
  type(ed, "77");
  EXPECT_EQ(cell(4), "F"); // the recomputed checksum, in the focused form
  focus_cell(5);
  type(ed, "7");
  EXPECT_EQ(cell(5), "");
  EXPECT_EQ(cell(4), "0F");
  EXPECT_EQ(ed->working.length, 4);
  EXPECT_EQ(ed->working.data[4], 0x00);
  EXPECT_EQ(ed->working.stored_checksum, 0x0F);
  EXPECT_STREQ(ed->text_rows[0]->label(), ".....           ");
}

TEST_F(EditorTest, FocusedFormLastsUntilTheNextEditElsewhere) {
  load(left_side, block_bytes(0x01, {0x12, 0x34, 0x56, 0x78}));
  open(left_side, 0);
  focus_cell(0);
  type(ed, "5");
  EXPECT_EQ(cell(0), "5");
  press(ed, tab); // leaving a cell runs no callback
  ASSERT_EQ(Fl::focus(), ed->cells[1]);
  EXPECT_EQ(cell(0), "5");
  type(ed, "6"); // Tab selected the next cell's text, so this replaces it
  EXPECT_EQ(cell(1), "6");
  EXPECT_EQ(cell(0), "05");

  Fl::focus(ed->update_button); // as a click on the button would
  ed->update_button->do_callback();
  EXPECT_EQ(cell(1), "06");
}

TEST_F(EditorTest, FullBlockShowsItsChecksumInTheLastCellAndCharacter) {
  Bytes data(255, 'A');
  unsigned rest = 0x01 + 255 + 254 * 'A';
  data[0] = static_cast<uint8_t>('Z' - rest); // makes the checksum "Z"
  load(left_side, block_bytes(0x01, data));
  open(left_side, 0);
  EXPECT_EQ(cell(254), "41");
  EXPECT_EQ(cell(255), "5A");
  EXPECT_STREQ(ed->text_rows[15]->label(), "AAAAAAAAAAAAAAAZ");
  EXPECT_STREQ(ed->info->label(), "Size:255");

  focus_cell(254);
  type(ed, "42");
  EXPECT_EQ(cell(255), "5B");
  EXPECT_STREQ(ed->text_rows[15]->label(), "AAAAAAAAAAAAAAB[");
}

TEST_F(EditorTest, NameBlockInfoLineFollowsTheEdits) {
  const Bytes name{'H',  'E',  'L',  'L',  'O',  ' ',  ' ', ' ',
                   0x02, 0x00, 0x00, 0xAB, 0xCD, 0x0C, 0x00};
  load(left_side, join({block_bytes(0x00, name), block_bytes(0xFF, {})}));
  open(left_side, 0);
  EXPECT_STREQ(ed->info->label(), "Name: HELLO    Size:15 Load: 0x0C00 Exec: 0xABCD");
  EXPECT_STREQ(ed->text_rows[0]->label(), "HELLO   ........");

  focus_cell(13);
  type(ed, "30");
  focus_cell(0);
  type(ed, "4A");
  EXPECT_STREQ(ed->info->label(), "Name: JELLO    Size:15 Load: 0x3000 Exec: 0xABCD");

  // "@" would start a symbol in a label: a dot in the text column, kept literal in the info line.
  focus_cell(0);
  type(ed, "40");
  EXPECT_EQ(ed->working.data[0], 0x40);
  EXPECT_EQ(ed->text_rows[0]->label()[0], '.');
  EXPECT_STREQ(ed->info->label(), "Name: @@ELLO    Size:15 Load: 0x3000 Exec: 0xABCD");

  left_side.list->value(3); // the end block
  left_side.edit_button->do_callback();
  EXPECT_STREQ(ed->info->label(), "Size:0");
  EXPECT_EQ(cell(0), "FF");
  EXPECT_EQ(cell(1), "");
}

TEST_F(EditorTest, UpdateBlockWritesTheCopyAndTheListLineTurnsBlack) {
  load(left_side, join({block_bytes(0x01, {0x10, 0x20}), block_bytes(0x01, {0x30, 0x40}, 0x00)}));
  ASSERT_EQ(std::string(left_side.list->text(3)).rfind("@f@C88@.001", 0), 0u);
  open(left_side, 1);
  focus_cell(0);
  type(ed, "31");
  EXPECT_EQ(left_side.image.blocks[1].data[0], 0x30);
  Fl::focus(ed->update_button);
  ed->update_button->do_callback();

  const CasBlock &b = left_side.image.blocks[1];
  EXPECT_EQ(b.data[0], 0x31);
  EXPECT_EQ(b.stored_checksum, (0x01 + 2 + 0x31 + 0x40) & 0xFF);
  EXPECT_EQ(b.computed_checksum, b.stored_checksum);
  EXPECT_EQ(std::string(left_side.list->text(3)), "@f@C56@.001 DATA    2  116  116 ");
  EXPECT_TRUE(ed->shown()); // Update block keeps the editor open
}

// Update block is a change to the image: the side is marked unsaved and Ctrl+Z in the main
// window takes the update back, checksum and all. An update that changes nothing is no change.
TEST_F(EditorTest, UpdateBlockMarksTheSideAndUndoTakesItBack) {
  load(left_side, join({block_bytes(0x01, {0x10, 0x20}), block_bytes(0x01, {0x30, 0x40}, 0x00)}));
  const std::string bad_line = left_side.list->text(3);
  const CasBlock before = left_side.image.blocks[1];

  open(left_side, 0); // a good block, updated as it is
  ed->update_button->do_callback();
  EXPECT_FALSE(left_side.status->changed()) << "nothing was changed";
  ed->hide();

  open(left_side, 1);
  focus_cell(0);
  type(ed, "31");
  ed->update_button->do_callback();
  EXPECT_TRUE(left_side.status->changed());
  EXPECT_FALSE(right_side.status->changed());
  ed->update_button->do_callback(); // again, with nothing new: still one step
  ed->hide();

  Fl::e_keysym = 'z';
  Fl::e_state = FL_CTRL;
  Fl::e_length = 0;
  Fl::handle(FL_KEYBOARD, main_window);
  Fl::e_state = 0;
  const CasBlock &b = left_side.image.blocks[1];
  EXPECT_EQ(b.data, before.data);
  EXPECT_EQ(b.stored_checksum, 0x00);
  EXPECT_EQ(std::string(left_side.list->text(3)), bad_line) << "red again";
  EXPECT_FALSE(left_side.status->changed());
}

TEST_F(EditorTest, DoneResetAndEscapeDropTheChanges) {
  load(left_side, block_bytes(0x01, {0x12, 0x34}, 0x00));
  const CasBlock before = left_side.image.blocks[0];
  open(left_side, 0);

  focus_cell(0);
  type(ed, "AA");
  Fl::focus(ed->reset_button);
  ed->reset_button->do_callback();
  EXPECT_EQ(cell(0), "12");
  EXPECT_EQ(cell(2), "00"); // the stored checksum again
  EXPECT_EQ(ed->working.data, before.data);

  focus_cell(0);
  type(ed, "AA");
  ed->done_button->do_callback();
  EXPECT_FALSE(ed->shown());
  EXPECT_EQ(left_side.image.blocks[0].data, before.data);
  EXPECT_EQ(left_side.image.blocks[0].stored_checksum, 0x00);

  open(left_side, 0);
  EXPECT_EQ(cell(0), "12");
  focus_cell(1);
  type(ed, "BB");
  press(ed, escape);
  EXPECT_FALSE(ed->shown());
  EXPECT_TRUE(main_window->shown()); // closing the editor does not close the program
  EXPECT_EQ(left_side.image.blocks[0].data, before.data);
}

TEST_F(EditorTest, KeystrokesRebuildTheListOfTheOpeningSideOnly) {
  const Bytes file = join({block_bytes(0x01, {0x01}), block_bytes(0xFF, {})});
  load(left_side, file);
  load(right_side, file);
  compare_images(compare_button, nullptr); // both lists now carry comparison colours
  left_side.list->value(2);

  open(right_side, 1);
  EXPECT_EQ(ed->target, &right_side.image.blocks[1]);
  EXPECT_EQ(ed->opener, right_side.edit_button);
  ASSERT_EQ(right_side.list->value(), 3);
  focus_cell(0); // the checksum cell of an empty end block
  type(ed, "1");
  // Normal mode again, still showing the image's block rather than the working copy.
  EXPECT_EQ(std::string(right_side.list->text(3)), "@f@C56@.001 END     0  255  255 ");
  EXPECT_EQ(right_side.list->value(), 0); // rebuilt, so nothing is selected
  EXPECT_EQ(std::string(left_side.list->text(3)), "@B16@f@C56@.001 END     0  255  255 ");
  EXPECT_EQ(left_side.list->value(), 2);
  ed->hide();

  open(left_side, 0);
  EXPECT_EQ(ed->target, &left_side.image.blocks[0]);
  focus_cell(0);
  type(ed, "2");
  EXPECT_EQ(std::string(left_side.list->text(2)), "@f@C56@.000 DATA    1    3    3 ");
  EXPECT_EQ(left_side.list->value(), 0);
}

} // namespace

namespace {

// A mouse button pressed and released at (x, y) of the main window; clicks: 1 more for a
// double-click.
void click_at(int x, int y, int clicks) {
  Fl::e_x = x;
  Fl::e_y = y;
  Fl::e_x_root = main_window->x() + x;
  Fl::e_y_root = main_window->y() + y;
  Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
  Fl::e_clicks = clicks;
  Fl::e_is_click = 1;
  Fl::e_state = FL_BUTTON1;
  Fl::handle(FL_PUSH, main_window);
  Fl::e_state = 0;
  Fl::handle(FL_RELEASE, main_window);
  Fl::e_clicks = 0;
}

// Where in the window a single click selects list line n; -1 when no point does.
int line_y(Fl_Select_Browser *list, int n) {
  // A list finds the line under the pointer only once it has been drawn, and under a loaded
  // X server the window may take a while to be shown and drawn.
  for (int tries = 0; tries < 40; ++tries) {
    Fl::wait(tries == 0 ? 0.0 : 0.05);
    for (int y = list->y() + 2; y < list->y() + list->h() - 2; ++y) {
      list->value(0);
      click_at(list->x() + 30, y, 0);
      if (list->value() == n) return y;
    }
  }
  return -1;
}

void key_in_main(int keysym) {
  static char text[1] = {};
  Fl::e_keysym = keysym;
  Fl::e_state = 0;
  Fl::e_text = text;
  Fl::e_length = 0;
  Fl::handle(FL_KEYBOARD, main_window);
}

} // namespace

// A double-click or Enter on a block line opens the editor as Edit block would; a single
// click only selects, and the header line opens nothing.
TEST_F(EditorTest, DoubleClickOrEnterOnABlockLineOpensTheEditor) {
  const Bytes file =
      join({block_bytes(0x01, {0x01}), block_bytes(0x01, {0x02}), block_bytes(0xFF, {})});
  load(left_side, file);
  load(right_side, file);
  enum How { single_click, double_click, enter };
  const struct {
    Side *side;
    int line;
    How how;
    bool opens;
  } cases[] = {
      {&left_side, 3, double_click, true},  {&right_side, 4, double_click, true},
      {&left_side, 3, single_click, false}, {&right_side, 1, double_click, false},
      {&right_side, 3, enter, true},        {&left_side, 1, enter, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(side_name(*c.side)) + " line " + std::to_string(c.line) +
                 (c.how == enter          ? " Enter"
                  : c.how == double_click ? " double-click"
                                          : " click"));
    ed->hide();
    ed->target = nullptr;
    const int y = line_y(c.side->list, c.line);
    ASSERT_GE(y, 0);
    if (c.how == enter) {
      c.side->list->value(c.line);
      ASSERT_TRUE(c.side->list->take_focus());
      key_in_main(FL_Enter);
    } else {
      click_at(c.side->list->x() + 30, y, c.how == double_click ? 1 : 0);
    }
    EXPECT_EQ(ed->shown() != 0, c.opens);
    if (c.opens) {
      EXPECT_EQ(ed->target, &c.side->image.blocks[static_cast<size_t>(c.line - 2)]);
      EXPECT_EQ(ed->opener, c.side->edit_button);
    }
  }
}

// The Delete key on a focused list deletes its selected block, as Delete block does; with
// the focus elsewhere it deletes nothing.
TEST_F(EditorTest, DeleteKeyOnAFocusedListDeletesTheSelectedBlock) {
  const Bytes file =
      join({block_bytes(0x01, {0x01}), block_bytes(0x01, {0x02}), block_bytes(0xFF, {})});
  load(left_side, file);
  load(right_side, file);
  right_side.list->value(3);
  ASSERT_TRUE(right_side.list->take_focus());
  key_in_main(FL_Delete);
  ASSERT_EQ(right_side.image.blocks.size(), 2u);
  EXPECT_EQ(right_side.image.blocks[1].type, 0xFF);
  EXPECT_EQ(left_side.image.blocks.size(), 3u);
  EXPECT_TRUE(right_side.status->changed());

  left_side.list->value(2);
  ASSERT_TRUE(left_side.load_button->take_focus());
  key_in_main(FL_Delete);
  EXPECT_EQ(left_side.image.blocks.size(), 3u) << "the focus is on a button, not the list";

  ASSERT_TRUE(left_side.list->take_focus());
  left_side.list->value(1); // the header
  key_in_main(FL_Delete);
  EXPECT_EQ(left_side.image.blocks.size(), 3u);
}

// The open editor points into an image: the main window's keys must not move its blocks,
// even if one reaches the window directly.
TEST_F(EditorTest, WhileTheEditorIsOpenTheMainWindowsKeysChangeNothing) {
  load(left_side,
       join({block_bytes(0x01, {0x01}), block_bytes(0x01, {0x02}), block_bytes(0xFF, {})}));
  left_side.list->value(2);
  left_side.delete_button->do_callback();
  ASSERT_EQ(left_side.image.blocks.size(), 2u);
  open(left_side, 0);
  ASSERT_TRUE(ed->shown());
  const struct { int keysym, state; } keys[] = {{'z', FL_CTRL}, {FL_Delete, 0}};
  for (const auto &k : keys) {
    Fl::e_keysym = k.keysym;
    Fl::e_state = k.state;
    left_side.list->value(2);
    Fl::focus(left_side.list); // where Delete would act
    main_window->handle(FL_SHORTCUT);
    Fl::e_state = 0;
    EXPECT_EQ(left_side.image.blocks.size(), 2u) << "key " << k.keysym;
    EXPECT_EQ(ed->target, &left_side.image.blocks[0]);
  }
  ed->hide();
  Fl::e_keysym = 'z';
  Fl::e_state = FL_CTRL;
  main_window->handle(FL_SHORTCUT);
  Fl::e_state = 0;
  EXPECT_EQ(left_side.image.blocks.size(), 3u) << "once the editor is closed, Ctrl+Z undoes";
}
