// Unsaved changes and unread bytes are never dropped without asking; the status line says how
// a file was read and marks a changed side; undo and redo walk changes back across both sides.
#include <FL/Fl.H>
#include <cstdio>
#include <sys/stat.h>

#include "gui_fixture.h"
#include "list_view.h"

namespace {

// Four good blocks, told apart by their fill byte.
std::vector<CasBlock> tape(uint8_t base) {
  return {make_block(0x00, 15, base, 10), make_block(0x01, 4, base + 1, 2),
          make_block(0x01, 4, base + 2, 2), make_block(0xFF, 0, 0, 2)};
}

// The fill byte of each block, a short picture of a side's order.
std::vector<int> fills(const Side &side) {
  std::vector<int> out;
  for (const CasBlock &b : side.image.blocks)
    out.push_back(b.length > 0 ? b.data[0] : -1);
  return out;
}

// A key press as the event loop delivers it, with Ctrl, Shift and so on in `state`.
void key(int keysym, int state) {
  static char text[1] = {};
  Fl::e_keysym = keysym;
  Fl::e_state = state;
  Fl::e_text = text;
  Fl::e_length = 0;
  Fl::handle(FL_KEYBOARD, main_window);
  Fl::e_state = 0;
}
void undo_key() {
  key('z', FL_CTRL);
}

class Unsaved : public GuiTest {
protected:
  void SetUp() override {
    GuiTest::SetUp();
    if (!main_window->shown()) main_window->show(); // a test may have closed it
    left_path = dir.file("left.cas");
    right_path = dir.file("right.cas");
    write_file(left_path, encode(tape(0x10), 2));
    write_file(right_path, encode(tape(0x40), 2));
    press_with_path(left_side.load_button, left_path);
    press_with_path(right_side.load_button, right_path);
    script = Script{};
  }
  void TearDown() override {
    if (!main_window->shown()) main_window->show();
    GuiTest::TearDown();
  }

  // Delete block on the side's second block.
  static void delete_second(Side &side) {
    side.list->select(3);
    press(side.delete_button);
  }
  // ">>>" or "<<<": the source's first block in front of the destination's first.
  static void copy_first(bool to_right) {
    left_side.list->select(2);
    right_side.list->select(2);
    press(to_right ? copy_right_button : copy_left_button);
  }
  static bool marked(const Side &side) {
    return side.status->changed() && side.status->text().rfind("unsaved: ", 0) == 0;
  }

