// The two sides of the main window and the widgets between them.
#pragma once

#include <memory>
#include <string>

#include "cas_image.h"
#include "edit_history.h"
#include "status_line.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Select_Browser.H>

// One side: its image, what its path label shows, its list and its buttons.
struct Side {
  CasImage image;                          // empty until the first load
  std::string label_text = "(Empty)";      // the label's own copy of its text, "@" doubled
  std::string label_tip;                   // the label's tooltip: the whole path
  Fl_Box *path_label = nullptr;            // "(Empty)" or the shortened path
  Fl_Select_Browser *list = nullptr;       // header line plus one line per block
  Fl_Button *load_button = nullptr;        // Load
  Fl_Button *reload_button = nullptr;      // Reload
  Fl_Button *edit_button = nullptr;        // Edit block
  Fl_Button *delete_button = nullptr;      // Delete block
  Fl_Button *save_button = nullptr;        // Save As
  Fl_Button *export_button = nullptr;      // Export bin, never active
  Zorvel_StatusLine *status = nullptr;     // how the file was read, and the unsaved-changes mark
  CasReading reading = CasReading::strict; // how Reload reads the file again
  size_t more_blocks = 0; // blocks the resync reading would find past the strict reading's stop
  // The image was decoded from the tape recording at image.path (Reload decodes it again),
  // and what decoding said beyond the blocks.
  bool from_recording = false;
  RecordingNotes recording;
  std::shared_ptr<const TapeImport> decoding; // all decoding found: the picture shows it
  std::string view_title; // the picture window's title, kept while the window lives
};

extern Side left_side;
extern Side right_side;

// Every change to either image goes through here, so it can be undone and the sides know
// when they hold changes that are not saved.
extern EditHistory edit_history;

extern Fl_Double_Window *main_window; // "Zorvel v0.2 by Quendrick"
extern Fl_Button *copy_left_button;   // "<<<"
extern Fl_Button *copy_right_button;  // ">>>"
extern Fl_Button *compare_button;     // "Compare"

// The side a command belongs to: left when w is that command's left button, right otherwise.
inline Side &side_of(Fl_Widget *w, Fl_Button *Side::*button) {
  return w == left_side.*button ? left_side : right_side;
}

inline Side &other_side(const Side &s) {
  return &s == &left_side ? right_side : left_side;
}

// "left" or "right", as questions name a side.
inline const char *side_name(const Side &s) {
  return &s == &left_side ? "left" : "right";
}

// Shows on the side's status line how its file was read and whether it holds unsaved changes.
void update_status(Side &side);
