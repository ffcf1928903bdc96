// The shared window fixture: one real main window per process, reset between tests.
#include "gui_fixture.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H> // after gtest: it brings X11 macros
#include <cstring>

#include "list_view.h"
#include "main_window.h"

// One record for the whole process: the three hooks below write to it, the tests read it, and
// SetUp replaces it before each test.
Script script;
SideSnapshot startup_left, startup_right;

namespace {

// The mode is recorded before the queue is looked at, so a dialog that no test planned still shows
// up in dialog_modes, even though it is answered as cancelled.
std::optional<std::string> scripted_dialog(FileMode mode) {
  script.dialog_modes.push_back(mode);
  script.events.push_back("dialog");
  if (script.dialog_answers.empty()) return std::nullopt;
  std::optional<std::string> next = script.dialog_answers.front();
  script.dialog_answers.pop_front();
  return next;
}

void recorded_alert(const std::string &message) {
  script.alerts.push_back(message);
}

// Without a scripted answer it declines, so a question that a test did not foresee never lets the
// action go ahead.
bool scripted_question(const std::string &question, const char *go_ahead) {
  script.questions.push_back(question + " | " + go_ahead);
  script.events.push_back("question");
  if (script.question_answers.empty()) return false;
  const bool answer = script.question_answers.front();
  script.question_answers.pop_front();
  return answer;
}

void reset_side(Side &side) {
  side.image = CasImage{};
  // The label keeps only a pointer into label_text. Assigning the string may move its buffer, so
  // the pointer has to be set again after each change, and the string must live as long as the
  // widget.
  side.label_text = "(Empty)";
  side.path_label->label(side.label_text.c_str());
  // Removes the header line too: a reset list has size 0, while one rebuilt from no blocks has
  // size 1.
  side.list->clear();
  side.reading = CasReading::strict;
  side.more_blocks = 0;
  side.from_recording = false;
  side.recording = RecordingNotes{};
  side.status->show_status({}, false);
}

} // namespace

void GuiTest::SetUp() {
  // Runs for the first test of the process only. The snapshots must be taken before the resets
  // below, which would wipe out what build_main_window left.
  if (!main_window) {
    set_colour_map();
    build_main_window();
    main_window->show();
    Fl::check();
    startup_left = snapshot(left_side);
    startup_right = snapshot(right_side);
  }
  // The history outlives a test as the window does, so steps from one test could otherwise reach
  // into the next.
  edit_history = EditHistory{};
  reset_side(left_side);
  reset_side(right_side);
  script = Script{};
  file_dialog_hook = scripted_dialog;
  alert_hook = recorded_alert;
  question_hook = scripted_question;
}

void GuiTest::TearDown() {
  // Every scripted answer must have been asked for, or the test pressed the wrong button.
  EXPECT_TRUE(script.dialog_answers.empty()) << "the file dialog was not opened as expected";
  // An answer left over means that the program never asked, for instance because the wrong widget
  // was pressed.
  EXPECT_TRUE(script.question_answers.empty()) << "a question was not asked as expected";
  file_dialog_hook = nullptr;
  alert_hook = nullptr;
  question_hook = nullptr;
}

void click_in(Fl_Window *window, int x, int y) {
  // The first pair is relative to the window and the root pair to the screen; handlers may read
  // either, so both are set.
  Fl::e_x = x;
  Fl::e_y = y;
  Fl::e_x_root = window->x() + x;
  Fl::e_y_root = window->y() + y;
  Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
  // Zero marks a single click; a count left by an earlier event could turn this one into a double
  // click.
  Fl::e_clicks = 0;
  Fl::e_state = FL_BUTTON1;
  Fl::handle(FL_PUSH, window);
  // The button's bit is set during the push and must be gone before the release, when the button
  // is no longer down.
  Fl::e_state = 0;
  Fl::handle(FL_RELEASE, window);
}

void press_with_path(Fl_Widget *w, std::optional<std::string> path) {
  // The answer has to be queued first, because the callback opens the dialog before press returns.
  script.dialog_answers.push_back(std::move(path));
  press(w);
}

std::vector<std::string> list_lines(const Fl_Select_Browser *list) {
  std::vector<std::string> lines;
  // Browser lines count from 1 up to and including size().
  for (int n = 1; n <= list->size(); ++n)
    lines.emplace_back(list->text(n) ? list->text(n) : "");
  return lines;
}

