// files, extract and build as a user meets them: on real tapes, damaged tapes and mistakes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "run_cas.h"
#include "tape_fixtures.h"

namespace {

using Blocks = std::vector<CasBlock>;

// Runs the files, extract and build commands, with some resync and verify runs, and checks exit
// codes, messages and the files written. Each test has its own TempDir; it takes an image from the
// corpus or assembles one from blocks, writes it there if needed, and calls run_cas. Many tests
// are chains in which a later command reads what an earlier one wrote, so their steps cannot be
// reordered. Printed text is mostly compared in full or by line number, so a change of wording or
// column width in the program shows up here.
std::string text_of(const std::string &path) {
  const Bytes b = read_file(path);
  return std::string(b.begin(), b.end());
}

// The string's bytes go to the file unchanged, with no newline added, so sizes expected later are
// simply the text's length.
void write_text(const std::string &path, const std::string &text) {
  write_file(path, Bytes(text.begin(), text.end()));
}

// Load and Exec are printed in hexadecimal, Size and Blocks in decimal. For SNAKEY, 2878 bytes are
// 11 data blocks of 255 and one of 73, which with the name and end blocks gives 14.
TEST(TapeCommands, FilesListsEachFileAsTheReadmeShows) {
  NEED_CORPUS();
  TempDir dir;
  const CasRun r =
      run_cas(dir, {"files", corpus_file("snakey.cas"), corpus_file("mazedata_coco.cas")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, corpus_file("snakey.cas") +
                       "\n"
                       "Num Name     Type         ASCII Gaps Load Exec  Size Blocks\n"
                       "  1 SNAKEY   machine code no    no   1F41 2566  2878     14 good\n"
                       "1 file, all good\n"
                       "\n" +
                       corpus_file("mazedata_coco.cas") +
                       "\n"
                       "Num Name     Type         ASCII Gaps Load Exec  Size Blocks\n"
                       "  1 MAZEDATA data         yes   yes  5858 5858   260      4 good\n"
                       "1 file, all good\n");
}

TEST(TapeCommands, FilesSaysWhatIsDamagedAndWhatBelongsToNoFile) {
  NEED_CORPUS();
  TempDir dir;
  // A tape whose start was lost: snakey without its name block, then jaws with a bad block
  // and without its end block.
  Blocks b = corpus_blocks("snakey.cas");
  // Without the name block, the 12 data blocks become numbers 0 to 11 and the end block number 12,
  // and all 13 belong to no file.
  drop_block(b, 0);
  Blocks jaws = corpus_blocks("jaws.cas");
  // Block numbers count through the whole image. The jaws blocks start at 13, so its blocks 3 and
  // 9 are reported as 016 and 022.
  spoil_data(jaws, 3);
  spoil_checksum(jaws, 9);
  jaws.pop_back();
  b.insert(b.end(), jaws.begin(), jaws.end());
  write_recording(dir.file("worn.cas"), b);

  CasRun r = run_cas(dir, {"files", dir.file("worn.cas")});
  EXPECT_EQ(r.code, 1);
  const std::vector<std::string> l = lines(r.out);
  // Path, heading, two stray entries, one file and the summary. The assertion stops the test
  // before the lines are indexed.
  ASSERT_EQ(l.size(), 6u) << r.out;
  EXPECT_EQ(l[2], "  - data blocks 000 to 011 with no name block, 2878 bytes");
  EXPECT_EQ(l[3], "  - end block 012 with no file");
  EXPECT_EQ(l[4], "  1 JAWS     machine code no    no   6D60 6D60  3520     15 bad blocks 016, "
                  "022; no end block");
  EXPECT_EQ(l[5], "1 file, 1 damaged, 13 blocks in no file");

  // One worn image, one without files and one that does not exist. The missing one decides the
  // exit code, 2, but the JSON still has an entry for each image, in the order of the arguments.
  r = run_cas(dir, {"files", "--json", dir.file("worn.cas"), corpus_file("foreign_msx.cas"),
                    dir.file("none.cas")});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "zorvel-cas: " + dir.file("none.cas") + ": No such file or directory\n");
  const nlohmann::json j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j.size(), 3u);
  EXPECT_EQ(j[0]["file"], dir.file("worn.cas"));
  ASSERT_EQ(j[0]["files"].size(), 1u);
  const nlohmann::json &f = j[0]["files"][0];
  EXPECT_EQ(f["name"], "JAWS");
  EXPECT_EQ(f["type"], "machine code");
  EXPECT_EQ(f["ascii"], false);
  EXPECT_EQ(f["gap"], false);
  EXPECT_EQ(f["load"], 0x6D60);
  EXPECT_EQ(f["exec"], 0x6D60);
  EXPECT_EQ(f["size"], 3520);
  EXPECT_EQ(f["blocks"], 15);
  EXPECT_EQ(f["good"], false);
  EXPECT_EQ(f["ended"], false);
  // Block numbers within the image, not within the file, and as numbers without the padding of the
  // text form.
  EXPECT_EQ(f["bad_blocks"], nlohmann::json({16, 22}));
  // Neighbouring stray data blocks are gathered into one entry with a count: 12 data blocks, then
  // the end block by itself.
  ASSERT_EQ(j[0]["stray"].size(), 2u);
  EXPECT_EQ(j[0]["stray"][0]["kind"], "data");
  EXPECT_EQ(j[0]["stray"][0]["blocks"], 12);
  EXPECT_EQ(j[0]["stray"][1]["kind"], "end");
  EXPECT_TRUE(j[1]["files"].empty());
  EXPECT_EQ(j[2]["error"], "No such file or directory");
}

