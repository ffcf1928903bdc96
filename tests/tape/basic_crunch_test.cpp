// BASIC text crunched as the machine crunches typed lines: against programs a CoCo stored,
// against the real tapes listed and typed back, and the lines the machine refuses.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "basic_crunch.h"
#include "cas_image.h"
#include "tape_files.h"
#include "test_support.h"

namespace {

std::string hex(const std::vector<uint8_t> &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes)
    text += std::string{digits[b >> 4], digits[b & 15]};
  return text;
}

// Programs typed into a CoCo 2 and saved with CSAVE, with the bytes it stored.
TEST(BasicCrunch, CrunchesAsTheCoCoStoredTypedPrograms) {
  NEED_CORPUS();
  const Bytes raw = read_file(corpus_dir() + "/../basic/coco_crunch.json");
  ASSERT_FALSE(raw.empty());
  const auto table = nlohmann::json::parse(std::string(raw.begin(), raw.end()));
  ASSERT_FALSE(table["programs"].empty());
  for (const auto &program : table["programs"]) {
    SCOPED_TRACE(program["program"].get<std::string>());
    std::string text;
    for (const auto &line : program["lines"])
      text += line.get<std::string>() + "\n";
    const BasicCrunch crunch = basic_crunch(text, BasicMachine::coco);
    EXPECT_EQ(crunch.error, "");
    EXPECT_EQ(crunch.lines, program["lines"].size());
    EXPECT_EQ(hex(crunch.program), program["bytes"].get<std::string>());
  }
}

// Every tokenized program on the real tapes, listed and crunched again, gives back its bytes.
TEST(BasicCrunch, RealProgramsListedAndTypedBackAreTheSame) {
  NEED_CORPUS();
  size_t programs = 0;
  for (const std::string &name : folder_entries(corpus_dir())) {
    CasImage image;
    if (!image.load(corpus_file(name))) continue;
    for (const TapeFile &f : tape_files(image.blocks)) {
      if (!f.whole() || !f.header || f.type != tape_type_basic || f.ascii()) continue;
      SCOPED_TRACE(name + " " + f.name);
      const std::vector<uint8_t> bytes = tape_file_bytes(f, image.blocks);
      const BasicMachine machine = basic_guess_machine(bytes);
      const BasicListing listing = basic_list(bytes, machine);
      // Saved from where that machine's BASIC put it (0x2601 with Disk BASIC).
      const BasicCrunch crunch = basic_crunch(listing.text, machine, basic_saved_start(bytes));
      EXPECT_EQ(crunch.error, "");
      EXPECT_EQ(hex(crunch.program), hex(bytes));
      ++programs;
    }
  }
  EXPECT_GE(programs, 4u);
}

// Lines in any order, one typed again, one deleted by its number alone, a number with a
// space in it (the ROM skips spaces between its digits).
TEST(BasicCrunch, LinesSortedReplacedAndDeletedAsTyped) {
  const BasicCrunch crunch =
      basic_crunch("30 END\r\n\n10 PRINT\n  2 0 X\n10 ?1\n30\n", BasicMachine::dragon);
  EXPECT_EQ(crunch.error, "");
  EXPECT_EQ(crunch.lines, 2u);
  EXPECT_EQ(hex(crunch.program), "1e08000a8731001e0e001458000000");
}

TEST(BasicCrunch, TheDragonsTokens) {
  // The same rules with the Dragon's numbers: GO TO, functions, ELSE, the apostrophe.
  EXPECT_EQ(hex(basic_crunch_line("IF A THEN GOTO 1 ELSE X=SQR(2)'HI", BasicMachine::dragon)),
            "852041"
            "20bf2081bc203120"
            "3a842058cbff85283229"
            "3a834849");
  EXPECT_EQ(hex(basic_crunch_line("DEF FNA(X)=USR(X)", BasicMachine::dragon)),
            "9820be41285829cbffa1285829");
  // Lower case is never a keyword; a name's first letter takes the rest of the name along.
  EXPECT_EQ(hex(basic_crunch_line("print ANDY", BasicMachine::dragon)), "7072696e7420c859");
}

TEST(BasicCrunch, LinesTheMachineRefuses) {
  struct Case {
    const char *what;
    std::string text;
    std::string error;
  };
  const std::string long_line = "10 REM" + std::string(244, 'X');
  const Case cases[] = {
      {"no line number", "10 PRINT\nPRINT 2\n", "text line 2: no line number"},
      {"line number too big", "10 END\n\n64000 END\n", "text line 3: line number over 63999"},
      {"a huge line number", "800000000000000000000 END\n", "text line 1: line number over 63999"},
      {"line too long", "1 END\n" + long_line + "\n",
       "text line 2: 250 characters, more than the 249 the machine takes in one line"},
      {"a byte not typed", "10 PRINT \"\xC3\xA9\"\n",
       "text line 1: holds a byte the machine's keyboard cannot type"},
      {"more than memory holds",
       "1 REM" + std::string(240, 'X') + "\n" +
           [] {
             std::string many;
             for (int n = 2; n < 300; ++n)
               many += std::to_string(n) + " REM" + std::string(240, 'X') + "\n";
             return many;
           }(),
       "line 102 and those after it do not fit in a 32K machine's memory"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const BasicCrunch crunch = basic_crunch(c.text, BasicMachine::coco);
    EXPECT_EQ(crunch.error, c.error);
    EXPECT_TRUE(crunch.program.empty());
  }
  // One character less fits.
  EXPECT_EQ(basic_crunch(long_line.substr(1), BasicMachine::coco).error, "");
}

} // namespace

