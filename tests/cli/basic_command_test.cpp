// BASIC on and off tape: build with text tokenized and the files it must refuse or report
// truly; extract's listing of damaged programs and of bytes after a program.
#include <gtest/gtest.h>

#include "run_cas.h"
#include "tape_fixtures.h"

namespace {

// Runs build, extract, files and verify on tapes made in a TempDir and checks the exit code, the
// wording and the bytes that come back. Text goes in through write_text and listings are read
// through text_of, while stored programs are compared as raw bytes, so a round trip is judged by
// what is on tape. basic_tape puts together by hand the tapes whose data goes on past the program
// or is absent. The last test needs the corpus: it damages a real recording and holds its listing
// against that of the whole one.
std::string text_of(const std::string &path) {
  const Bytes b = read_file(path);
  return std::string(b.begin(), b.end());
}

void write_text(const std::string &path, const std::string &text) {
  write_file(path, Bytes(text.begin(), text.end()));
}

// Typed into a CoCo 2 and saved with CSAVE: "10 PRINT"HELLO":GOTO10" and "50 ?A;B".
const Bytes coco_stored = {0x1E, 0x13, 0x00, 0x0A, 0x87, 0x22, 0x48, 0x45, 0x4C, 0x4C,
                           0x4F, 0x22, 0x3A, 0x81, 0xA5, 0x31, 0x30, 0x00, 0x1E, 0x1C,
                           0x00, 0x32, 0x87, 0x41, 0x3B, 0x42, 0x00, 0x00, 0x00};

TEST(BuildCommand, TokenizesTextAsTheMachineStoresIt) {
  TempDir dir;
  const std::string text = dir.file("hello.bas"), tape = dir.file("hello.cas");
  write_text(text, "50 ?A;B\r\n10 PRINT\"HELLO\":GOTO10\r\n");
  CasRun r = run_cas(dir, {"build", "--tokenize", "coco", "-o", tape, text});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, text +
                       ": \"HELLO\", 29 bytes, 2 lines tokenized for the CoCo (guessed from its "
                       "bytes: printable lines)\nwrote " +
                       tape + ": 1 file, 3 blocks\n");
  r = run_cas(dir, {"extract", tape, "-o", dir.file("raw")});
  EXPECT_EQ(read_file(dir.file("raw")), coco_stored);
  // Listed and tokenized again: the same bytes.
  r = run_cas(dir, {"extract", tape, "-o", dir.file("again.bas"), "--as", "text"});
  EXPECT_EQ(r.code, 0) << r.err;
  r = run_cas(dir,
              {"build", "--tokenize", "coco", "-o", dir.file("again.cas"), dir.file("again.bas")});
  EXPECT_EQ(r.code, 0) << r.err;
  r = run_cas(dir, {"extract", dir.file("again.cas"), "-o", dir.file("again.raw")});
  EXPECT_EQ(read_file(dir.file("again.raw")), coco_stored);
}