  TempDir dir;
  std::string left_path, right_path;
};

TEST_F(Unsaved, EveryChangeMarksOnlyItsOwnSideAndSaveAsToAnyFileClearsTheMark) {
  const struct {
    const char *what;
    void (*change)();
    Side *changed;
  } changes[] = {
      {"Delete block on the left", [] { delete_second(left_side); }, &left_side},
      {"Delete block on the right", [] { delete_second(right_side); }, &right_side},
      {">>>", [] { copy_first(true); }, &right_side},
      {"<<<", [] { copy_first(false); }, &left_side},
  };
  for (const auto &c : changes) {
    SCOPED_TRACE(c.what);
    Side &other = other_side(*c.changed);
    EXPECT_FALSE(marked(*c.changed));
    c.change();
    EXPECT_TRUE(marked(*c.changed)) << c.changed->status->text();
    EXPECT_FALSE(marked(other)) << other.status->text();
    const size_t count = c.changed->image.blocks.size();
    EXPECT_EQ(c.changed->status->text(), "unsaved: " + std::to_string(count) + " blocks");

    const std::string out = dir.file(std::string("saved-") + std::to_string(&c - changes) + ".cas");
    press_with_path(c.changed->save_button, out);
    EXPECT_FALSE(marked(*c.changed));
    EXPECT_EQ(c.changed->status->text(), std::to_string(count) + " blocks");
    EXPECT_TRUE(script.questions.empty());
  }
}

TEST_F(Unsaved, SelectionsThatChangeNothingLeaveNoMark) {
  left_side.list->select(1); // the header
  press(left_side.delete_button);
  press(copy_right_button); // the right list has no selection
  EXPECT_FALSE(marked(left_side));
  EXPECT_FALSE(marked(right_side));
  EXPECT_EQ(left_side.status->text(), "4 blocks");
}

enum class Close { callback, escape };

TEST_F(Unsaved, ClosingTheWindowAsksOnceNamingTheChangedSides) {
  const struct {
    bool left, right;
    Close how;
    bool discard;
    const char *question; // nullptr: closes without asking
  } cases[] = {
      {false, false, Close::escape, false, nullptr},
      {false, false, Close::callback, false, nullptr},
      {true, false, Close::escape, false,
       "The left image has changes that are not saved.\nDiscard them and quit? | Discard"},
      {false, true, Close::callback, true,
       "The right image has changes that are not saved.\nDiscard them and quit? | Discard"},
      {true, true, Close::escape, true,
       "The left and right images have changes that are not saved.\nDiscard them and quit? | "
       "Discard"},
      {true, true, Close::callback, false,
       "The left and right images have changes that are not saved.\nDiscard them and quit? | "
       "Discard"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.left ? "left " : "") + (c.right ? "right " : "") +
                 (c.how == Close::escape ? "Escape " : "title bar ") +
                 (c.discard ? "Discard" : "Cancel"));
    SetUp();
    if (c.left) delete_second(left_side);
    if (c.right) delete_second(right_side);
    if (c.question) script.question_answers.push_back(c.discard);
    const std::vector<int> left_before = fills(left_side), right_before = fills(right_side);
    if (c.how == Close::escape) {
      left_side.list->take_focus(); // Escape reaches the window from wherever the focus is
      key(FL_Escape, 0);
    } else {
      main_window->do_callback(); // what the title bar's close button does
    }
    EXPECT_EQ(script.questions,
              c.question ? std::vector<std::string>{c.question} : std::vector<std::string>{});
    const bool closes = !c.question || c.discard;
    EXPECT_EQ(main_window->shown() == 0, closes);
    EXPECT_EQ(fills(left_side), left_before) << "closing or not, nothing is changed";
    EXPECT_EQ(fills(right_side), right_before);
    main_window->show();
  }
}

enum class Command { load, reload };

TEST_F(Unsaved, LoadAndReloadOverAChangedSideAskFirstAndOnlyAboutThatSide) {
  const struct {
    Command command;
    bool left; // the side the command is pressed on
    bool changed;
    bool discard;
  } cases[] = {
      {Command::load, true, false, false},  {Command::load, true, true, false},
      {Command::load, false, true, true},   {Command::reload, false, false, false},
      {Command::reload, true, true, false}, {Command::reload, false, true, true},
  };
  for (const auto &c : cases) {
    const char *name = c.command == Command::load ? "Load" : "Reload";
    SCOPED_TRACE(std::string(name) + (c.left ? " left" : " right") +
                 (c.changed ? " changed" : " unchanged") + (c.discard ? " Discard" : " Cancel"));
    SetUp();
    Side &side = c.left ? left_side : right_side;
    Side &other = other_side(side);
    delete_second(other); // the other side's changes are not this command's business
    if (c.changed) delete_second(side);
    const std::vector<int> before = fills(side);
    const std::string fresh = dir.file("fresh.cas");
    write_file(fresh, encode(tape(0x70), 2));
    if (c.changed) script.question_answers.push_back(c.discard);
    const bool goes_ahead = !c.changed || c.discard;
    if (c.command == Command::load && goes_ahead) script.dialog_answers.push_back(fresh);
    press(c.command == Command::load ? side.load_button : side.reload_button);

    const std::string then =
        c.command == Command::load ? "load another file" : "read the file again";
    if (c.changed) {
      EXPECT_EQ(script.questions,
                std::vector<std::string>{std::string("The ") + side_name(side) +
                                         " image has changes that are not saved.\nDiscard them "
                                         "and " +
                                         then + "? | Discard"});
    } else {
      EXPECT_TRUE(script.questions.empty());
    }
    std::vector<std::string> events;
    if (c.changed) events.push_back("question");
    if (c.command == Command::load && goes_ahead) events.push_back("dialog");
    EXPECT_EQ(script.events, events) << "the question comes before the file dialog";

    if (!goes_ahead) {
      EXPECT_EQ(fills(side), before);
      EXPECT_TRUE(marked(side));
    } else {
      const std::vector<CasBlock> read = c.command == Command::load ? tape(0x70)
                                         : c.left                   ? tape(0x10)
                                                                    : tape(0x40);
      EXPECT_EQ(list_lines(side.list), normal_lines(read));
      EXPECT_FALSE(marked(side));
    }
    EXPECT_TRUE(marked(other));
  }
}