// One command line that must fail, with its exit code and a fragment of its error message.
struct Mistake {
  std::vector<std::string> args;
  int code;
  std::string says; // expected in standard error
};

TEST(TapeCommands, MistakesAreRefusedAndWriteNothing) {
  NEED_CORPUS();
  TempDir dir;
  const std::string jaws = corpus_file("jaws.cas"), blitz = corpus_file("blitz_coco.cas");
  const std::string out = dir.file("out"), taken = dir.file("taken");
  // An existing file with known content, so that a refused overwrite can be told from one that
  // happened.
  write_text(taken, "keep");
  const std::string plain = dir.file("plain.bin"), gap = dir.file("gap.bin");
  write_file(plain, Bytes(100, 0x12));
  // Two segments of one byte each, at 0x3000 and 0x3008. The first ends at 0x3001, so seven
  // addresses between them have no data, and the expected message names both sides of the gap.
  write_file(gap, {0x00, 0x00, 0x01, 0x30, 0x00, 0x11, 0x00, 0x00, 0x01, 0x30, 0x08, 0x22, 0xFF,
                   0x00, 0x00, 0x30, 0x00});
  // Opening a FIFO for reading normally blocks until a writer appears, and run_cas waits without a
  // time limit. A build that opened it that way would hang here instead of failing.
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  // Most cases are refused with exit code 2; the two with exit code 1 concern the content of a
  // binary. 100 bytes at 0xFFC0 would reach 0x10024, beyond the last address 0xFFFF, while 65536
  // is itself one past that address and is refused as an argument.
  const Mistake cases[] = {
      {{"files"}, 2, "IMAGE is required"},
      {{"extract", dir.file("none.cas"), "-o", out}, 2, "No such file or directory"},
      {{"extract", jaws}, 2, "--output is required"},
      {{"extract", jaws, "2", "-o", out}, 2, "no file 2 on this tape; it holds 1 \"JAWS\""},
      {{"extract", jaws, "SNAKEY", "-o", out}, 2, "no file SNAKEY on this tape"},
      {{"extract", blitz, "-o", out, "--as", "bin"},
       2,
       "file 1 \"BLITZ\" is BASIC, not machine code"},
      {{"extract", jaws, "-o", out, "--as", "text"},
       2,
       "file 1 \"JAWS\" is machine code, not a BASIC program or an ASCII file"},
      {{"extract", jaws, "-o", out, "--as", "hex"}, 2, "--as"},
      {{"extract", jaws, "-o", out, "--machine", "amiga"}, 2, "--machine"},
      {{"extract", jaws, "-o", jaws}, 2, "is the image being read; it is never written"},
      {{"extract", jaws, "-o", taken}, 2, "already exists (use --force to replace it)"},
      {{"build", "-o", out}, 2, "FILE is required"},
      {{"build", plain, "-o", out}, 2, "a plain binary needs --load"},
      {{"build", plain, "-o", out, "--load", "&HG000"}, 2, "&HG000: not an address"},
      {{"build", plain, "-o", out, "--load", "65536"}, 2, "65536: not an address"},
      {{"build", plain, "-o", out, "--load", "0xFFC0"}, 1, "run past the end of memory"},
      {{"build", gap, "-o", out}, 1, "0x3001 then 0x3008"},
      {{"build", plain, "-o", plain, "--load", "0"}, 2, "is one of the files being put on tape"},
      {{"build", plain, "-o", taken, "--load", "0"}, 2, "already exists"},
      {{"build", dir.file("none.bin"), "-o", out}, 2, "No such file or directory"},
      {{"build", dir.path(), "-o", out}, 2, "Is a directory"},
      {{"build", fifo, "-o", out}, 2, "Not a regular file"},
  };
  for (const Mistake &c : cases) {
    const std::string what = command_line(c.args);
    const CasRun r = run_cas(dir, c.args);
    EXPECT_EQ(r.code, c.code) << what;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << what << "\n" << r.err;
    // Checked after every case, since a file left by one would make the following ones meet an
    // existing output.
    EXPECT_FALSE(file_exists(out)) << what;
  }
  // taken and plain were each named as an output above, so their content must be as it was written
  // at the start.
  EXPECT_EQ(text_of(taken), "keep");
  EXPECT_EQ(read_file(plain), Bytes(100, 0x12));

  // A tape with no files at all says so and writes nothing.
  const CasRun r = run_cas(dir, {"extract", corpus_file("foreign_msx.cas"), "-o", out});
  // An image without files is a result, not a usage mistake: the exit code is 1 and the message
  // goes to standard output.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "no files on " + corpus_file("foreign_msx.cas") + "; nothing written\n");
  EXPECT_FALSE(file_exists(out));
}