// Files build must not put on tape, or must put on tape as something else than they look.
TEST(BuildCommand, FaultsAreRefusedOrSaidTruly) {
  TempDir dir;
  const std::string out = dir.file("out.cas");
  std::string too_much;
  for (int n = 1; n < 200; ++n)
    too_much += std::to_string(n) + " REM" + std::string(240, 'X') + "\n";
  struct Case {
    const char *what;
    // Names and contents in the order they go on the command line, which is the order the messages
    // number them in.
    std::vector<std::pair<std::string, Bytes>> files;
    std::vector<std::string> options;
    // Also decides which stream is searched and whether the output must exist.
    int code;
    std::string says; // in standard error when refused, else in standard output
  };
  const auto text = [](const std::string &t) { return Bytes(t.begin(), t.end()); };
  // The machine code in m.bin passes for a program: link 0x108E, line number 0x0400, six bytes of
  // text, a zero, then two zeros as the end mark, 13 bytes in all. Only --load tells the two
  // readings apart. In the last case the newline and escape must be printed as \n and \033, and
  // the tape name drops them, turns to capitals and stops at eight characters: X[1MZORV.
  const Case cases[] = {
      {"an empty file", {{"e.bin", {}}}, {"--load", "0x3000"}, 1, "e.bin: is empty"},
      {"a DragonDOS header with no data",
       {{"d.bin", {0x55, 0x02, 0x30, 0x00, 0x00, 0x00, 0x30, 0x00, 0xAA}}},
       {},
       1,
       "a DragonDOS binary with no bytes to load"},
      {"an empty CoCo segment",
       {{"s.bin", {0x00, 0x00, 0x00, 0x30, 0x00, 0xFF, 0x00, 0x00, 0x30, 0x00}}},
       {},
       1,
       "with no bytes to load"},
      {"text with no program line", {{"n.bas", text("10\n")}}, {}, 1, "holds no program lines"},
      {"a line number over 63999",
       {{"big.bas", text("10 PRINT\n800000 END\n")}},
       {},
       1,
       "big.bas: text line 2: line number over 63999, which the machine refuses; nothing "
       "written"},
      {"the same tokenized",
       {{"big.bas", text("10 PRINT\n64000 END\n")}},
       {"--tokenize", "dragon"},
       1,
       "text line 2: line number over 63999"},
      {"more than memory holds",
       {{"long.bas", text(too_much)}},
       {},
       1,
       "line 102 and those after it do not fit in a 32K machine's memory"},
      {"a byte no keyboard types, tokenized",
       {{"u.bas", text("10 PRINT \"\xC3\xA9\"\n")}},
       {"--tokenize", "coco"},
       1,
       "u.bas: text line 1: holds a byte the machine's keyboard cannot type"},
      {"text without line numbers tokenized",
       {{"t.txt", text("HELLO\n")}},
       {"--tokenize", "coco"},
       1,
       "text line 1: no line number"},
      {"machine code shaped like a program, with --load",
       {{"m.bin", {0x10, 0x8E, 0x04, 0x00, 0xBD, 0xA9, 0x28, 0x39, 'H', 'I', 0, 0, 0}}},
       {"--load", "0x3000", "--exec", "0x3000"},
       0,
       "13 bytes, machine code from a plain binary, load 0x3000, exec 0x3000"},
      {"the same without --load",
       {{"m.bin", {0x10, 0x8E, 0x04, 0x00, 0xBD, 0xA9, 0x28, 0x39, 'H', 'I', 0, 0, 0}}},
       {},
       0,
       "tokenized BASIC program (guessed from its bytes: linked lines; --load takes it as "
       "machine code)"},
      {"two files of one tape name",
       {{"game.bas", text("10 END\n")}, {"game.txt", text("GO\n")}},
       {},
       0,
       "note: files 1 and 2 are both \"GAME\" on tape; CLOAD \"GAME\" finds file 1\n"},
      {"a name that would forge a line",
       {{"x\n\033[1mzorvel-cas: FAKE", text("10 END\n")}},
       {},
       0,
       "x\\n\\033[1mzorvel-cas: FAKE: \"X[1MZORV\""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // All cases write to the same path, so the output is deleted before each run; otherwise a tape
    // left by an earlier case would pass for this one's.
    std::vector<std::string> args = {"build", "-o", out, "--force"};
    for (const auto &[name, bytes] : c.files) {
      write_file(dir.file(name), bytes);
      args.push_back(dir.file(name));
    }
    args.insert(args.end(), c.options.begin(), c.options.end());
    ::unlink(out.c_str());
    const CasRun r = run_cas(dir, args);
    EXPECT_EQ(r.code, c.code) << r.err;
    // Notes about a tape that was written go to standard output, reasons for a refusal to standard
    // error.
    const std::string &said = c.code == 0 ? r.out : r.err;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    // Holds both ways: a refusal must leave no output, and a success must have made one.
    EXPECT_EQ(file_exists(out), c.code == 0);
    for (const auto &file : c.files)
      ::unlink(dir.file(file.first).c_str());
  }
}

// One BASIC file: name block, one data block, end block.
Bytes basic_tape(const Bytes &program) {
  // Eight characters of name padded with spaces, then zeros for the file type (BASIC), the two
  // flags and the two addresses, 15 bytes in all.
  Bytes name = {'P', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0x00, 0x00, 0x00, 0, 0, 0, 0};
  Bytes tape = block(128, 0x00, name);
  // An empty program gives no data block at all, not one of length zero. Anything longer goes in a
  // single block, so a program must stay within the 255 bytes a block can hold.
  if (!program.empty()) tape = tape + block(128, 0x01, program);
  return tape + block(2, 0xFF, {});
}

TEST(BasicCommand, BytesAfterTheProgramAreCounted) {
  TempDir dir;
  // One line, 10 PRINT, whose link 0x1E07 is 0x1E01 plus its six bytes, then the two zeros of the
  // end mark. With the 200 bytes added below, the block holds 208.
  Bytes program = {0x1E, 0x07, 0x00, 0x0A, 0x87, 0x00, 0x00, 0x00};
  program.insert(program.end(), 200, 0x39);
  write_file(dir.file("tail.cas"), basic_tape(program));
  const CasRun r = run_cas(dir, {"extract", dir.file("tail.cas"), "-o", dir.file("tail.bas"),
                                 "--as", "text", "--machine", "coco"});
  // The listing is written, yet the exit code is 1 because it does not hold everything that was on
  // the tape.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "wrote " + dir.file("tail.bas") +
                       ": file 1 \"P\", 1 line listed with the CoCo's tokens\n"
                       "200 bytes after the program's end mark are not in the listing (--as raw "
                       "keeps them)\n");
  EXPECT_EQ(text_of(dir.file("tail.bas")), "10 PRINT\n");
}

