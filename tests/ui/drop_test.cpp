// Files dropped on the window: FL_DND_* events at a point of the window, then the dropped text
// as FL_PASTE to the widget the toolkit hands the drop to, as a file manager's drop arrives.
#include <FL/Fl.H>

#include "gui_fixture.h"
#include "list_view.h"

namespace {

// Drags to (x, y) of the main window and drops `text` there; false when the drop was refused
// there (nothing is pasted then).
bool drop_at(int x, int y, const std::string &text) {
  Fl::e_x = x;
  Fl::e_y = y;
  Fl::e_x_root = main_window->x() + x;
  Fl::e_y_root = main_window->y() + y;
  Fl::handle(FL_DND_ENTER, main_window);
  Fl::handle(FL_DND_DRAG, main_window);
  if (!Fl::handle(FL_DND_RELEASE, main_window)) {
    Fl::handle(FL_DND_LEAVE, main_window);
    return false;
  }
  static std::string pasted; // the toolkit keeps the event text for the handler's duration
  pasted = text;
  Fl::e_text = pasted.data();
  Fl::e_length = static_cast<int>(pasted.size());
  Fl_Widget *receiver = Fl::belowmouse();
  EXPECT_NE(receiver, nullptr) << "nobody takes the dropped text";
  if (receiver) receiver->handle(FL_PASTE);
  Fl::e_text = nullptr;
  Fl::e_length = 0;
  return true;
}

// The middle of a widget, in window coordinates.
int mid_x(const Fl_Widget *w) {
  return w->x() + w->w() / 2;
}
int mid_y(const Fl_Widget *w) {
  return w->y() + w->h() / 2;
}

class Drop : public GuiTest {
protected:
  void SetUp() override {
    GuiTest::SetUp();
    a = dir.file("tape a.cas");
    b = dir.file("b#1.cas");
    write_file(a, encode(blocks_a, 2));
    write_file(b, encode(blocks_b, 2));
  }
  TempDir dir;
  std::string a, b;
  std::vector<CasBlock> blocks_a{make_block(0x01, 3, 0x11, 2), make_block(0xFF, 0, 0, 2)};
  std::vector<CasBlock> blocks_b{make_block(0x01, 9, 0x22, 2)};
};

// "file:///tmp/x/tape%20a.cas" for a path of plain letters, slashes and one space or "#".
std::string uri(const std::string &path) {
  std::string out = "file://";
  for (char c : path)
    out += c == ' ' ? "%20" : c == '#' ? "%23" : std::string(1, c);
  return out;
}

TEST_F(Drop, AFileDroppedOnASidesListOrPathLabelLoadsThereAsLoadWould) {
  ASSERT_TRUE(drop_at(mid_x(left_side.list), mid_y(left_side.list), uri(a) + "\r\n"));
  EXPECT_EQ(left_side.image.path, a);
  EXPECT_EQ(list_lines(left_side.list), normal_lines(blocks_a));
  EXPECT_EQ(std::string(left_side.path_label->label()), a);
  EXPECT_EQ(left_side.status->text(), "2 blocks");
  EXPECT_EQ(right_side.list->size(), 0) << "the other side is left alone";

  // Several at once from the right's path label: the first goes there, the rest nowhere.
  ASSERT_TRUE(drop_at(mid_x(right_side.path_label), mid_y(right_side.path_label),
                      uri(b) + "\r\n" + uri(a) + "\r\n"));
  EXPECT_EQ(right_side.image.path, b);
  EXPECT_EQ(list_lines(right_side.list), normal_lines(blocks_b));
  EXPECT_EQ(left_side.image.path, a);
  EXPECT_TRUE(script.alerts.empty());
  EXPECT_TRUE(script.dialog_modes.empty()) << "a drop needs no file dialog";
}

// A name with a line end in it stays on the label's one line, the line end shown as "\n".
TEST_F(Drop, ANameWithALineEndKeepsTheLabelOnOneLine) {
  const std::string odd = dir.file("x\ny.cas");
  write_file(odd, read_file(a));
  ASSERT_TRUE(drop_at(mid_x(left_side.list), mid_y(left_side.list),
                      "file://" + dir.file("x%0Ay.cas") + "\r\n"));
  EXPECT_EQ(left_side.image.path, odd);
  EXPECT_EQ(std::string(left_side.path_label->label()), dir.file("x\\ny.cas"));
  EXPECT_EQ(std::string(left_side.path_label->tooltip()), dir.file("x\\ny.cas"));
}

TEST_F(Drop, WhatIsNotALocalFileIsRefusedWithAMessageAndChangesNothing) {
  press_with_path(left_side.load_button, a);
  const SideSnapshot before = snapshot(left_side);
  const struct {
    std::string dropped;
    bool message;
  } cases[] = {
      {"file://far-away-host.example/tape.cas\r\n", true},
      {"https://example.com/tape.cas\r\n", true},
      {std::string("\xff\xfe\0\x01 garbage", 12), true},
      {"", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.dropped);
    script.alerts.clear();
    ASSERT_TRUE(drop_at(mid_x(left_side.list), mid_y(left_side.list), c.dropped));
    expect_unchanged(before, left_side, "after a refused drop");
    EXPECT_EQ(script.alerts.size(), c.message ? 1u : 0u);
    if (c.message && !script.alerts.empty()) {
      EXPECT_EQ(script.alerts[0].rfind("Only files on this computer can be loaded", 0), 0u);
    }
  }
}

TEST_F(Drop, OnlyTheListsAndPathLabelsTakeADrop) {
  const Fl_Widget *elsewhere[] = {copy_left_button, compare_button, left_side.load_button,
                                  right_side.status};
  for (const Fl_Widget *w : elsewhere) {
    SCOPED_TRACE(w->label() ? w->label() : "status line");
    EXPECT_FALSE(drop_at(mid_x(w), mid_y(w), uri(a)));
  }
  EXPECT_EQ(left_side.image.path, "");
  EXPECT_EQ(right_side.image.path, "");
}

TEST_F(Drop, ADropOnAChangedSideAsksFirst) {
  press_with_path(left_side.load_button, a);
  left_side.list->select(2);
  press(left_side.delete_button);
  for (bool discard : {false, true}) {
    SCOPED_TRACE(discard ? "Discard" : "Cancel");
    script.question_answers.push_back(discard);
    ASSERT_TRUE(drop_at(mid_x(left_side.list), mid_y(left_side.list), uri(b)));
    EXPECT_EQ(script.questions.back(),
              "The left image has changes that are not saved.\nDiscard them and load another "
              "file? | Discard");
    EXPECT_EQ(left_side.image.path, discard ? b : a);
    EXPECT_EQ(left_side.status->changed(), !discard);
  }
}

} // namespace
