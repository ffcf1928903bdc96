// The real main window, built once per test binary, with both sides emptied before each test
// and the file dialog and the message box replaced by scripted answers.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "cas_image.h"
#include "file_commands.h"
#include "side.h"

class Fl_Window;
#include "test_support.h"

// What the scripted file dialog answers next (an empty queue means "cancelled"), and what
// the program asked of it and told the user.
struct Script {
  std::deque<std::optional<std::string>> dialog_answers;
  std::vector<FileMode> dialog_modes; // every mode the dialog was opened in
  std::vector<std::string> alerts;    // every message box shown
  std::deque<bool> question_answers;  // true: the answer that goes ahead; empty: "Cancel"
  std::vector<std::string> questions; // every question asked, with the answer that goes ahead
                                      // after a " | "
  std::vector<std::string> events;    // "dialog" and "question" in the order they came
};
extern Script script;

class GuiTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
};

// Fires the real callback of a widget, as a click would.
inline void press(Fl_Widget *w) {
  w->do_callback();
}
// A left mouse click at (x, y) of the window, through the toolkit's event handling.
void click_in(Fl_Window *window, int x, int y);

// Presses a Load or Save As button with the dialog answering `path` (nullopt: cancelled).
void press_with_path(Fl_Widget *w, std::optional<std::string> path);

// Every line of a list with its @ codes; element 0 is browser line 1.
std::vector<std::string> list_lines(const Fl_Select_Browser *list);

// The state a command must leave alone when it does nothing: label, list, blocks, path.
struct SideSnapshot {
  std::string label;
  std::vector<std::string> lines;
  int selected = 0;
  std::vector<CasBlock> blocks;
  std::string path;
};
SideSnapshot snapshot(const Side &side);
void expect_unchanged(const SideSnapshot &before, const Side &side, const char *what);

// Both sides as build_main_window left them, taken before the first reset.
extern SideSnapshot startup_left, startup_right;

// Width of a label's text as the toolkit draws it, and of a text drawn plainly in the
// label's font and size.
int drawn_width(const Fl_Box *box);
int plain_width(const std::string &text, const Fl_Box *box);

bool same_block(const CasBlock &a, const CasBlock &b); // every field equal

// A block with a correct checksum whose data bytes all equal `fill`.
CasBlock make_block(uint8_t type, uint8_t length, uint8_t fill = 0, uint32_t leader = 0);

// Gives a side these blocks and rebuilds its list, as a load would.
void set_blocks(Side &side, std::vector<CasBlock> blocks);

// The .cas bytes of these blocks, each behind its own leader, then `trailer` bytes of 0x55.
Bytes encode(const std::vector<CasBlock> &blocks, size_t trailer);

// What load then save makes of a file that parses to its end and closes with `trailer`
// bytes of 0x55 after its last block: that run becomes exactly two bytes.
Bytes with_two_byte_trailer(Bytes bytes, size_t trailer);

// The list a side should show in normal mode for these blocks.
std::vector<std::string> normal_lines(const std::vector<CasBlock> &blocks);