TEST_F(Unsaved, ALoadForgetsThatSidesStepsAndUndoReachesOnlyTheOtherSide) {
  delete_second(left_side);
  delete_second(right_side);
  delete_second(left_side);
  script.question_answers.push_back(true);
  press(left_side.reload_button);
  const std::vector<int> reloaded = fills(left_side);
  ASSERT_EQ(reloaded.size(), 4u);
  undo_key(); // the right side's step: the left ones went with the reload
  EXPECT_EQ(fills(left_side), reloaded);
  EXPECT_EQ(right_side.image.blocks.size(), 4u);
  EXPECT_FALSE(marked(right_side));
  undo_key();
  EXPECT_EQ(fills(left_side), reloaded);
  EXPECT_EQ(right_side.image.blocks.size(), 4u);
}

TEST_F(Unsaved, AFailedLoadKeepsThePathShowsEmptyAndTheSystemsReason) {
  ::mkfifo(dir.file("fifo").c_str(), 0600);
  const struct {
    std::string path;
    const char *status;
  } cases[] = {
      {dir.path(), "could not read: Is a directory"},
      {dir.file("missing.cas"), "could not read: No such file or directory"},
      {dir.file("fifo"), "could not read: Not a regular file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    SetUp();
    delete_second(left_side);
    script.question_answers.push_back(true);
    press_with_path(left_side.load_button, c.path);
    EXPECT_STREQ(left_side.path_label->label(), "(Empty)");
    EXPECT_EQ(left_side.image.path, left_path);
    EXPECT_EQ(list_lines(left_side.list), std::vector<std::string>{list_header});
    EXPECT_EQ(left_side.status->text(), c.status);
    ASSERT_EQ(left_side.status->pieces().size(), 1u);
    EXPECT_TRUE(left_side.status->pieces()[0].alarm) << "shown in red";
    EXPECT_FALSE(left_side.status->changed());
  }
  // Reload reads the kept path again; once the file is gone it fails the same way.
  press(left_side.reload_button);
  EXPECT_EQ(left_side.status->text(), "4 blocks");
  ASSERT_EQ(std::remove(left_path.c_str()), 0);
  press(left_side.reload_button);
  EXPECT_EQ(left_side.status->text(), "could not read: No such file or directory");
  EXPECT_STREQ(left_side.path_label->label(), "(Empty)");
  EXPECT_EQ(left_side.image.path, left_path);
}

TEST_F(Unsaved, StatusLineShowsUnreadBytesInRedAndATrailerPlainly) {
  Bytes damaged = encode(tape(0x10), 0);
  const size_t stop = damaged.size();
  damaged.insert(damaged.end(), {0x66, 0x01, 0x02});
  const Bytes more(40, 0x77); // no block in it for a resync reading to find
  damaged.insert(damaged.end(), more.begin(), more.end());
  write_file(left_path, damaged);
  Bytes trailer = encode(tape(0x10), 0);
  trailer.insert(trailer.end(), {'[', 'C', 'U', 'E', 0x00, 0x11});
  write_file(right_path, trailer);
  press(left_side.reload_button);
  press(right_side.reload_button);

  ASSERT_EQ(left_side.status->pieces().size(), 1u);
  EXPECT_EQ(left_side.status->pieces()[0].text,
            "stopped at offset " + std::to_string(stop) +
                " (byte 0x66): " + std::to_string(3 + more.size()) + " bytes not read");
  EXPECT_TRUE(left_side.status->pieces()[0].alarm);
  EXPECT_EQ(right_side.status->text(), "4 blocks; [CUE trailer of 6 bytes not kept]");
  for (const StatusPiece &p : right_side.status->pieces())
    EXPECT_FALSE(p.alarm) << p.text;
  EXPECT_STREQ(left_side.status->tooltip(), left_side.status->text().c_str())
      << "a line too long to show whole can still be read";
}

// Save As asks at most one question: over the very file a side was read from, when reading
// left bytes in it, how many would be lost; over any other file that is there, whether to
// replace it; over nothing, nothing.
TEST_F(Unsaved, SaveAsAsksOneQuestionThatSaysWhatWouldBeLost) {
  Bytes damaged = encode(tape(0x10), 0);
  const size_t stop = damaged.size();
  const Bytes tail = {0x66, 0x3C, 0x01, 0x01, 0x07, 0x09};
  damaged.insert(damaged.end(), tail.begin(), tail.end());
  Bytes silent = encode(tape(0x10), 0);
  silent.insert(silent.end(), 500, 0x00);
  Bytes cue = encode(tape(0x10), 0);
  cue.insert(cue.end(), {'[', 'C', 'U', 'E'});
  const std::string unread = "\" holds 6 bytes after offset " + std::to_string(stop) +
                             " that were not read.\nSaving over it loses them. | Save";
  const std::string replace = "\" already exists.\nSaving over it replaces it. | Replace";
  ASSERT_EQ(::symlink(left_path.c_str(), dir.file("link.cas").c_str()), 0);

  enum Target { same, other, other_there, through_link };
  enum Asked { nothing, unread_bytes, replacing };
  const struct {
    const char *what;
    Bytes file;
    Target target;
    Asked asked;
    bool save;
  } cases[] = {
      {"stray bytes, same file, Cancel", damaged, same, unread_bytes, false},
      {"stray bytes, same file, Save", damaged, same, unread_bytes, true},
      {"stray bytes, same file by another name", damaged, through_link, unread_bytes, false},
      {"stray bytes, a new file", damaged, other, nothing, true},
      {"stray bytes, another file that is there", damaged, other_there, replacing, true},
      {"another file that is there, Cancel", damaged, other_there, replacing, false},
      {"a trailer is kept too", cue, same, unread_bytes, false},
      {"silence only", silent, same, replacing, true},
      {"read to its end", encode(tape(0x10), 2), same, replacing, true},
  };
  const Bytes elsewhere_before = {1, 2, 3};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    write_file(left_path, c.file);
    ::unlink(dir.file("elsewhere.cas").c_str());
    if (c.target == other_there) write_file(dir.file("elsewhere.cas"), elsewhere_before);
    press(left_side.reload_button);
    delete_second(left_side);
    const std::string target = c.target == same           ? left_path
                               : c.target == through_link ? dir.file("link.cas")
                                                          : dir.file("elsewhere.cas");
    if (c.asked != nothing) script.question_answers.push_back(c.save);
    press_with_path(left_side.save_button, target);

    if (c.asked == nothing) {
      EXPECT_TRUE(script.questions.empty());
    } else if (c.asked == replacing) {
      EXPECT_EQ(script.questions, std::vector<std::string>{"\"" + target + replace});
    } else if (c.file == damaged) {
      EXPECT_EQ(script.questions, std::vector<std::string>{"\"" + target + unread});
    } else {
      EXPECT_EQ(script.questions.size(), 1u);
    }
    const bool written = c.asked == nothing || c.save;
    const bool elsewhere = c.target == other || c.target == other_there;
    EXPECT_EQ(read_file(left_path) == c.file, !written || elsewhere)
        << "the file is replaced only when the user agreed";
    if (c.target == other_there && !written) {
      EXPECT_EQ(read_file(dir.file("elsewhere.cas")), elsewhere_before);
    }
    EXPECT_EQ(marked(left_side), !written);
  }
}

