// Load, Reload, Save As and Export bin on both sides, through the real buttons.
#include <FL/Fl.H>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gui_fixture.h"
#include "list_view.h"

namespace {

// A small tape: a name block, a data block and an end block, three 0x55 after the end.
std::vector<CasBlock> tape_a() {
  // make_block has already summed fifteen zero bytes and set a name, so both checksums and the
  // name must be made again once the text is copied in. With the old checksum, encode would write
  // a value that no longer fits the data, and the tests that load this tape would see a bad block.
  CasBlock name = make_block(0x00, 15, 0, 4);
  std::memcpy(name.data.data(), "ALPHA   ", 8);
  name.stored_checksum = name.computed_checksum = cas_checksum(0x00, 15, name.data.data());
  cas_set_name(name);
  return {name, make_block(0x01, 3, 0x21, 2), make_block(0xFF, 0, 0, 2)};
}
constexpr size_t tape_a_trailer = 3;

// Another tape of two data blocks, one with a wrong checksum.
std::vector<CasBlock> tape_b() {
  CasBlock bad = make_block(0x01, 5, 0x42, 1);
  // Only the stored checksum changes. Flipping one bit makes it differ from the computed one,
  // whatever that is, and encode writes the stored value, so the block is still bad after a trip
  // through a file.
  bad.stored_checksum ^= 0x10;
  return {make_block(0x01, 200, 0x07, 9), bad};
}

// Every test runs on the left and on the right side.
class FileCommands : public GuiTest, public ::testing::WithParamInterface<bool> {
protected:
  // The parameter true means the left side; other() must stay the exact mirror of this, or the
  // checks that the second side is untouched would look at the side under test.
  Side &side() { return GetParam() ? left_side : right_side; }
  Side &other() { return GetParam() ? right_side : left_side; }

  // A file holding tape_a behind a path too long for the label.
  std::string write_tape_a() {
    // The name alone has 42 bytes, so the path passes the 40 bytes a label may show whatever
    // folder TempDir uses. The last 37 bytes are plain ASCII, so no cut can fall inside a
    // character.
    const std::string p = dir.file("recordings-of-the-first-side-of-tape-a.cas");
    write_file(p, encode(tape_a(), tape_a_trailer));
    return p;
  }

  void expect_shows(const Side &s, const std::vector<CasBlock> &blocks) {
    EXPECT_EQ(list_lines(s.list), normal_lines(blocks));
    // The sizes must agree before the loop indexes both vectors. A failing ASSERT returns from
    // this helper only; the calling test goes on.
    ASSERT_EQ(s.image.blocks.size(), blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i)
      EXPECT_TRUE(same_block(s.image.blocks[i], blocks[i])) << "block " << i;
  }

  // A failed load empties label, list and blocks but keeps the path of the last file that loaded,
  // which is what a later Reload needs. Pass an empty kept_path when nothing was loaded before.
  void expect_failed_load(const Side &s, const std::string &kept_path) {
    EXPECT_STREQ(s.path_label->label(), "(Empty)");
    EXPECT_EQ(list_lines(s.list), std::vector<std::string>{list_header});
    EXPECT_TRUE(s.image.blocks.empty());
    EXPECT_EQ(s.image.path, kept_path);
  }

  // GoogleTest makes a new fixture object for each test, so no two tests share a folder.
  TempDir dir;
};

INSTANTIATE_TEST_SUITE_P(Sides, FileCommands, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "left" : "right"; });

// This reads the snapshots SetUp took before its first reset. The live sides would prove nothing
// here, since reset_side itself writes "(Empty)" and clears the lists.
TEST_F(GuiTest, StartsWithEmptyLabelsAndCompletelyEmptyLists) {
  for (const SideSnapshot *s : {&startup_left, &startup_right}) {
    EXPECT_EQ(s->label, "(Empty)");
    EXPECT_TRUE(s->lines.empty());
    EXPECT_TRUE(s->blocks.empty());
    EXPECT_EQ(s->path, "");
  }
}

TEST_P(FileCommands, LoadShowsTheShortenedPathAndOneLinePerBlock) {
  const std::string path = write_tape_a();
  const SideSnapshot other_before = snapshot(other());
  press_with_path(side().load_button, path);

  EXPECT_EQ(script.dialog_modes, std::vector<FileMode>{FileMode::open});
  // Three dots and the last 37 bytes make exactly the 40 that a label may hold.
  EXPECT_EQ(std::string(side().path_label->label()), "..." + path.substr(path.size() - 37));
  EXPECT_EQ(side().image.path, path);
  expect_shows(side(), tape_a());
  EXPECT_EQ(side().list->value(), 0) << "a rebuilt list has no selection";
  expect_unchanged(other_before, other(), "other side");
}