// Short programs typed on each machine: the listing's guess takes the machine they came from.
TEST(BasicCrunch, ShortProgramsAreListedWithTheirOwnMachinesTokens) {
  const char *const programs[] = {
      "10 POKE &HFFEF,&H03\n20 POKE &HFFD9,0\n",
      "10 POKE 65495,0:POKE 65497,0\n20 POKE 1024,PEEK(1025)\n",
      "10 A=PEEK(65280)\n20 PRINT A\n",
      "10 CLS\n20 PRINT \"HI\"\n30 GOTO 20\n",
      "10 FOR I=1 TO 10\n20 PRINT I\n30 NEXT\n",
      "10 INPUT A$\n20 IF A$=\"\" THEN 10\n30 END\n",
      "10 X=RND(6)\n20 SOUND X*10,5\n",
      "10 PRINT CHR$(65);STR$(3)\n20 GOSUB 100\n",
      "10 PMODE 4,1:PCLS:SCREEN 1,1\n20 LINE(0,0)-(255,191),PSET\n",
      "10 A$=INKEY$:IF A$=\"\" THEN 10\n",
  };
  for (const char *text : programs) {
    for (BasicMachine machine : {BasicMachine::coco, BasicMachine::dragon}) {
      SCOPED_TRACE(std::string(basic_machine_name(machine)) + ": " + text);
      const BasicCrunch crunch = basic_crunch(text, machine);
      ASSERT_EQ(crunch.error, "");
      EXPECT_EQ(basic_guess_machine(crunch.program), machine);
      EXPECT_EQ(basic_list(crunch.program, machine).text, text);
    }
  }
}

std::vector<std::string> text_lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// A program read from a damaged file: bad blocks mark their lines, lost blocks leave a mark
// and the lines after them are found again from their links.
TEST(BasicCrunch, ADamagedProgramListsWhatCanBeRead) {
  std::string text;
  for (int n = 10; n <= 300; n += 10)
    text += std::to_string(n) + " PRINT \"LINE " + std::to_string(n) + " OF A LONG PROGRAM\"\n";
  const std::vector<uint8_t> program = basic_crunch(text, BasicMachine::coco).program;
  ASSERT_GT(program.size(), 4 * 255u);
  const std::vector<std::string> whole = text_lines(text);
  const auto without_block = [&](size_t block) {
    std::vector<uint8_t> p = program;
    p.erase(p.begin() + block * 255, p.begin() + std::min(p.size(), block * 255 + 255));
    return p;
  };
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    std::vector<std::pair<size_t, size_t>> bad;
    size_t damaged, lost;
    bool complete;
  };
  std::vector<uint8_t> spoiled = program;
  spoiled[300] ^= 0x01; // inside a line's text: it still lists, marked
  const Case cases[] = {
      {"nothing wrong", program, {}, 0, 0, true},
      {"a bad block", spoiled, {{255, 510}}, 8, 0, true},
      {"the first block lost", without_block(0), {}, 0, 1, true},
      {"a block lost in the middle", without_block(2), {}, 0, 1, true},
      {"the last block lost", without_block(program.size() / 255), {}, 0, 1, false},
      {"a block lost, the next one bad", without_block(1), {{255, 510}}, 8, 1, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const BasicListing listing = basic_list_damaged(c.bytes, BasicMachine::coco, c.bad);
    EXPECT_EQ(listing.damaged_lines, c.damaged);
    EXPECT_EQ(listing.lost_places, c.lost);
    EXPECT_EQ(listing.complete, c.complete);
    // Every line listed is the program's own, in order, and the marks say what is missing.
    // A damaged line is listed as read (line 100 holds the spoiled byte).
    size_t at = 0, marks = 0, listed = 0;
    bool marked = false;
    for (const std::string &line : text_lines(listing.text)) {
      if (line.rfind("*** ", 0) == 0) {
        ++marks;
        marked = line.rfind("*** damaged", 0) == 0;
        continue;
      }
      ++listed;
      if (std::exchange(marked, false)) continue;
      while (at < whole.size() && whole[at] != line)
        ++at;
      EXPECT_LT(at, whole.size()) << line;
    }
    EXPECT_EQ(marks, c.damaged + c.lost);
    EXPECT_EQ(listed, listing.lines);
    // A lost block of 255 bytes takes at most nine of these 34-byte lines with it.
    EXPECT_GE(listed + 9 * c.lost, whole.size());
  }
}