// After a save over the file read, the status line tells of that file as it now is: the bytes
// reading left in it are gone, and the next Save As over it asks only whether to replace it.
TEST_F(Unsaved, AfterSavingOverTheFileReadItsUnreadBytesAreNoLongerShown) {
  Bytes damaged = encode(tape(0x10), 0);
  damaged.push_back(0x66);
  write_file(left_path, damaged);
  press(left_side.reload_button);
  ASSERT_TRUE(left_side.status->pieces().at(0).alarm) << left_side.status->text();
  script.question_answers.push_back(true);
  press_with_path(left_side.save_button, left_path);
  ASSERT_EQ(script.questions.size(), 1u);
  EXPECT_EQ(left_side.status->text(), "4 blocks");
  for (const StatusPiece &p : left_side.status->pieces())
    EXPECT_FALSE(p.alarm) << p.text;

  delete_second(left_side);
  script.question_answers.push_back(true);
  press_with_path(left_side.save_button, left_path);
  ASSERT_EQ(script.questions.size(), 2u);
  EXPECT_NE(script.questions[1].find("already exists"), std::string::npos) << script.questions[1];
  EXPECT_EQ(read_file(left_path), encode({tape(0x10)[0], tape(0x10)[2], tape(0x10)[3]}, 2));
  EXPECT_EQ(left_side.status->text(), "3 blocks");
}

// Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y across both sides, with a Save As in the middle.
TEST_F(Unsaved, UndoAndRedoWalkBothSidesInTheOrderOfTheChanges) {
  const std::vector<int> l0 = fills(left_side), r0 = fills(right_side);
  copy_first(true); // right gets left's first block
  const std::vector<int> r1 = fills(right_side);
  delete_second(left_side);
  const std::vector<int> l2 = fills(left_side);
  copy_first(false); // left gets right's first block, which came from the left
  const std::vector<int> l3 = fills(left_side);
  ASSERT_EQ(r1, (std::vector<int>{0x10, 0x40, 0x41, 0x42, -1}));
  ASSERT_EQ(l3, (std::vector<int>{0x10, 0x10, 0x12, -1}));
  press_with_path(left_side.save_button, dir.file("saved.cas"));
  ASSERT_FALSE(marked(left_side));

  const struct {
    int keysym, state;
    std::vector<int> left, right;
    bool left_marked, right_marked;
    Side *shown;  // the side whose list shows the change, with the block selected
    int selected; // list line
  } steps[] = {
      {'z', FL_CTRL, l2, r1, true, true, &left_side, 2}, // undone past the save
      {'z', FL_CTRL, l0, r1, true, true, &left_side, 3}, // the deleted block is back
      // As loaded, but the left side was saved since with other blocks.
      {'z', FL_CTRL, l0, r0, true, false, &right_side, 2},
      {'z', FL_CTRL, l0, r0, true, false, nullptr, 0},               // nothing left to undo
      {'z', FL_CTRL | FL_SHIFT, l0, r1, true, true, &right_side, 2}, // redo
      {'y', FL_CTRL, l2, r1, true, true, &left_side, 3},             // redo
      {'y', FL_CTRL, l3, r1, false, true, &left_side, 2},            // at the save again
      {'y', FL_CTRL, l3, r1, false, true, nullptr, 0},               // nothing left to redo
      {'z', 0, l3, r1, false, true, nullptr, 0},                     // a plain "z" is no undo
  };
  int n = 0;
  for (const auto &s : steps) {
    SCOPED_TRACE("step " + std::to_string(++n));
    left_side.list->value(0);
    right_side.list->value(0);
    key(s.keysym, s.state);
    EXPECT_EQ(fills(left_side), s.left);
    EXPECT_EQ(fills(right_side), s.right);
    EXPECT_EQ(list_lines(left_side.list), normal_lines(left_side.image.blocks));
    EXPECT_EQ(list_lines(right_side.list), normal_lines(right_side.image.blocks));
    EXPECT_EQ(marked(left_side), s.left_marked);
    EXPECT_EQ(marked(right_side), s.right_marked);
    if (s.shown) {
      EXPECT_EQ(s.shown->list->value(), s.selected);
    }
  }
}

