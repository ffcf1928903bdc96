// The main window as built: its 19 widgets in creation order, and the colour map.
#include <FL/Fl.H>
#include <typeinfo>

#include "file_commands.h"
#include "gui_fixture.h"
#include "list_view.h"
#include "transfer.h"

namespace {

enum class Kind { label, list, button };

struct WidgetRow {
  // A function instead of a pointer: the global is read when the row is checked, not when this
  // constant table is initialised, so the table does not depend on the window having been built
  // first.
  Fl_Widget *(*widget)();
  Kind kind;
  int x, y, w, h;
  const char *label; // nullptr: no label
  Fl_Callback *action;
  bool check_action; // Edit block is wired by the editor, not by the window
  bool active;
};

// FLTK gives a widget this callback when none is set, so comparing with it proves that the labels
// and Export bin have no action wired.
Fl_Callback *const none = Fl_Widget::default_callback;

// Row order is child order, so a new widget needs its row at the matching place. Right-hand x
// values are the left ones plus 450 (10 and 460, 123 and 573, 236 and 686), and the buttons under
// a list start 113 apart, 103 wide with a gap of 10.
const WidgetRow rows[] = {
    {[]() -> Fl_Widget * { return left_side.path_label; }, Kind::label, 10, 0, 330, 30, "(Empty)",
     none, true, true},
    {[]() -> Fl_Widget * { return right_side.path_label; }, Kind::label, 460, 0, 330, 30, "(Empty)",
     none, true, true},
    {[]() -> Fl_Widget * { return left_side.list; }, Kind::list, 10, 40, 330, 360, nullptr,
     list_action, true, true},
    {[]() -> Fl_Widget * { return right_side.list; }, Kind::list, 460, 40, 330, 360, nullptr,
     list_action, true, true},
    {[]() -> Fl_Widget * { return copy_left_button; }, Kind::button, 350, 70, 100, 30, "<<<",
     transfer_block, true, true},
    {[]() -> Fl_Widget * { return copy_right_button; }, Kind::button, 350, 110, 100, 30, ">>>",
     transfer_block, true, true},
    {[]() -> Fl_Widget * { return compare_button; }, Kind::button, 350, 150, 100, 30, "Compare",
     compare_images, true, true},
    {[]() -> Fl_Widget * { return left_side.load_button; }, Kind::button, 10, 410, 103, 30, "Load",
     load_image, true, true},
    {[]() -> Fl_Widget * { return left_side.reload_button; }, Kind::button, 123, 410, 103, 30,
     "Reload", reload_image, true, true},
    {[]() -> Fl_Widget * { return left_side.edit_button; }, Kind::button, 236, 410, 103, 30,
     "Edit block", none, false, true},
    {[]() -> Fl_Widget * { return left_side.delete_button; }, Kind::button, 10, 450, 103, 30,
     "Delete block", delete_block, true, true},
    {[]() -> Fl_Widget * { return left_side.save_button; }, Kind::button, 123, 450, 103, 30,
     "Save As", save_image_as, true, true},
    {[]() -> Fl_Widget * { return left_side.export_button; }, Kind::button, 236, 450, 103, 30,
     "Export bin", none, true, false},
    {[]() -> Fl_Widget * { return right_side.load_button; }, Kind::button, 460, 410, 103, 30,
     "Load", load_image, true, true},
    {[]() -> Fl_Widget * { return right_side.reload_button; }, Kind::button, 573, 410, 103, 30,
     "Reload", reload_image, true, true},
    {[]() -> Fl_Widget * { return right_side.edit_button; }, Kind::button, 686, 410, 103, 30,
     "Edit block", none, false, true},
    {[]() -> Fl_Widget * { return right_side.delete_button; }, Kind::button, 460, 450, 103, 30,
     "Delete block", delete_block, true, true},
    {[]() -> Fl_Widget * { return right_side.save_button; }, Kind::button, 573, 450, 103, 30,
     "Save As", save_image_as, true, true},
    {[]() -> Fl_Widget * { return right_side.export_button; }, Kind::button, 686, 450, 103, 30,
     "Export bin", none, true, false},
};

TEST_F(GuiTest, WindowIsFixedInSizeAndTitled) {
  EXPECT_STREQ(main_window->label(), "Zorvel v0.2 by Quendrick");
  EXPECT_EQ(main_window->w(), 800);
  EXPECT_EQ(main_window->h(), 510);
  EXPECT_EQ(main_window->resizable(), nullptr) << "the window must not be resizable";
  // Written as a literal, unlike the checks below that use the table's size, so a widget added to
  // the window needs this number changed too.
  EXPECT_EQ(main_window->children(), 21) << "the 19 widgets above and two status lines";
}

TEST_F(GuiTest, WidgetsStandInCreationOrderWithTheirGeometryLabelsAndActions) {
  // Keeps child(i) within the window's children. More children are allowed here because the status
  // lines follow the table's widgets.
  ASSERT_GE(main_window->children(), static_cast<int>(std::size(rows)));
  for (int i = 0; i < static_cast<int>(std::size(rows)); ++i) {
    const WidgetRow &r = rows[i];
    SCOPED_TRACE("widget " + std::to_string(i + 1));
    Fl_Widget *w = main_window->child(i);
    // Stops at a wrong widget: one out of place would make the checks after it compare with the
    // wrong row.
    ASSERT_EQ(w, r.widget());
    EXPECT_EQ(w->x(), r.x);
    EXPECT_EQ(w->y(), r.y);
    EXPECT_EQ(w->w(), r.w);
    EXPECT_EQ(w->h(), r.h);
    // Two null pointers count as equal here, but null and "" do not, so the lists must have no
    // label at all.
    EXPECT_STREQ(w->label(), r.label);
    EXPECT_EQ(w->active() != 0, r.active);
    if (r.check_action) {
      EXPECT_EQ(w->callback(), r.action);
    }
    switch (r.kind) {
    case Kind::label:
      // typeid of the dereferenced pointer gives the run-time class, so a subclass of Fl_Box fails
      // here.
      EXPECT_EQ(typeid(*w), typeid(Fl_Box));
      EXPECT_EQ(w->box(), FL_NO_BOX);
      EXPECT_EQ(w->align(), FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_CLIP);
      break;
    case Kind::list:
      EXPECT_EQ(typeid(*w), typeid(Fl_Select_Browser));
      // Fl_Select_Browser starts out as a select browser, whose selection goes when the mouse
      // button is released. The hold type keeps the line chosen, for the copy and delete buttons
      // to act on.
      EXPECT_EQ(w->type(), FL_HOLD_BROWSER);
      break;
    case Kind::button:
      EXPECT_EQ(typeid(*w), typeid(Fl_Button));
      break;
    }
  }
}

// The status lines come after the 19 widgets, in the strip under the buttons, each as wide
// as its side's list and clear of the buttons above and the window's edge below.
TEST_F(GuiTest, StatusLinesStandUnderEachSidesButtons) {
  ASSERT_EQ(main_window->children(), static_cast<int>(std::size(rows)) + 2);
  const struct {
    Zorvel_StatusLine *line;
    int x;
  } lines[] = {{left_side.status, 10}, {right_side.status, 460}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "left" : "right");
    Fl_Widget *w = main_window->child(static_cast<int>(std::size(rows)) + i);
    ASSERT_EQ(w, lines[i].line);
    EXPECT_EQ(w->x(), lines[i].x);
    EXPECT_EQ(w->w(), 330);
    // With the next two checks this leaves a narrow band: y from 480 to 490 and a height of 20 to
    // 30.
    EXPECT_GE(w->y(), 450 + 30) << "below the second row of buttons";
    EXPECT_LE(w->y() + w->h(), 510);
    EXPECT_GE(w->h(), 20) << "room for a line of text";
  }
}