TEST_P(FileCommands, LoadingOneSideLeavesTheOtherSidesLabelIntact) {
  const std::string a = write_tape_a();
  const std::string b = dir.file("b.cas");
  write_file(b, encode(tape_b(), 0));
  press_with_path(side().load_button, a);
  // The text is copied into a string here, because the widget holds only a pointer and comparing
  // that pointer later would compare the label with itself.
  const std::string shown = side().path_label->label();

  // A good load, a failed one and a good one again take the other label through three texts. If
  // the two sides shared a buffer for their label text, one of these would show up on the side
  // loaded first.
  press_with_path(other().load_button, b);
  press_with_path(other().load_button, dir.file("missing.cas"));
  press_with_path(other().load_button, b);
  EXPECT_EQ(side().path_label->label(), shown);
  EXPECT_EQ(side().label_text, shown);
  // This holds only while the whole path fits in 40 bytes, so the folder name TempDir gives must
  // stay short.
  EXPECT_EQ(other().path_label->label(), b);
  expect_shows(side(), tape_a());
  expect_shows(other(), tape_b());
}

TEST_P(FileCommands, PathLabelShowsAnAtSignAndWhatFollowsIt) {
  ASSERT_EQ(::mkdir(dir.file("B@ckup").c_str(), 0755), 0);
  const std::string path = dir.file("B@ckup/a.cas");
  // A longer path would be shortened, and its drawn width could no longer equal that of the full
  // path.
  ASSERT_LE(path.size(), 40u);
  write_file(path, encode(tape_a(), tape_a_trailer));
  press_with_path(side().load_button, path);
  // FLTK reads a single @ in a label as the start of a symbol. drawn_width measures with symbols
  // on and plain_width with them off, so equal widths mean that the @ and the text behind it are
  // drawn as letters.
  EXPECT_EQ(drawn_width(side().path_label), plain_width(path, side().path_label));
  EXPECT_EQ(side().image.path, path);
}

// Wide letters keep the size of the lists: the label then shows its end, the file's name,
// and the tooltip the whole path; a path that fits is drawn from the left again.
TEST_P(FileCommands, PathLabelOfWideLettersKeepsItsSizeAndShowsTheFilesName) {
  const std::string folder = dir.file(std::string(40, 'W'));
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string wide = folder + "/MMMMMMMMMMMMMMMMMMMMMM.cas";
  write_file(wide, encode(tape_a(), tape_a_trailer));
  press_with_path(side().load_button, wide);
  const Fl_Box *label = side().path_label;
  EXPECT_EQ(std::string(label->label()), "..." + wide.substr(wide.size() - 37));
  EXPECT_EQ(label->labelsize(), side().list->textsize());
  EXPECT_GT(drawn_width(label), label->w() - 6) << "the test needs a label too wide for its box";
  // Aligned right, a text wider than its box loses its beginning and keeps the file's name in
  // view; the clip flag stops the lost part from being drawn over the neighbouring widgets.
  EXPECT_TRUE(label->align() & FL_ALIGN_RIGHT);
  EXPECT_TRUE(label->align() & FL_ALIGN_CLIP);
  EXPECT_EQ(std::string(label->tooltip()), wide);

  // This label is also cut to 40 bytes, but its letters are narrower than W and M, so it fits in a
  // proportional font. It shows that the right alignment does not outlast the path that needed it.
  press_with_path(side().load_button, write_tape_a());
  EXPECT_FALSE(label->align() & FL_ALIGN_RIGHT);
  EXPECT_EQ(label->labelsize(), side().list->textsize());
}

// How the dialog answers a Load that must not change what is loaded.
enum class BadLoad { cancelled, missing_file, directory, empty_path };
// Indexed by the enum's value in PrintTo and load_case_name, so the order here must follow the
// order of BadLoad, and a new enumerator needs a name in the same place.
const char *const bad_load_names[] = {"cancelled", "missing_file", "directory", "empty_path"};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadLoad.
void PrintTo(BadLoad b, std::ostream *os) {
  *os << bad_load_names[static_cast<int>(b)];
}

