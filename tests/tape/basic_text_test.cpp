// BASIC listings against programs read line by line, on real tapes and small fixtures.
#include <gtest/gtest.h>

#include "basic_text.h"
#include "cas_image.h"
#include "tape_files.h"
#include "test_support.h"

namespace {

using Program = std::vector<uint8_t>;

// Gives the bytes of the first file on the tape image and ignores the files after it. An image
// that does not load, or holds no files, gives an empty program, so a caller has to check for that
// before it lists anything.
Program corpus_program(const std::string &image_name) {
  CasImage image;
  if (!image.load(corpus_dir() + "/" + image_name)) return {};
  const std::vector<TapeFile> files = tape_files(image.blocks);
  return files.empty() ? Program{} : tape_file_bytes(files[0], image.blocks);
}

std::string text_file(const std::string &path) {
  const Bytes bytes = read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

// The real programs, listed as the CoCo lists them; each line checked by reading it.
TEST(BasicText, RealProgramsListAsTheCoCoListsThem) {
  // Only this test needs the real images; the others in this suite build their programs from bytes
  // written here, so they run without the corpus.
  if (corpus_dir().empty()) GTEST_SKIP() << "corpus of real images not found beside the project";
  struct Case {
    const char *image;
    size_t lines;
    std::string text; // the whole listing, or its tail for the long one
  };
  // For blitz only the last twelve of its 164 lines are written out. The line count is then the
  // check on the part of the listing that comes before them.
  const Case cases[] = {
      {"sndtime_coco.cas", 9,
       "0 REM X/60 = Y/1000\n"
       "5 INPUT \"TEMPO,LENGTH\";T,L\n"
       "10 PLAY\"T\"+STR$(T)+\"L\"+STR$(L)\n"
       "20 TIMER=0:PLAY\"C\":TM=TIMER\n"
       "30 PRINT\"TIME TAKEN:\";TM\n"
       "35 PRINT\"CALULATED :\";(256/L/T)\n"
       "40 MS=(TM/60)*1000\n"
       "41 MS=(TM*1000)/60\n"
       "50 PRINT TM,MS\n"},
      {"blankname_coco.cas", 5,
       "10 CLEAR200,&H3F00:DEFUSR0=&H3F00\n"
       "20 CLS5\n"
       "30 FORA=0TO63:POKE&H400+A,&H80+A:POKE&H5FF-A,&H80+A:NEXT\n"
       "40 PRINT@256+13,\"HELLO!\";\n"
       "999 GOTO999\n"},
      {"example_coco.cas", 43, text_file(ZORVEL_LISTINGS "/example_coco.txt")},
      {"blitz_coco.cas", 164,
       "153 DATA 7F,A7,A0,39\n"
       "500 A=&H32C8\n"
       "510 READ A$:POKE A,VAL(\"&H\"+A$):A=A+1\n"
       "520 IF A<&H378C THEN 510\n"
       "530 DEL-530\n"
       "1000 PMODE1,1:PCLS\n"
       "1010 SCREEN 1,0\n"
       "1020 EXEC 13000\n"
       "1030 SCREEN 0\n"
       "1040 A$=INKEY$: IF A$=\"\"THEN 1040\n"
       "1050 IF A$=\"Y\"THEN 1000\n"
       "1060 END\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.image);
    const Program program = corpus_program(c.image);
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(basic_guess_machine(program), BasicMachine::coco);
    const BasicListing listing = basic_list(program, BasicMachine::coco);
    // Complete with nothing after means that the lines ran up to the end mark and that the mark
    // was the last thing in the file. A listing that stopped early, or took a stray 0x00 0x00 for
    // the end, would fail one of the two.
    EXPECT_TRUE(listing.complete);
    EXPECT_EQ(listing.bytes_after, 0u);
    EXPECT_EQ(listing.lines, c.lines);
    // This has to stop the test before the subtraction below: with a listing shorter than the
    // expected text the unsigned difference would wrap round, and substr would throw.
    ASSERT_GE(listing.text.size(), c.text.size());
    EXPECT_EQ(listing.text.substr(listing.text.size() - c.text.size()), c.text);
    // The Dragon's table makes something else of the same bytes.
    EXPECT_NE(basic_list(program, BasicMachine::dragon).text, listing.text);
  }
}

// Typed on a Dragon: "10 FOR I=1 TO 10:PRINT SQR(I):NEXT", "20 IF I THEN 10 ELSE GOTO 30",
// "30 'DONE", "40 A=USR(0)", tokenized by hand from the Dragon's table.
const Program dragon_program = {
    0x1E, 0x15, 0x00, 10,   0x80, ' ',  'I',  0xCB, '1',  ' ', 0xBC, ' ',  '1',
    '0',  ':',  0x87, ' ',  0xFF, 0x85, '(',  'I',  ')',  ':', 0x8B, 0x00, //
    0x1E, 0x2A, 0x00, 20,   0x85, ' ',  'I',  ' ',  0xBF, ' ', '1',  '0',  ' ',
    ':',  0x84, ' ',  0x81, 0xBC, ' ',  '3',  '0',  0x00,                  //
    0x1E, 0x35, 0x00, 30,   ':',  0x83, 'D',  'O',  'N',  'E', 0x00,       //
    0x1E, 0x40, 0x00, 40,   'A',  0xCB, 0xFF, 0xA1, '(',  '0', ')',  0x00, //
    0x00, 0x00};

// One byte sequence read with both tables. 0xFF 0x85 is SQR on the Dragon and SIN on the CoCo, and
// 0xCB is '=' on one and RENUM on the other. GO, PRINT, IF and ELSE come out the same with either,
// so only some tokens can tell the machines apart.
TEST(BasicText, DragonProgramWithEachMachinesTable) {
  EXPECT_EQ(basic_guess_machine(dragon_program), BasicMachine::dragon);
  const BasicListing dragon = basic_list(dragon_program, BasicMachine::dragon);
  // The stored bytes hold a colon before ELSE (0x3A 0x84) and before the apostrophe (0x3A 0x83),
  // and the listing leaves it out in both places. GO and TO are two tokens, 0x81 0xBC, with no
  // space between them, so they print as GOTO.
  EXPECT_EQ(dragon.text, "10 FOR I=1 TO 10:PRINT SQR(I):NEXT\n"
                         "20 IF I THEN 10 ELSE GOTO 30\n"
                         "30 'DONE\n"
                         "40 A=USR(0)\n");
  EXPECT_EQ(dragon.lines, 4u);
  EXPECT_TRUE(dragon.complete);
  // The CoCo's numbers for the same bytes: what a CoCo would print for this tape.
  EXPECT_EQ(basic_list(dragon_program, BasicMachine::coco).text,
            "10 FOR IRENUM1 PCLS 10:PRINT SIN(I):NEXT\n"
            "20 IF I SCREEN 10 ELSE GOPCLS 30\n"
            "30 'DONE\n"
            "40 ARENUMSTRING$(0)\n");
}

// A line is two link bytes, two bytes of line number with the high byte first, the text, then
// 0x00; a link of 0x0000 is the end mark. The links in these cases are all 0x1E00, whatever the
// length of the line, and two-line programs still list in full, so the listing goes by the 0x00
// that ends each line and not by where a link points.
TEST(BasicText, ProgramsCutShortOrOddBytes) {
  struct Case {
    const char *what;
    Program program;
    BasicMachine machine;
    std::string text;
    size_t lines;
    // True only if the end mark was reached. The lines before a cut are still listed and counted,
    // so text can be right while this is false.
    bool complete;
    // Bytes that follow the end mark; 0 when there is no end mark to count from.
    size_t after;
  };
  const Case cases[] = {
      {"empty file", {}, BasicMachine::coco, "", 0, false, 0},
      {"only the end mark", {0, 0}, BasicMachine::coco, "", 0, true, 0},
      {"bytes after the end mark", {0, 0, 1, 2, 3}, BasicMachine::coco, "", 0, true, 3},
      {"link without line number", {0x1E, 0x00, 0x00}, BasicMachine::coco, "", 0, false, 0},
      {"line cut short",
       {0x1E, 0x00, 0x00, 0x0A, 0x87},
       BasicMachine::coco,
       "10 PRINT\n",
       1,
       false,
       0},
      {"no end mark after the last line",
       {0x1E, 0x00, 0x00, 0x0A, 0x87, 0x00},
       BasicMachine::coco,
       "10 PRINT\n",
       1,
       false,
       0},
      {"tokens the machine lacks",
       {0x1E, 0, 0, 1, 0xCE, 0xFF, 0xA2, 0, 0, 0},
       BasicMachine::dragon,
       "1 !!\n",
       1,
       true,
       0},
      {"the same on the CoCo's Disk BASIC",
       {0x1E, 0, 0, 1, 0xCE, 0xFF, 0xA2, 0, 0, 0},
       BasicMachine::coco,
       "1 DIRCVN\n",
       1,
       true,
       0},
      {"function prefix right before the line end",
       {0x1E, 0, 0, 1, 'A', 0xFF, 0, 0x1E, 0, 0, 2, 'B', 0, 0, 0},
       BasicMachine::coco,
       "1 A!\n2 B\n",
       2,
       true,
       0},
      {"a colon before anything else is kept",
       {0x1E, 0, 0, 1, ':', 0x87, ':', 0, 0, 0},
       BasicMachine::coco,
       "1 :PRINT:\n",
       1,
       true,
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const BasicListing listing = basic_list(c.program, c.machine);
    EXPECT_EQ(listing.text, c.text);
    EXPECT_EQ(listing.lines, c.lines);
    EXPECT_EQ(listing.complete, c.complete);
    EXPECT_EQ(listing.bytes_after, c.after);
  }
}

// The guess gets no hint but the tokens and what stands next to them. Each program here is a
// single line, so one telling token must be enough.
TEST(BasicText, GuessFromWhereKeywordsStand) {
  // PRINT and REM are the same token on both machines.
  const Program same_on_both = {0x1E, 0, 0, 10, 0x87, '"', 'H', 'I', '"', 0, 0, 0};
  // With nothing to tell the tables apart the answer is the Dragon, so that result can also mean
  // no evidence either way.
  EXPECT_EQ(basic_guess_machine(same_on_both), BasicMachine::dragon);
  // CoCo: "10 GOTO 10", GO then the CoCo's TO.
  const Program coco_goto = {0x1E, 0, 0, 10, 0x81, 0xA5, '1', '0', 0, 0, 0};
  EXPECT_EQ(basic_guess_machine(coco_goto), BasicMachine::coco);
  // "10 A=1" with each machine's '=', where the other's table has a statement.
  const Program coco_let = {0x1E, 0, 0, 10, 'A', 0xB3, '1', 0, 0, 0};
  EXPECT_EQ(basic_guess_machine(coco_let), BasicMachine::coco);
  const Program dragon_let = {0x1E, 0, 0, 10, 'A', 0xCB, '1', 0, 0, 0};
  // Read as a CoCo's, 0xCB would be RENUM right after the name A, where no statement can stand.
  EXPECT_EQ(basic_guess_machine(dragon_let), BasicMachine::dragon);
  // "10 ON X GOTO 20": GO after a name is no sign of the wrong table.
  const Program coco_on = {0x1E, 0, 0, 10, 0x88, 'X', 0x81, 0xA5, '2', '0', 0, 0, 0};
  EXPECT_EQ(basic_guess_machine(coco_on), BasicMachine::coco);
}

// This check is stricter than listing. The end mark alone makes a complete listing of no lines,
// and a line cut short still lists, but neither is a whole program.
TEST(BasicText, WhatIsAWholeProgram) {
  struct Case {
    const char *what;
    Program bytes;
    bool program;
  };
  // To pass, the bytes need at least one line, rising line numbers, a 0x00 after each line and the
  // end mark as the very last two bytes. A single 0x39 after the mark is enough to fail.
  const Case cases[] = {
      {"two lines", {0x1E, 0, 0, 10, 0x87, 0, 0x1E, 0, 0, 20, 0x8A, 0, 0, 0}, true},
      {"line numbers not rising", {0x1E, 0, 0, 20, 0x87, 0, 0x1E, 0, 0, 10, 0x8A, 0, 0, 0}, false},
      {"bytes after the end mark", {0x1E, 0, 0, 10, 0x87, 0, 0, 0, 0x39}, false},
      {"no end mark", {0x1E, 0, 0, 10, 0x87, 0}, false},
      {"a line without its 0x00", {0x1E, 0, 0, 10, 0x87}, false},
      {"only the end mark", {0, 0}, false},
      {"nothing", {}, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(is_basic_program(c.bytes), c.program) << c.what;
  // The check is given no machine, so a Dragon program has to pass on its layout alone.
  EXPECT_TRUE(is_basic_program(dragon_program));
}

} // namespace
