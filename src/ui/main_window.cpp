// The main window: two sides of a path label, a block list and six buttons, and a middle column.
#include "main_window.h"

#include <FL/Fl.H>
#include <csignal>

#include "file_commands.h"
#include "list_view.h"
#include "open_editor.h"
#include "side.h"
#include "transfer.h"

namespace {

constexpr int window_w = 800, window_h = 510;
constexpr int side_w = 330;           // width of a path label and a list
constexpr int right_x = side_w + 130; // where the right label and list start
constexpr int middle_x = side_w + 20; // the middle column of buttons
constexpr int button_w = 103, button_h = 30;

Fl_Box *make_path_label(int x) {
  auto *box = new Fl_Box(x, 0, side_w, 30, "(Empty)");
  box->box(FL_NO_BOX);
  box->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_CLIP); // never over the other side
  return box;
}

Fl_Select_Browser *make_list(int x) {
  auto *list = new Fl_Select_Browser(x, 40, side_w, 360);
  list->type(FL_HOLD_BROWSER);
  return list;
}

Fl_Button *make_button(int x, int y, int w, const char *label, Fl_Callback *cb) {
  auto *b = new Fl_Button(x, y, w, button_h, label);
  if (cb) b->callback(cb);
  return b;
}

// The six buttons of one side, in creation order; x is the side's first column.
void make_side_buttons(Side &s, int x) {
  const int x1 = x + 113, x2 = x + 226;
  s.load_button = make_button(x, 410, button_w, "Load", load_image);
  s.reload_button = make_button(x1, 410, button_w, "Reload", reload_image);
  s.edit_button = make_button(x2, 410, button_w, "Edit block", open_block_editor);
  s.delete_button = make_button(x, 450, button_w, "Delete block", delete_block);
  s.save_button = make_button(x1, 450, button_w, "Save As", save_image_as);
  s.export_button = make_button(x2, 450, button_w, "Export bin", nullptr);
  s.export_button->deactivate();
}

} // namespace

void set_colour_map() {
  Fl::set_color(16, 221, 255, 221); // pale green: blocks equal
  Fl::set_color(17, 255, 221, 221); // pale red: blocks differ
  Fl::set_color(18, 221, 221, 255); // pale blue: odd editor rows
}

Fl_Double_Window *build_main_window() {
  // Past a file size limit a save should fail and say so, not end the program with the
  // unsaved work.
  std::signal(SIGXFSZ, SIG_IGN);
  main_window = new Fl_Double_Window(window_w, window_h, "Zorvel v0.2 by Quendrick");
  left_side.path_label = make_path_label(10);
  right_side.path_label = make_path_label(right_x);
  left_side.list = make_list(10);
  right_side.list = make_list(right_x);
  copy_left_button = make_button(middle_x, 70, 100, "<<<", transfer_block);
  copy_right_button = make_button(middle_x, 110, 100, ">>>", transfer_block);
  compare_button = make_button(middle_x, 150, 100, "Compare", compare_images);
  make_side_buttons(left_side, 10);
  make_side_buttons(right_side, right_x);
  main_window->end();
  return main_window;
}