// Both sides read alike: their labels and status lines in the lists' size, and a status line
// too long for the side cut between its pieces, never inside a number, the whole in the tooltip.
TEST_F(GuiTest, LabelsAndStatusLinesShareTheListsSizeAndCutBetweenPieces) {
  for (Side *side : {&left_side, &right_side}) {
    EXPECT_EQ(side->path_label->labelsize(), side->list->textsize());
    EXPECT_EQ(side->status->labelsize(), side->list->textsize());
  }
  EXPECT_GE(left_side.list->textsize(), FL_NORMAL_SIZE);
  // The second member marks a piece as an alarm; the separators are pieces of their own, which is
  // why a cut can fall before "; ".
  const std::vector<StatusPiece> decoded = {{"decoded from a recording: 1 block"},
                                            {"; "},
                                            {"tape tones with no block at 1.370 s", true},
                                            {"; "},
                                            {"no end block at the end", true}};
  for (const bool changed : {false, true}) {
    left_side.status->show_status(decoded, changed);
    const std::string mark = changed ? "unsaved: " : "";
    const std::string whole = mark +
                              "decoded from a recording: 1 block; tape tones with no block at "
                              "1.370 s; no end block at the end";
    EXPECT_EQ(left_side.status->text(), whole);
    EXPECT_STREQ(left_side.status->tooltip(), whole.c_str());
    const std::string shown = left_side.status->shown_text();
    // The font decides how much fits, so three cuts are accepted, one of them between words of the
    // first piece. The uncut text is not among them: the line must be too long for the side's 330
    // pixels.
    EXPECT_TRUE(shown == mark + "decoded from a recording:..." ||
                shown == mark + "decoded from a recording: 1 block..." ||
                shown == mark + "decoded from a recording: 1 block; tape tones with no block at "
                                "1.370 s...")
        << shown;
  }
}

TEST_F(GuiTest, ColourMapHoldsThePaleGreenRedAndBlue) {
  struct {
    int index;
    unsigned char r, g, b;
  } const colours[] = {{16, 221, 255, 221}, {17, 255, 221, 221}, {18, 221, 221, 255}};
  for (const auto &c : colours) {
    unsigned char r, g, b;
    // Indices 16 and 17 are those of the "@B16" and "@B17" backgrounds that Compare puts in the
    // lists. Reading them back through FLTK checks the map the browser draws with.
    Fl::get_color(static_cast<Fl_Color>(c.index), r, g, b);
    EXPECT_EQ(r, c.r) << "colour " << c.index;
    EXPECT_EQ(g, c.g) << "colour " << c.index;
    EXPECT_EQ(b, c.b) << "colour " << c.index;
  }
}

} // namespace