TEST(BasicCommand, AProgramWithNoDataIsAProblemToFilesAndVerify) {
  TempDir dir;
  write_file(dir.file("empty.cas"), basic_tape({}));
  CasRun r = run_cas(dir, {"files", dir.file("empty.cas")});
  EXPECT_EQ(r.code, 1);
  // The third line of the output is the row for file 1; the missing data block is told at its end.
  EXPECT_EQ(lines(r.out)[2],
            "  1 P        BASIC        no    no   0000 0000     0      2 no data block");
  r = run_cas(dir, {"verify", dir.file("empty.cas")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("has no data block"), std::string::npos) << r.out;
}

TEST(BasicCommand, ADamagedProgramListsWhatCanBeRead) {
  NEED_CORPUS();
  TempDir dir;
  const std::string whole_text = dir.file("whole.bas"), worn_text = dir.file("worn.bas");
  // The undamaged listing is the yardstick for the rest of the test, so nothing goes on without
  // it.
  ASSERT_EQ(run_cas(dir, {"extract", corpus_file("blitz_coco.cas"), "-o", whole_text, "--as",
                          "text", "--machine", "coco"})
                .code,
            0);
  // Block 3 read wrong, block 6 lost.
  std::vector<CasBlock> blocks = corpus_blocks("blitz_coco.cas");
  spoil_data(blocks, 3, 100);
  drop_block(blocks, 6);
  write_recording(dir.file("worn.cas"), blocks);
  const CasRun r = run_cas(dir, {"extract", dir.file("worn.cas"), "-o", worn_text, "--as", "text",
                                 "--machine", "coco", "--force"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find(" marked damaged, lines lost in 1 place (lines starting \"***\")"),
            std::string::npos)
      << r.out;
  // Walks both listings forward together. A line found in the whole listing moves the search to
  // just after it, so matches must come in the same order; a line not found, such as a *** marker,
  // leaves the position alone and the next line is looked for from there.
  const std::vector<std::string> whole = lines(text_of(whole_text));
  size_t at = 0, damaged = 0, lost = 0, same = 0;
  for (const std::string &line : lines(text_of(worn_text))) {
    // The comparison adds 1 when the line starts with the marker and 0 otherwise.
    damaged += line.rfind("*** damaged: ", 0) == 0;
    lost += line.rfind("*** lost: ", 0) == 0;
    const auto found =
        std::find(whole.begin() + static_cast<std::ptrdiff_t>(at), whole.end(), line);
    if (found == whole.end()) continue;
    at = static_cast<size_t>(found - whole.begin()) + 1;
    ++same;
  }
  EXPECT_GE(damaged, 1u);
  EXPECT_EQ(lost, 1u);
  // All but the lines of the lost block and the damaged line are there as they were.
  EXPECT_GT(same + 20, whole.size());
}

} // namespace