using BadLoadParam = std::tuple<bool, BadLoad>;

// A class of its own because its parameter is a pair, the side and the kind of failure, where
// FileCommands takes only the side.
class LoadFailure : public GuiTest, public ::testing::WithParamInterface<BadLoadParam> {
protected:
  Side &side() { return std::get<0>(GetParam()) ? left_side : right_side; }
  Side &other() { return std::get<0>(GetParam()) ? right_side : left_side; }
  TempDir dir;
};

// A good file is loaded first so that there is something to lose and a path for Reload to return
// to. Cancelling must then change nothing, while the other three answers must empty the side.
TEST_P(LoadFailure, EmptiesTheSideOrChangesNothingAndReloadStillFindsTheLastFile) {
  const std::string good = dir.file("good.cas");
  write_file(good, encode(tape_a(), tape_a_trailer));
  press_with_path(side().load_button, good);
  const SideSnapshot before = snapshot(side());
  const SideSnapshot other_before = snapshot(other());

  const BadLoad kind = std::get<1>(GetParam());
  switch (kind) {
  case BadLoad::cancelled:
    press_with_path(side().load_button, std::nullopt);
    break;
  case BadLoad::missing_file:
    press_with_path(side().load_button, dir.file("missing.cas"));
    break;
  case BadLoad::directory:
    press_with_path(side().load_button, dir.path());
    break;
  case BadLoad::empty_path:
    // An empty string is an answer, unlike nullopt: it counts as a path that cannot be read and
    // empties the side, where a cancelled dialog leaves it alone.
    press_with_path(side().load_button, std::string());
    break;
  }
  expect_unchanged(other_before, other(), "other side");
  EXPECT_TRUE(script.alerts.empty()) << "a failed load shows no message";

  // The remaining checks expect an emptied side, so the cancelled case has to end here.
  if (kind == BadLoad::cancelled) {
    expect_unchanged(before, side(), "after a cancelled dialog");
    return;
  }
  EXPECT_STREQ(side().path_label->label(), "(Empty)");
  EXPECT_EQ(list_lines(side().list), std::vector<std::string>{list_header});
  EXPECT_TRUE(side().image.blocks.empty());

  // Reload works without a new path because the failed load left image.path at the good file. The
  // list fills again while the label stays as the failure set it.
  press(side().reload_button);
  EXPECT_EQ(side().image.path, good);
  EXPECT_EQ(list_lines(side().list), normal_lines(tape_a()));
  EXPECT_STREQ(side().path_label->label(), "(Empty)") << "Reload does not set the label";
}