TEST(TapeCommands, ADamagedFileComesOffOnlyWithForce) {
  NEED_CORPUS();
  TempDir dir;
  Blocks b = corpus_blocks("grandprix_coco.cas");
  // Block 0 is the name block, so this damages the second data block.
  spoil_data(b, 2);
  write_recording(dir.file("worn.cas"), b);
  const std::string out = dir.file("gp.bin");

  CasRun r = run_cas(dir, {"extract", dir.file("worn.cas"), "-o", out});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "zorvel-cas: " + dir.file("worn.cas") +
                       ": file 1 \"G.PRIX\" is damaged: bad block 002; nothing written (use "
                       "--force to extract it as read)\n");
  EXPECT_FALSE(file_exists(out));

  // --force writes the file, but the exit code stays 1 so that a script still learns of the
  // damage.
  r = run_cas(dir, {"extract", dir.file("worn.cas"), "G.PRIX", "-o", out, "--force"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(lines(r.out).back(), "damaged, extracted as read: bad block 002");
  const Bytes bytes = read_file(out);
  // 1184 bytes make the index 255 + 7 = 262 below valid; that is byte 7 of the second data block,
  // behind a full first block of 255.
  ASSERT_EQ(bytes.size(), 1184u);
  // Block 2 is the second data block: its spoiled byte is in the file as it was read.
  EXPECT_EQ(bytes[255 + 7], b[2].data[7]);
}

TEST(TapeCommands, ExtractTakesBytesBinariesAndText) {
  NEED_CORPUS();
  TempDir dir;
  const std::string hello = corpus_file("hello_minimal.cas");
  const Blocks blocks = corpus_blocks("hello_minimal.cas");
  // The file's content is the first 75 bytes of its data block; the rest of the block's data
  // buffer is not part of it.
  const Bytes code(blocks[1].data.begin(), blocks[1].data.begin() + 75);

  CasRun r = run_cas(dir, {"extract", hello, "FILE", "-o", dir.file("raw")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "wrote " + dir.file("raw") + ": file 1 \"FILE\", 75 bytes as they are on tape\n");
  EXPECT_EQ(read_file(dir.file("raw")), code);

  // The file is chosen by number here and by name in the run before; both select the same one.
  r = run_cas(
      dir, {"extract", hello, "1", "-o", dir.file("coco.bin"), "--as", "bin", "--machine", "coco"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The CoCo form puts a zero, the length 0x004B = 75 and the load address 0x3F00 before the code,
  // and closes with 0xFF, two zero bytes and the exec address.
  Bytes expect = {0x00, 0x00, 75, 0x3F, 0x00};
  expect.insert(expect.end(), code.begin(), code.end());
  expect.insert(expect.end(), {0xFF, 0x00, 0x00, 0x3F, 0x00});
  EXPECT_EQ(read_file(dir.file("coco.bin")), expect);

  r = run_cas(
      dir, {"extract", corpus_file("jaws.cas"), "JAWS", "-o", dir.file("jaws.bin"), "--as", "bin"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "wrote " + dir.file("jaws.bin") +
                       ": file 1 \"JAWS\", 3520 bytes as a DragonDOS binary (--machine coco for "
                       "the CoCo's segment format)\n");
  const Bytes dragondos = read_file(dir.file("jaws.bin"));
  // A header of 9 bytes and 3520 bytes of code. In the header, 0x0DC0 is that length, between the
  // load and exec addresses, both 0x6D60.
  ASSERT_EQ(dragondos.size(), 3529u);
  EXPECT_EQ(Bytes(dragondos.begin(), dragondos.begin() + 9),
            (Bytes{0x55, 0x02, 0x6D, 0x60, 0x0D, 0xC0, 0x6D, 0x60, 0xAA}));

  r = run_cas(
      dir, {"extract", corpus_file("blitz_coco.cas"), "-o", dir.file("blitz.bas"), "--as", "text"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "wrote " + dir.file("blitz.bas") +
                       ": file 1 \"BLITZ\", 164 lines listed with the CoCo's tokens (guessed from "
                       "the program; --machine dragon for the Dragon's)\n");
  const std::vector<std::string> listing = lines(text_of(dir.file("blitz.bas")));
  ASSERT_EQ(listing.size(), 164u);
  EXPECT_EQ(listing[0], "1 DATA 86,32,B7,35,52,B7,35,56 ");
  EXPECT_EQ(listing[154], "510 READ A$:POKE A,VAL(\"&H\"+A$):A=A+1");

  // Asked for the Dragon's table, it lists with that and does not call it a guess.
  r = run_cas(dir, {"extract", corpus_file("blitz_coco.cas"), "-o", dir.file("blitz.bas"), "--as",
                    "text", "--machine", "dragon", "--force"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "wrote " + dir.file("blitz.bas") +
                       ": file 1 \"BLITZ\", 164 lines listed with the Dragon's tokens\n");
  // The same token bytes read with the other table: POKE becomes STOP, VAL becomes COS, = becomes
  // GET and + becomes PCLS. READ stays the same, so a test on that word alone would not tell the
  // tables apart. The run needed --force because the listing from the previous run was still
  // there.
  EXPECT_EQ(lines(text_of(dir.file("blitz.bas")))[154],
            "510 READ A$:STOP A,COS(\"&H\"PCLSA$):AGETAPCLS1");

  r = run_cas(dir, {"extract", corpus_file("myfile_coco.cas"), "-o", dir.file("myfile.txt"), "--as",
                    "text"});
  EXPECT_EQ(r.code, 0) << r.err;
  // 32 characters are the first line of 19, the second of 10, their two newlines and the first
  // letter of the third line.
  EXPECT_EQ(text_of(dir.file("myfile.txt")).substr(0, 32), "THIS IS IN THE FILE\nSO IS THIS\nA");
}

TEST(TapeCommands, BuildThenExtractGivesTheSameProgramsBack) {
  NEED_CORPUS();
  TempDir dir;
  // A BASIC listing taken off a real tape, a machine-code program as a DragonDOS binary.
  ASSERT_EQ(run_cas(dir, {"extract", corpus_file("example_coco.cas"), "-o", dir.file("example.bas"),
                          "--as", "text"})
                .code,
            0);
  // An assertion, like the one before, because the build below needs both extracted files.
  ASSERT_EQ(
      run_cas(dir, {"extract", corpus_file("jaws.cas"), "-o", dir.file("jaws.bin"), "--as", "bin"})
          .code,
      0);
  const std::string tape = dir.file("new.cas");
  // The order of the FILE arguments is the order on tape, which the extraction by number 1 and the
  // block offsets below rely on. The tape names come from the file names, in upper case and
  // without the extension.
  CasRun r = run_cas(dir, {"build", "-o", tape, dir.file("example.bas"), dir.file("jaws.bin")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, dir.file("example.bas") +
                       ": \"EXAMPLE\", 1300 bytes, BASIC program as an ASCII file "
                       "(guessed from its bytes: every line starts with a line number)\n" +
                       dir.file("jaws.bin") +
                       ": \"JAWS\", 3520 bytes, machine code from a DragonDOS binary, load "
                       "0x6D60, exec 0x6D60\n"
                       "wrote " +
                       tape + ": 2 files, 24 blocks\n");
  // Reads the new tape back with the program's own check before its content is compared.
  EXPECT_EQ(run_cas(dir, {"verify", tape}).code, 0);

  // Extracting again and comparing with the input of the build closes the circle for the listing;
  // the next run does the same for the binary.
  r = run_cas(dir, {"extract", tape, "1", "-o", dir.file("again.bas"), "--as", "text"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(text_of(dir.file("again.bas")), text_of(dir.file("example.bas")));
  r = run_cas(dir, {"extract", tape, "JAWS", "-o", dir.file("again.bin"), "--as", "bin"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("again.bin")), read_file(dir.file("jaws.bin")));

  // The machine-code file goes on tape block for block as the original tape holds it.
  const Blocks original = corpus_blocks("jaws.cas");
  CasImage built;
  ASSERT_TRUE(built.load(tape));
  // The BASIC file takes 8 blocks: a name block, 6 data blocks for 1300 bytes (five of 255 and one
  // of 25) and an end block. The 16 blocks of jaws follow, which gives the 24 reported.
  ASSERT_EQ(built.blocks.size(), 8u + original.size());
  for (size_t i = 0; i < original.size(); ++i) {
    SCOPED_TRACE(i);
    // The offset 8 skips the BASIC file. Type, length and data are compared, but not the leaders.
    EXPECT_EQ(built.blocks[8 + i].type, original[i].type);
    EXPECT_EQ(built.blocks[8 + i].length, original[i].length);
    EXPECT_EQ(built.blocks[8 + i].data, original[i].data);
  }
}

TEST(TapeCommands, BuildTakesPlainBinariesAndBothAddressForms) {
  TempDir dir;
  // The space and the two dots are there for the tape name: MY PROG is expected, which is the part
  // before the first dot in upper case.
  const std::string code = dir.file("my prog.v2.bin");
  write_file(code, Bytes(300, 0x39));
  const std::string tape = dir.file("t.cas");
  // The load address is given in the &H form and the exec address in decimal: 12300 is 12288 + 12,
  // or 0x300C.
  CasRun r = run_cas(dir, {"build", code, "-o", tape, "--load", "&H3000", "--exec", "12300"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(lines(r.out)[0], code + ": \"MY PROG\", 300 bytes, machine code from a plain binary, "
                                    "load 0x3000, exec 0x300C");
  r = run_cas(dir, {"files", "--json", tape});
  const nlohmann::json f = nlohmann::json::parse(r.out)[0]["files"][0];
  EXPECT_EQ(f["name"], "MY PROG");
  EXPECT_EQ(f["load"], 0x3000);
  EXPECT_EQ(f["exec"], 0x300C);
  // 300 bytes need two data blocks, 255 and 45, beside the name and end blocks.
  EXPECT_EQ(f["blocks"], 4);

  // Without --exec a plain binary starts where it loads; --force replaces the tape.
  r = run_cas(dir, {"build", code, "-o", tape, "--load", "0x4000", "--force"});
  EXPECT_EQ(r.code, 0) << r.err;
  r = run_cas(dir, {"files", "--json", tape});
  EXPECT_EQ(nlohmann::json::parse(r.out)[0]["files"][0]["exec"], 0x4000);

  // Text that is not a program is a data file, as PRINT #-1 writes one.
  write_text(dir.file("notes.txt"), "APPLES\nPEARS\n");
  // No --load is given, yet the build succeeds: text is not held to the rule that a plain binary
  // needs an address.
  r = run_cas(dir, {"build", dir.file("notes.txt"), "-o", dir.file("n.cas")});
  EXPECT_EQ(r.code, 0) << r.err;
  r = run_cas(dir, {"files", dir.file("n.cas")});
  EXPECT_EQ(lines(r.out)[2], "  1 NOTES    data         yes   yes  0000 0000    13      3 good");
}

TEST(TapeCommands, BuildAsTheReadmeShows) {
  NEED_CORPUS();
  TempDir dir;
  const std::string loader = dir.file("loader.bas"), code = dir.file("jaws.bin");
  // 10 and 8 characters with their newlines make the 18 bytes reported. They fill one data block,
  // so this file takes 3 blocks and with the 16 of jaws the tape has 19.
  write_text(loader, "10 CLOADM\n20 EXEC\n");
  ASSERT_EQ(run_cas(dir, {"extract", corpus_file("jaws.cas"), "-o", code, "--as", "bin"}).code, 0);
  const std::string tape = dir.file("game.cas");
  CasRun r = run_cas(dir, {"build", "-o", tape, loader, code});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, loader +
                       ": \"LOADER\", 18 bytes, BASIC program as an ASCII file "
                       "(guessed from its bytes: every line starts with a line number)\n" +
                       code +
                       ": \"JAWS\", 3520 bytes, machine code from a DragonDOS binary, load "
                       "0x6D60, exec 0x6D60\nwrote " +
                       tape + ": 2 files, 19 blocks\n");
  r = run_cas(dir, {"files", tape});
  EXPECT_EQ(lines(r.out)[2], "  1 LOADER   BASIC        yes   yes  0000 0000    18      3 good");

  // Addresses given on the command line replace a disk binary's own.
  r = run_cas(dir, {"build", "-o", tape, code, "--exec", "0x7000", "--force"});
  // Only --exec was given, so the load address below is still the 0x6D60 from the binary's header.
  EXPECT_EQ(r.code, 0) << r.err;
  r = run_cas(dir, {"files", "--json", tape, corpus_file("discolights_alldream.cas")});
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j[0]["files"][0]["load"], 0x6D60);
  EXPECT_EQ(j[0]["files"][0]["exec"], 0x7000);
  // A name block of 8 bytes holds the name and nothing more.
  const nlohmann::json &disco = j[1]["files"][0];
  EXPECT_EQ(disco["name"], "DISCO```");
  // Values that the short name block does not hold are null in the JSON, not zero, so a script can
  // tell them from a real address 0.
  EXPECT_TRUE(disco["type"].is_null());
  EXPECT_TRUE(disco["load"].is_null());
  EXPECT_EQ(disco["size"], 2082);
}

TEST(TapeCommands, AProgramWithoutItsEndMarkIsListedAsFarAsItGoes) {
  TempDir dir;
  // "10 PRINT" and then the tape's bytes end where the zero link belongs.
  const uint8_t name[15] = {'C', 'U', 'T', ' ', ' ', ' ', ' ', ' ', 0, 0, 0, 0, 0, 0, 0};
  // A two-byte link, the line number 0x000A = 10, one token and the zero that closes the line. A
  // complete program would go on with a link of two zero bytes.
  const uint8_t program[6] = {0x1E, 0x00, 0x00, 0x0A, 0x87, 0x00};
  Blocks blocks(3);
  blocks[0].type = 0x00;
  blocks[0].length = 15;
  std::copy(name, name + 15, blocks[0].data.begin());
  blocks[1].type = 0x01;
  blocks[1].length = 6;
  std::copy(program, program + 6, blocks[1].data.begin());
  blocks[2].type = 0xFF;
  // Runs after type, length and data are filled in, because the checksum is computed from all
  // three. Storing the same value in both fields makes the blocks good, so the missing end mark is
  // the only thing wrong with this tape.
  for (CasBlock &b : blocks) {
    b.stored_checksum = b.computed_checksum = cas_checksum(b.type, b.length, b.data.data());
    cas_set_name(b);
  }
  write_recording(dir.file("cut.cas"), blocks);
  const CasRun r = run_cas(dir, {"extract", dir.file("cut.cas"), "CUT", "-o", dir.file("cut.bas"),
                                 "--as", "text", "--machine", "coco"});
  // The listing is written as far as it goes, but the exit code is 1 to show that it is
  // incomplete.
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(lines(r.out).back(), "the program ends without its end mark: the listing stops there");
  EXPECT_EQ(text_of(dir.file("cut.bas")), "10 PRINT\n");
}

TEST(TapeCommands, ATokenizedProgramGoesBackOnTapeAsItCameOff) {
  NEED_CORPUS();
  TempDir dir;
  const std::string raw = dir.file("blitz"), tape = dir.file("blitz.cas");
  // Without --as the tokenized bytes come off as they are on tape, which is the form the build has
  // to recognise.
  ASSERT_EQ(run_cas(dir, {"extract", corpus_file("blitz_coco.cas"), "-o", raw}).code, 0);
  CasRun r = run_cas(dir, {"build", raw, "-o", tape});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(lines(r.out)[0],
            raw + ": \"BLITZ\", 4775 bytes, tokenized BASIC program (guessed from its "
                  "bytes: linked lines; --load takes it as machine code)");
  r = run_cas(dir, {"files", tape});
  // 4775 bytes are 18 data blocks of 255 and one of 185, which with the name and end blocks gives
  // 21.
  EXPECT_EQ(lines(r.out)[2], "  1 BLITZ    BASIC        no    no   0000 0000  4775     21 good");
  // Block for block the original's data, with the original's leaders (no trailer behind).
  const Blocks original = corpus_blocks("blitz_coco.cas");
  CasImage built;
  ASSERT_TRUE(built.load(tape));
  ASSERT_EQ(built.blocks.size(), original.size());
  // Starts at 1, so the name block is left out of the comparison; the end block is included.
  for (size_t i = 1; i < original.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(built.blocks[i].length, original[i].length);
    EXPECT_EQ(built.blocks[i].data, original[i].data);
    EXPECT_EQ(built.blocks[i].leader_count, original[i].leader_count);
  }
}

TEST(TapeCommands, ResyncReadsTheFilesPastJunk) {
  NEED_CORPUS();
  TempDir dir;
  // Junk where the leader of block 5 begins stops the usual reading there.
  const Bytes clean = read_file(corpus_file("snakey.cas"));
  Blocks blocks = corpus_blocks("snakey.cas");
  // Adds up the sizes of blocks 0 to 4 on tape to reach the first leader byte of block 5. Each
  // block takes its leader, its data and 4 more bytes: sync byte, type, length and checksum.
  size_t at = 0;
  for (size_t i = 0; i < 5; ++i)
    at += blocks[i].leader_count + 4 + blocks[i].length;
  Bytes junk = clean;
  junk.insert(junk.begin() + static_cast<std::ptrdiff_t>(at), {0x12, 0x34, 0x56});
  write_file(dir.file("junk.cas"), junk);

  // Reading stops after the name block and four data blocks, so 4 * 255 = 1020 bytes are listed
  // and the end block is missing.
  CasRun r = run_cas(dir, {"files", dir.file("junk.cas")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(lines(r.out)[2], "  1 SNAKEY   machine code no    no   1F41 2566  1020      5 no end "
                             "block");
  // Here the exit code is 0 because the one file is complete, even though junk was skipped; verify
  // --resync returns 1 for junk.
  r = run_cas(dir, {"files", "--resync", dir.file("junk.cas")});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(lines(r.out)[2], "  1 SNAKEY   machine code no    no   1F41 2566  2878     14 good");
  r = run_cas(dir, {"extract", "--resync", dir.file("junk.cas"), "-o", dir.file("snakey")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("snakey")).size(), 2878u);
}

} // namespace

// A tape of eight-character names (padded with spaces), each a small file of 49 bytes.
Bytes tape_of(std::initializer_list<const char *> names) {
  Bytes all;
  // Passed on as 1, 2, 3 and so forth, a different value for each file of a short list. The
  // counter has 8 bits, so the 256th name would get 0.
  uint8_t seed = 1;
  for (const char *name : names)
    all = all + tape_file(name, seed++);
  return all;
}

TEST(TapeCommands, FilesSaysWhereReadingStoppedShortOfTheEnd) {
  TempDir dir;
  const Bytes first = tape_of({"FIRST   "}), second = tape_of({"SECOND  "});
  const std::string n = std::to_string(first.size());
  // The unread count includes the byte where reading stopped, hence second.size() + 1 in the first
  // case. In the second, the end block takes the last 4 bytes of the tape; with 2 of them cut off
  // it still begins at size - 4 and leaves 2 unread. A trailer in brackets is not counted as a
  // stop, and the exit code stays 0.
  struct Case {
    const char *what;
    Bytes tape;
    int code;
    std::string summary;
  } cases[] = {
      {"a stray byte between two files", first + Bytes{0x12} + second, 1,
       "1 file; reading stopped: unexpected byte 0x12 at offset " + n + " with " +
           std::to_string(second.size() + 1) + " bytes not read; --resync finds 4 more blocks"},
      {"the last block cut short", first + Bytes(second.begin(), second.end() - 2), 1,
       "2 files, 1 damaged; reading stopped: truncated block at offset " +
           std::to_string(first.size() + second.size() - 4) + " with 2 bytes not read"},
      {"an emulator's trailer after the last block",
       first + Bytes{'[', 'C', 'U', 'E', ' ', 'x', ' ', 'C', 'U', 'E', ']'}, 0, "1 file, all good"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir.file("t.cas"), c.tape);
    const CasRun r = run_cas(dir, {"files", dir.file("t.cas")});
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(lines(r.out).back(), c.summary);
  }

  // What files and extract say of the first case, for a script and for a person.
  write_file(dir.file("two.cas"), first + Bytes{0x12} + second);
  CasRun r = run_cas(dir, {"files", "--json", dir.file("two.cas")});
  EXPECT_EQ(r.code, 1);
  const nlohmann::json end = nlohmann::json::parse(r.out)[0]["end"];
  // Tells a script that the list of files may be incomplete, which the files entry alone would not
  // show.
  EXPECT_EQ(end["read_in_part"], true);
  EXPECT_EQ(end["stop"], "unexpected_byte");
  EXPECT_EQ(end["offset"], first.size());
  EXPECT_EQ(end["resync_more_blocks"], 4);
  // The wanted file lies past the stop, so the error gives the reason after the list of files
  // found; otherwise the tape would seem not to hold it.
  r = run_cas(dir, {"extract", dir.file("two.cas"), "SECOND", "-o", dir.file("out")});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "zorvel-cas: " + dir.file("two.cas") +
                       ": no file SECOND on this tape; it holds 1 \"FIRST\"; reading stopped: "
                       "unexpected byte 0x12 at offset " +
                       n + " with " + std::to_string(second.size() + 1) +
                       " bytes not read; --resync finds 4 more blocks\n");
  // With --resync both files are found and the stray byte no longer counts as a partial reading.
  r = run_cas(dir, {"files", "--resync", "--json", dir.file("two.cas")});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(nlohmann::json::parse(r.out)[0]["files"].size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(r.out)[0]["end"]["read_in_part"], false);
}

TEST(TapeCommands, ExtractFindsAFileAsTheMachineTakesATypedName) {
  TempDir dir;
  // Upper and lower case of the same name stand on one tape, and lower has no upper-case twin; the
  // cases below depend on that and on this order. The 11 names are also three more than the 8 that
  // the error message lists.
  write_file(dir.file("t.cas"),
             tape_of({"lower   ", "SNAKEY  ", "snakey  ", "JAWS    ", "F5      ", "F6      ",
                      "F7      ", "F8      ", "F9      ", "F10     ", "F11     "}));
  const std::string out = dir.file("out"), in = dir.file("t.cas");
  // A few names, then how many more: a tape of thousands of files gives a line, not a page.
  const std::string holds = " on this tape; it holds 1 \"lower\", 2 \"SNAKEY\", 3 \"snakey\", "
                            "4 \"JAWS\", 5 \"F5\", 6 \"F6\", 7 \"F7\", 8 \"F8\" and 3 more";
  // A name is first compared as typed and then in upper case, never in lower case: Snakey finds
  // file 2, but LOWER does not find file 1. A number selects by position. In the last case the
  // newline and the escape character must be printed as \n and \033, so that an argument cannot
  // add a line of its own to the message.
  struct Case {
    std::string which;
    int code;
    std::string says; // the file written, or the error after the image's name
  } cases[] = {
      {"snakey", 0, "file 3 \"snakey\""}, // the name as it stands comes first
      {"Snakey", 0, "file 2 \"SNAKEY\""}, // typed, it is upper case
      {"jaws", 0, "file 4 \"JAWS\""},
      {"lower", 0, "file 1 \"lower\""},
      {"4", 0, "file 4 \"JAWS\""},
      {"LOWER", 2, "no file LOWER" + holds},
      {"x\nzorvel-cas: FAKE\033[1m", 2, "no file x\\nzorvel-cas: FAKE\\033[1m" + holds},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.which);
    // Each successful case leaves out behind, so the next one needs --force.
    const CasRun r = run_cas(dir, {"extract", in, c.which, "-o", out, "--force"});
    EXPECT_EQ(r.code, c.code) << r.err;
    // For exit code 0 the text in says belongs to standard output, otherwise to standard error.
    if (c.code == 0)
      EXPECT_EQ(r.out, "wrote " + out + ": " + c.says + ", 49 bytes as they are on tape\n");
    else
      EXPECT_EQ(r.err, "zorvel-cas: " + in + ": " + c.says + "\n");
  }
}

TEST(TapeCommands, LargeTapesAreReadInMemoryNearTheirSize) {
  // Eight million empty data blocks in 32 MiB, and 100,000 empty data files in 2.3 MB: a
  // record per block or per file would take some seventy times the input, where these
  // commands read them to the end within an address space of 150 MiB.
  TempDir dir;
  Bytes blocks;
  // 8 << 20 blocks of 4 bytes are exactly 32 MiB, so the vector is allocated once and never grows.
  blocks.reserve(32u << 20);
  for (int i = 0; i < (8 << 20); ++i)
    blocks.insert(blocks.end(), {0x3C, 0x01, 0x00, 0x01});
  const std::string many = dir.file("blocks.cas"), tiny = dir.file("files.cas");
  write_file(many, blocks);
  Bytes files;
  for (int i = 0; i < 100000; ++i) {
    Bytes name = name_data(("F" + std::to_string(i)).c_str(), 0xFF);
    name[8] = 0x01; // a data file, which may be empty
    // A name block directly followed by an end block: the file has no data block, so its size is
    // 0.
    const Bytes file = block(0x00, name) + block(0xFF, {});
    files.insert(files.end(), file.begin(), file.end());
  }
  write_file(tiny, files);
  RunOptions small;
  small.binary = ZORVEL_CAS_PLAIN_BINARY;
  // run_cas sets the limit in the child just before the binary starts, so the large vectors of
  // this test do not count against it. If the limit cannot be set, the child exits with 126 and
  // the comparison of codes fails.
  small.address_space = 150u << 20;
  const std::string out = dir.file("out");
  // The order matters. The extract without --force runs while out does not exist yet, resync then
  // may leave one, and the last run must be the one that writes out, because its content is read
  // after the loop.
  struct Run {
    std::vector<std::string> args;
    int code;
  } runs[] = {
      {{"files", many}, 1},           // data blocks with no name block
      {{"files", "--json", many}, 1}, //
      {{"extract", many, "-o", out}, 1},
      {{"resync", many, "-o", out, "--force"}, 1}, // no end block
      {{"verify", "--resync", many}, 1},
      {{"files", "--json", tiny}, 0},
      {{"extract", tiny, "F99999", "-o", out, "--force"}, 0},
  };
  for (const Run &run : runs) {
    const std::string what = command_line(run.args);
    const CasRun r = run_cas(dir, run.args, small);
    EXPECT_EQ(r.code, run.code) << what << ": " << r.err;
    // An empty standard error also rules out a run that reached the expected exit code by
    // reporting that memory ran out.
    EXPECT_EQ(r.err, "") << what;
  }
  EXPECT_EQ(read_file(out).size(), 0u); // the last file, empty as it is on tape
}
