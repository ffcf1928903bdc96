// The main window: two sides of a path label, a block list and six buttons, and a middle column.
#include "main_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <algorithm>
#include <csignal>

#include "file_commands.h"
#include "hex_editor.h"
#include "list_view.h"
#include "open_editor.h"
#include "recording_load.h"
#include "recording_view.h"
#include "side.h"
#include "transfer.h"

namespace {

constexpr int window_w = 800, window_h = 510;
constexpr int side_w = 330;           // width of a path label and a list
constexpr int right_x = side_w + 130; // where the right label and list start
constexpr int middle_x = side_w + 20; // the middle column of buttons
constexpr int button_w = 103, button_h = 30;
constexpr int status_y = 482, status_h = 24; // the strip left under the second row of buttons

// The window's own keys, wherever the focus is in it: Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y
// redo; on a focused list Enter does what that side's Edit block does and Delete what its
// Delete block does (the list itself takes neither). True when taken.
bool window_key() {
  const int key = Fl::event_key();
  const bool ctrl = Fl::event_state(FL_CTRL) != 0, shift = Fl::event_state(FL_SHIFT) != 0;
  if (Fl::event_state(FL_ALT | FL_META)) return false;
  if (ctrl && key == 'z' && !shift) {
    undo_edit();
    return true;
  }
  if (ctrl && ((key == 'z' && shift) || key == 'y')) {
    redo_edit();
    return true;
  }
  const bool enter = key == FL_Enter || key == FL_KP_Enter;
  if (ctrl || (!enter && key != FL_Delete)) return false;
  for (Side *side : {&left_side, &right_side}) {
    if (Fl::focus() != side->list) continue;
    if (enter)
      open_block_editor(side->edit_button, nullptr);
    else
      delete_block(side->delete_button, nullptr);
    return true;
  }
  return false;
}

// The side whose list or path label is at (x, y) of the window, or null.
Side *side_at(int x, int y) {
  for (Side *side : {&left_side, &right_side}) {
    const Fl_Widget *targets[] = {side->list, side->path_label};
    for (const Fl_Widget *w : targets) {
      if (x >= w->x() && x < w->x() + w->w() && y >= w->y() && y < w->y() + w->h()) return side;
    }
  }
  return nullptr;
}

class Zorvel_MainWindow : public Fl_Double_Window {
public:
  using Fl_Double_Window::Fl_Double_Window;
  int handle(int event) override {
    // The editor holds a pointer into an image while it is open; nothing may move its blocks.
    if (hex_editor && hex_editor->shown()) return Fl_Double_Window::handle(event);
    // While a recording is being decoded the sides are about to change: no drop, no key.
    if (decoding_recording()) {
      switch (event) {
      case FL_SHORTCUT:
      case FL_DND_ENTER:
      case FL_DND_DRAG:
      case FL_DND_RELEASE:
      case FL_PASTE:
        return 0;
      }
      return Fl_Double_Window::handle(event);
    }
    switch (event) {
    case FL_SHORTCUT:
      // Keys no widget took come back as shortcuts; a modal editor keeps them from here.
      if (window_key()) return 1;
      break;
    case FL_DND_ENTER:
    case FL_DND_DRAG:
    case FL_DND_RELEASE:
      // Files may be dropped on a side's list or path label. The window takes the drop
      // itself, so the dropped text comes to it as FL_PASTE.
      Fl::belowmouse(this);
      drop_side_ = side_at(Fl::event_x(), Fl::event_y());
      return event == FL_DND_ENTER || drop_side_ != nullptr;
    case FL_DND_LEAVE:
      drop_side_ = nullptr;
      return 1;
    case FL_PASTE:
      if (!drop_side_) break;
      load_dropped(*drop_side_, std::string(Fl::event_text() ? Fl::event_text() : "",
                                            static_cast<size_t>(std::max(0, Fl::event_length()))));
      drop_side_ = nullptr;
      return 1;
    }
    return Fl_Double_Window::handle(event);
  }

private:
  Side *drop_side_ = nullptr; // where the files being dragged would be dropped
};

// Escape and the title bar: quit, but ask first when either side holds unsaved changes.
void close_main_window(Fl_Widget *w, void *) {
  if (decoding_recording()) return; // Cancel in the progress box comes first
  if (!may_discard_changes({&left_side, &right_side}, "quit")) return;
  // A picture window left open would keep the program running.
  close_recording_view(left_side);
  close_recording_view(right_side);
  w->hide();
}

Fl_Box *make_path_label(int x) {
  auto *box = new Fl_Box(x, 0, side_w, 30, "(Empty)");
  box->box(FL_NO_BOX);
  box->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_CLIP); // never over the other side
  box->labelsize(side_text_size);
  return box;
}

Fl_Select_Browser *make_list(int x) {
  auto *list = new Fl_Select_Browser(x, 40, side_w, 360);
  list->type(FL_HOLD_BROWSER);
  list->textsize(side_text_size);
  list->callback(list_action);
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
  main_window = new Zorvel_MainWindow(window_w, window_h, "Zorvel v0.2 by Quendrick");
  main_window->callback(close_main_window);
  left_side.path_label = make_path_label(10);
  right_side.path_label = make_path_label(right_x);
  left_side.list = make_list(10);
  right_side.list = make_list(right_x);
  copy_left_button = make_button(middle_x, 70, 100, "<<<", transfer_block);
  copy_right_button = make_button(middle_x, 110, 100, ">>>", transfer_block);
  compare_button = make_button(middle_x, 150, 100, "Compare", compare_images);
  make_side_buttons(left_side, 10);
  make_side_buttons(right_side, right_x);
  left_side.status = new Zorvel_StatusLine(10, status_y, side_w, status_h);
  right_side.status = new Zorvel_StatusLine(right_x, status_y, side_w, status_h);
  left_side.status->callback(read_past_stop);
  right_side.status->callback(read_past_stop);
  main_window->end();
  return main_window;
}