TEST_F(Unsaved, ANewChangeAfterUndoLeavesNothingToRedo) {
  delete_second(left_side);
  undo_key();
  delete_second(right_side);
  key('y', FL_CTRL);
  EXPECT_EQ(left_side.image.blocks.size(), 4u);
  EXPECT_EQ(right_side.image.blocks.size(), 3u);
}

} // namespace

namespace {

// A mouse click at (x, y) of the main window.
void click_at(int x, int y) {
  click_in(main_window, x, y);
}

// Clicks the side's status line on its link, or (on_link false) on its text before the link.
void click_status(const Side &side, bool on_link) {
  // The line knows where its link is once drawn; a window shown again after a test closed
  // it draws only once the server has exposed it.
  for (int i = 0; i < 5; ++i)
    Fl::wait(0.05);
  const Zorvel_StatusLine *line = side.status;
  for (int x = line->x(); x < line->x() + line->w(); ++x) {
    if (line->on_link(x) == on_link) {
      click_at(x, line->y() + line->h() / 2);
      return;
    }
  }
  ADD_FAILURE() << "no place to click on the status line";
}

} // namespace

// The strict reading stops at ten stray bytes with three blocks behind them: the status line
// offers them, and one click reads the file again with the resync reading.
TEST_F(Unsaved, TheBlocksPastTheStopAreOfferedAndReadWithOneClick) {
  Bytes file = encode({tape(0x10)[1]}, 0);
  const size_t stop = file.size();
  file.insert(file.end(), 10, 0x66);
  const Bytes rest = encode(tape(0x20), 2);
  file.insert(file.end(), rest.begin(), rest.end());
  write_file(left_path, file);
  press(left_side.reload_button);
  const std::string offer = "4 more blocks past offset " + std::to_string(stop) + ": read them";
  ASSERT_EQ(left_side.status->text(), offer);
  ASSERT_EQ(left_side.image.blocks.size(), 1u);

  click_status(left_side, false); // the red text is no link
  EXPECT_EQ(left_side.image.blocks.size(), 1u);

  delete_second(right_side); // the other side's changes are not asked about
  click_status(left_side, true);
  EXPECT_TRUE(script.questions.empty());
  EXPECT_EQ(left_side.image.blocks.size(), 5u);
  EXPECT_EQ(list_lines(left_side.list).size(), 6u);
  EXPECT_EQ(left_side.status->text(), "5 blocks; 10 bytes not read");
  EXPECT_EQ(std::string(left_side.path_label->label()), left_path);

  press(left_side.reload_button); // Reload reads the way the side was last read
  EXPECT_EQ(left_side.image.blocks.size(), 5u);

  // A changed side is asked about first; Load reads strictly again.
  press_with_path(left_side.load_button, left_path);
  left_side.list->select(2);
  press(left_side.delete_button); // the one block read
  ASSERT_EQ(left_side.status->text(), "unsaved: " + offer);
  click_status(left_side, true);
  ASSERT_EQ(script.questions.size(), 1u);
  EXPECT_EQ(script.questions[0], "The left image has changes that are not saved.\nDiscard them "
                                 "and read the file again? | Discard");
  EXPECT_EQ(left_side.image.blocks.size(), 0u) << "cancelled: the deletion stays";
  script.question_answers.push_back(true);
  click_status(left_side, true);
  EXPECT_EQ(left_side.image.blocks.size(), 5u);
  EXPECT_FALSE(left_side.status->changed());
}