// Gives names such as left_missing_file. GoogleTest needs them unique within the suite and accepts
// only letters, digits and underscores.
std::string load_case_name(const ::testing::TestParamInfo<std::tuple<bool, BadLoad>> &info) {
  return std::string(std::get<0>(info.param) ? "left_" : "right_") +
         bad_load_names[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoadFailure,
    ::testing::Combine(::testing::Bool(),
                       ::testing::Values(BadLoad::cancelled, BadLoad::missing_file,
                                         BadLoad::directory, BadLoad::empty_path)),
    load_case_name);

// What start-up does with the files named on the command line: Load's work without the dialog.
TEST_P(FileCommands, LoadPathLoadsAsLoadDoesWithoutTheDialog) {
  const std::string path = write_tape_a();
  const SideSnapshot other_before = snapshot(other());
  load_path(side(), path);
  EXPECT_TRUE(script.dialog_modes.empty());
  EXPECT_EQ(std::string(side().path_label->label()), shorten_path(path));
  EXPECT_EQ(side().image.path, path);
  expect_shows(side(), tape_a());
  expect_unchanged(other_before, other(), "other side");

  // The second call follows a good load on the same side, so the path that must be kept is the
  // first one and not the missing file's.
  load_path(side(), dir.file("missing.cas"));
  expect_failed_load(side(), path);
  EXPECT_TRUE(script.alerts.empty());
}

TEST_P(FileCommands, ReloadBeforeAnyLoadShowsEmptyAndOnlyTheHeader) {
  press(side().reload_button);
  EXPECT_TRUE(script.dialog_modes.empty()) << "Reload never opens the dialog";
  // reset_side left the list without any line, so finding the header shows that Reload rebuilt the
  // list although there was nothing to read.
  expect_failed_load(side(), "");
  EXPECT_EQ(side().status->text(), "nothing loaded: Reload reads again the file Load read");
  EXPECT_EQ(other().list->size(), 0) << "the other list is not built";
}

TEST_P(FileCommands, ReloadReadsTheFileAgainAndKeepsTheLabel) {
  const std::string path = write_tape_a();
  press_with_path(side().load_button, path);
  const std::string shown = side().path_label->label();

  // Another tape under the same path shows that Reload reads the disk and does not just redraw the
  // blocks in memory.
  write_file(path, encode(tape_b(), 0));
  press(side().reload_button);
  expect_shows(side(), tape_b());
  EXPECT_EQ(side().path_label->label(), shown);

  // With the file gone, Reload ends as a failed Load does: the label now turns to "(Empty)",
  // though a Reload that succeeds leaves it alone, and the path is kept.
  ASSERT_EQ(std::remove(path.c_str()), 0);
  press(side().reload_button);
  expect_failed_load(side(), path);
  EXPECT_EQ(script.dialog_modes.size(), 1u) << "only the Load opened the dialog";
}

TEST_P(FileCommands, SaveAsWritesTheImageAndLeavesPathLabelAndListAlone) {
  const std::string path = write_tape_a();
  press_with_path(side().load_button, path);
  side().list->select(3); // the data block
  // Deleting a block makes the image differ from the file it came from, so the saved bytes must
  // come from memory.
  press(side().delete_button);
  const SideSnapshot before = snapshot(side());

  const std::string saved = dir.file("merged.cas");
  press_with_path(side().save_button, saved);
  EXPECT_EQ(script.dialog_modes.back(), FileMode::save);
  EXPECT_TRUE(script.alerts.empty());
  expect_unchanged(before, side(), "after Save As");
  std::vector<CasBlock> without_data = tape_a();
  without_data.erase(without_data.begin() + 1);
  // The trailer is two bytes although the loaded file had three: 23 bytes of name block, 6 of end
  // block and 2 of trailer make 31.
  EXPECT_EQ(read_file(saved), encode(without_data, 2));

  // Reload goes back to the file that was loaded, not the one just written.
  press(side().reload_button);
  EXPECT_EQ(side().image.path, path);
  expect_shows(side(), tape_a());
  EXPECT_EQ(read_file(path), encode(tape_a(), tape_a_trailer)) << "the original is untouched";
}

TEST_P(FileCommands, LoadThenSaveAsKeepsEveryByteButTheTrailer) {
  const std::string path = write_tape_a();
  press_with_path(side().load_button, path);
  const std::string saved = dir.file("copy.cas");
  press_with_path(side().save_button, saved);
  // The 41 bytes of tape_a become 40: the leaders of 4, 2 and 2 bytes come back as they were, and
  // the closing run of three 0x55 shrinks to two.
  EXPECT_EQ(read_file(saved), with_two_byte_trailer(read_file(path), tape_a_trailer));
}

TEST_P(FileCommands, ARealImageThatBeginsWithSilenceLoadsWholeAndSavesWithoutTheSilence) {
  if (corpus_dir().empty()) GTEST_SKIP() << "the real images beside the project are absent";
  // 12 bytes of 0x00, a leader and the name block, 13 bytes of 0x00, a leader and the end
  // block, one 0x55, 10 bytes of 0x00.
  const std::string path = corpus_dir() + "/hello_silence.cas";
  press_with_path(side().load_button, path);
  const std::vector<std::string> lines = list_lines(side().list);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[1].find("HELLO"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("END"), std::string::npos) << lines[2];

  const std::string saved = dir.file("copy.cas");
  press_with_path(side().save_button, saved);
  const Bytes original = read_file(path);
  // The ranges below are fixed offsets into this one image, so its size is checked before they are
  // used.
  ASSERT_EQ(original.size(), 318u);
  Bytes heard;
  // Drops the three silences, bytes 0 to 11, 161 to 173 and 308 to 317, which leaves 318 - 12 - 13
  // - 10 = 283. The last byte kept is the single closing 0x55; the helper turns it into two, so
  // the saved file has 284 bytes.
  for (size_t i = 0; i < original.size(); ++i)
    if (i >= 12 && !(i >= 161 && i < 174) && i < 308) heard.push_back(original[i]);
  EXPECT_EQ(read_file(saved), with_two_byte_trailer(heard, 1));
}

// How the dialog answers a Save As that cannot write.
struct BadSave {
  // Ends up in the test's name, so it may hold only letters, digits and underscores.
  const char *what;
  // A function and not a string, because the table is built before any test has its folder. The
  // lambdas in the table capture nothing, which lets them convert to this plain pointer.
  std::string (*target)(const TempDir &dir);
  int error; // 0: cancelled, nothing to report
};

// Without this GoogleTest would print the struct as raw bytes, pointers included.
void PrintTo(const BadSave &c, std::ostream *os) {
  *os << c.what;
}

class SaveFailure : public GuiTest,
                    public ::testing::WithParamInterface<std::tuple<bool, BadSave>> {
protected:
  Side &side() { return std::get<0>(GetParam()) ? left_side : right_side; }
  TempDir dir;
};

TEST_P(SaveFailure, TellsWhichFileAndWhyAndChangesNothing) {
  const BadSave &c = std::get<1>(GetParam());
  const std::string path = dir.file("tape.cas");
  write_file(path, encode(tape_a(), tape_a_trailer));
  press_with_path(side().load_button, path);
  // A selected line makes the snapshot stricter: a rebuilt list has no selection, so even a
  // refresh with the same lines would be noticed.
  side().list->select(2);
  const SideSnapshot before = snapshot(side());

  const std::string target = c.target(dir);
  // The error decides and not the target: "cancelled" and "empty_path" both return an empty
  // string, but only the first must reach the program as nullopt.
  if (c.error == 0)
    press_with_path(side().save_button, std::nullopt);
  else
    press_with_path(side().save_button, target);

  expect_unchanged(before, side(), "after a failed Save As");
  if (c.error == 0) {
    EXPECT_TRUE(script.alerts.empty());
  } else {
    ASSERT_EQ(script.alerts.size(), 1u);
    // The message names the target exactly as the dialog gave it, then on a second line the
    // system's text for the error, for ENOENT "No such file or directory".
    EXPECT_EQ(script.alerts[0],
              "Could not save \"" + target + "\":\n" + std::string(std::strerror(c.error)));
  }
  EXPECT_EQ(read_file(path), encode(tape_a(), tape_a_trailer));
}

std::string save_case_name(const ::testing::TestParamInfo<std::tuple<bool, BadSave>> &info) {
  return std::string(std::get<0>(info.param) ? "left_" : "right_") + std::get<1>(info.param).what;
}

// Two sides times four answers give eight tests, named like right_empty_path.
INSTANTIATE_TEST_SUITE_P(
    Table, SaveFailure,
    ::testing::Combine(
        ::testing::Bool(),
        ::testing::Values(
            BadSave{"cancelled", [](const TempDir &) { return std::string(); }, 0},
            BadSave{"missing_folder",
                    [](const TempDir &d) { return d.file("no-such-folder/out.cas"); }, ENOENT},
            BadSave{"target_is_a_folder", [](const TempDir &d) { return d.path(); }, EISDIR},
            BadSave{"empty_path", [](const TempDir &) { return std::string(); }, ENOENT})),
    save_case_name);

TEST_F(GuiTest, ExportBinIsInactiveAndNeverDoesAnything) {
  TempDir dir;
  const std::string path = dir.file("a.cas");
  write_file(path, encode(tape_a(), tape_a_trailer));
  press_with_path(left_side.load_button, path);
  left_side.list->select(2);
  const SideSnapshot left_before = snapshot(left_side), right_before = snapshot(right_side);

  for (Side *s : {&left_side, &right_side}) {
    // press calls the callback directly, which an inactive button would not do for a real click.
    // So this checks both that the button is off and that its callback would change nothing.
    EXPECT_FALSE(s->export_button->active());
    press(s->export_button);
  }
  // The queue belongs to the process, so the two widgets left in it would still be there for the
  // next test.
  while (Fl::readqueue()) { // the toolkit's default callback only queues the widget
  }
  expect_unchanged(left_before, left_side, "left");
  expect_unchanged(right_before, right_side, "right");
  EXPECT_EQ(script.dialog_modes.size(), 1u) << "only the Load opened the dialog";
  EXPECT_TRUE(script.alerts.empty());
}

} // namespace