SideSnapshot snapshot(const Side &side) {
  // The texts and blocks are copied, so the snapshot does not follow later changes. A null label
  // becomes an empty string, as a std::string must not be built from null.
  return {side.path_label->label() ? side.path_label->label() : "", list_lines(side.list),
          side.list->value(), side.image.blocks, side.image.path};
}

int drawn_width(const Fl_Box *box) {
  // fl_measure uses the current font, so it must be set first. A starting width of 0 turns off
  // wrapping, and the last argument of 1 makes it treat @ as drawing does.
  fl_font(box->labelfont(), box->labelsize());
  int w = 0, h = 0;
  fl_measure(box->label(), w, h, 1);
  return w;
}

int plain_width(const std::string &text, const Fl_Box *box) {
  fl_font(box->labelfont(), box->labelsize());
  int w = 0, h = 0;
  fl_measure(text.c_str(), w, h, 0);
  return w;
}

bool same_block(const CasBlock &a, const CasBlock &b) {
  // Compares the whole data and name arrays, so bytes beyond the length count as well.
  return a.type == b.type && a.length == b.length && a.data == b.data &&
         a.stored_checksum == b.stored_checksum && a.computed_checksum == b.computed_checksum &&
         a.leader_count == b.leader_count && std::memcmp(a.name, b.name, sizeof a.name) == 0;
}

void expect_unchanged(const SideSnapshot &before, const Side &side, const char *what) {
  SCOPED_TRACE(what);
  const SideSnapshot now = snapshot(side);
  EXPECT_EQ(now.label, before.label);
  EXPECT_EQ(now.lines, before.lines);
  EXPECT_EQ(now.selected, before.selected);
  EXPECT_EQ(now.path, before.path);
  ASSERT_EQ(now.blocks.size(), before.blocks.size());
  for (size_t i = 0; i < now.blocks.size(); ++i)
    EXPECT_TRUE(same_block(now.blocks[i], before.blocks[i])) << "block " << i;
}

CasBlock make_block(uint8_t type, uint8_t length, uint8_t fill, uint32_t leader) {
  CasBlock b;
  b.type = type;
  b.length = length;
  // The data must be filled before the checksum is taken and the name set, since both are worked
  // out from it. Bytes past the length keep the value CasBlock gives them.
  std::fill(b.data.begin(), b.data.begin() + length, fill);
  b.stored_checksum = b.computed_checksum = cas_checksum(type, length, b.data.data());
  b.leader_count = leader;
  cas_set_name(b);
  return b;
}

void set_blocks(Side &side, std::vector<CasBlock> blocks) {
  side.image.blocks = std::move(blocks);
  // The list does not follow the blocks by itself, so it has to be rebuilt after the move. The
  // path and the label are not set here.
  refresh_list(side.load_button);
}

Bytes encode(const std::vector<CasBlock> &blocks, size_t trailer) {
  Bytes out;
  for (const CasBlock &b : blocks) {
    out.insert(out.end(), b.leader_count, 0x55);
    out.insert(out.end(), {0x3C, b.type, b.length});
    out.insert(out.end(), b.data.begin(), b.data.begin() + b.length);
    // Writes the stored checksum and not the computed one, so a block made bad on purpose stays
    // bad in the file. An end block with a leader of 2 takes 2 + 3 + 0 + 1 = 6 bytes.
    out.push_back(b.stored_checksum);
  }
  out.insert(out.end(), trailer, 0x55);
  return out;
}

Bytes with_two_byte_trailer(Bytes bytes, size_t trailer) {
  // The input must have at least `trailer` bytes, as back() on an empty vector is undefined. A
  // trailer of 3 makes the result one byte shorter, a trailer of 0 two bytes longer.
  for (size_t i = 0; i < trailer; ++i) {
    EXPECT_EQ(bytes.back(), 0x55) << "the file does not end with " << trailer << " leader bytes";
    bytes.pop_back();
  }
  bytes.insert(bytes.end(), 2, 0x55);
  return bytes;
}

std::vector<std::string> normal_lines(const std::vector<CasBlock> &blocks) {
  std::vector<std::string> lines{list_header};
  // Block j stands at element j + 1, behind the header, and its printed index starts at 0.
  for (size_t j = 0; j < blocks.size(); ++j)
    lines.push_back(format_block_line(blocks[j], static_cast<unsigned>(j), no_background));
  return lines;
}