// Saves that the system refuses, each in a child so that its limit or identity stays there:
// the window says why and goes on, and the file that was there is left as it was.
TEST_F(GuiTest, SaveAsPastALimitOrOntoWhatMayNotBeReplacedAlertsAndKeepsRunning) {
  struct Case {
    const char *what;
    // Makes whatever stands at the target before the save. It runs before the fork, so the parent
    // can record the target's state and compare it afterwards.
    void (*prepare)(const std::string &target); // in the parent
    void (*limit)();                            // in the child, before Save As
    const char *reason;
  };
  const Case cases[] = {
      {"file size limit", [](const std::string &) {},
       [] {
         // Lowers both the soft and the hard limit to 65536 bytes. Writing past it raises SIGXFSZ,
         // which ends a process by default; only when that signal is ignored or handled does the
         // write fail with "File too large".
         const rlimit limit = {64 * 1024, 64 * 1024};
         ::setrlimit(RLIMIT_FSIZE, &limit);
       },
       "File too large"},
      {"write-protected file",
       [](const std::string &target) {
         // The content has to be written before the mode becomes 0444, since an ordinary user
         // could not write it afterwards.
         write_file(target, {1, 2, 3});
         ::chmod(target.c_str(), 0444);
         if (::geteuid() == 0) (void)::chown(target.c_str(), 65534, 65534);
       },
       [] {
         // Root writes into anything: the save runs as nobody, who owns the file.
         if (::geteuid() == 0 &&
             (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
              ::setresuid(65534, 65534, 65534) != 0))
           ::_exit(3);
       },
       "Permission denied"},
      {"FIFO", [](const std::string &target) { ::mkfifo(target.c_str(), 0644); }, [] {},
       "Not a regular file"},
  };
  std::vector<CasBlock> big; // about 260 KB on disk, four times the limit above
  // Each block takes 2 + 3 + 255 + 1 = 261 bytes, so a thousand of them and the two-byte trailer
  // make 261002. The cast lets the fill byte start again at 0 after 255.
  for (int i = 0; i < 1000; ++i)
    big.push_back(make_block(0x01, 255, static_cast<uint8_t>(i), 2));
  set_blocks(left_side, big);
  for (const Case &c : cases) {
    TempDir dir;
    const std::string target = dir.file("out.cas");
    c.prepare(target);
    Bytes before;
    struct stat st_before {};
    // False only for the size limit, which prepares no file. lstat looks at the entry itself and
    // does not open it, so it also works on the FIFO.
    const bool existed = ::lstat(target.c_str(), &st_before) == 0;
    // Only a regular file is read: opening a FIFO for reading would wait for a writer that never
    // comes.
    if (existed && S_ISREG(st_before.st_mode)) before = read_file(target);
    // The child may run as another user, who must be able to create files in this folder.
    // Otherwise "Permission denied" could come from the folder and not from the protected file.
    if (::geteuid() == 0) (void)::chown(dir.path().c_str(), 65534, 65534);

    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    // A failed EXPECT in the child would not reach the parent's results, so the outcome travels in
    // the exit status. Leaving by _exit keeps the child from returning into GoogleTest or running
    // exit handlers on the copied state.
    if (child == 0) {
      // In the write-protected case this drops the groups first, then the group id and the user id
      // last, because without root's user id the other two could no longer be changed.
      c.limit();
      script.alerts.clear();
      press_with_path(left_side.save_button, target);
      ::_exit(script.alerts ==
                      std::vector<std::string>{"Could not save \"" + target + "\":\n" + c.reason}
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Must come before WEXITSTATUS, which has a meaning only for a child that exited by itself. A
    // child killed by SIGXFSZ is caught here.
    ASSERT_TRUE(WIFEXITED(status)) << c.what << ": the window died of signal " << WTERMSIG(status);
    // 0 means exactly the expected alert, 1 any other set of alerts, and 3 that the child could
    // not change its identity.
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.what << ": no alert, or not this one";
    struct stat st_after {};
    EXPECT_EQ(::lstat(target.c_str(), &st_after) == 0, existed) << c.what;
    if (existed) {
      // st_mode holds the kind of entry as well as the permissions, so this also notices a FIFO
      // that was replaced by a regular file.
      EXPECT_EQ(st_after.st_mode, st_before.st_mode) << c.what;
      if (S_ISREG(st_after.st_mode)) {
        EXPECT_EQ(read_file(target), before) << c.what;
      }
    }
    EXPECT_EQ(folder_entries(dir.path()).size(), existed ? 1u : 0u)
        << c.what << ": a temporary was left";
  }
}
