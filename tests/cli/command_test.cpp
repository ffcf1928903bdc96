// zorvel-cas as a user and a script meet it: list, verify, diff and the command line itself.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "run_cas.h"
#include "tape_fixtures.h"

namespace {

using Blocks = std::vector<CasBlock>;

// Runs list, verify, diff and the bare command line through run_cas and compares exit code,
// standard output and standard error with fixed expectations. Throughout, 0 means nothing wrong, 1
// means a fault or difference found in the tapes, and 2 means a wrong command line or a file that
// cannot be read. Tests that need real recordings begin with NEED_CORPUS, take a corpus image's
// blocks, spoil or drop some and write them back as a new file; the others make their few bytes in
// a TempDir. Usage cases share one table type whose code also picks the stream to search.
struct UsageCase {
  std::vector<std::string> args;
  int code;
  const char *says; // expected in stdout for code 0, in stderr otherwise
};

TEST(Command, HelpVersionAndWrongCommandLines) {
  TempDir dir;
  const std::string a = dir.file("a.cas"), b = dir.file("b.cas");
  // The smallest good tape: a leader byte, the sync byte 0x3C, and an end block of type 0xFF,
  // length 0 and checksum 0xFF. With readable inputs, an exit code of 2 can only come from the
  // command line.
  write_file(a, {0x55, 0x3C, 0xFF, 0x00, 0xFF});
  write_file(b, {0x55, 0x3C, 0xFF, 0x00, 0xFF});
  const UsageCase cases[] = {
      {{"--help"}, 0, "repair"},
      {{"repair", "--help"}, 0, "--force"},
      {{"--version"}, 0, "zorvel-cas 0."},
      {{}, 2, "zorvel-cas: A subcommand is required"},
      {{"frobnicate", a}, 2, "zorvel-cas: "},
      {{"list"}, 2, "FILE is required"},
      {{"verify", "--bogus", a}, 2, "--bogus"},
      {{"diff", a}, 2, "zorvel-cas: "},
      {{"diff", a, b, a}, 2, "zorvel-cas: "},
      {{"repair", a, "-o", dir.file("out.cas")}, 2, "RECORDING"},
      {{"repair", a, b}, 2, "--output"},
      {{"resync", "--help"}, 0, "--force"},
      {{"list", "--help"}, 0, "--resync"},
      {{"resync", a}, 2, "--output"},
      {{"resync", a, b, "-o", dir.file("out.cas")}, 2, "zorvel-cas: "},
  };
  for (const UsageCase &c : cases) {
    // Joins the arguments into a label, so a failure shows which command line it belongs to.
    std::string what;
    for (const std::string &s : c.args)
      what += s + " ";
    const CasRun r = run_cas(dir, c.args);
    EXPECT_EQ(r.code, c.code) << what;
    if (c.code == 0) {
      EXPECT_NE(r.out.find(c.says), std::string::npos) << what << r.out;
    } else {
      EXPECT_NE(r.err.find(c.says), std::string::npos) << what << r.err;
      // A wrong command line must print nothing on standard output, where a script would take it
      // for a result.
      EXPECT_TRUE(r.out.empty()) << what;
    }
  }
  // Three of the cases name this output, and none of them may have created it.
  EXPECT_FALSE(file_exists(dir.file("out.cas")));
}

// The help's first sentence says what the program does: a command it leaves out is one a
// reader of the help does not know to look for.
TEST(Command, HelpsFirstSentenceNamesEveryCommand) {
  TempDir dir;
  const CasRun r = run_cas(dir, {"--help"});
  ASSERT_EQ(r.code, 0);
  // The sentence ends at the first full stop that closes a line.
  const std::string first = r.out.substr(0, r.out.find(".\n"));
  // Without a full stop before the usage text, the sentence would run on into the list of
  // subcommands, and the words looked for below could be found there instead.
  ASSERT_LT(first.size(), r.out.find("Usage:")) << r.out;
  // How the sentence says each command: its name, or the verb it stands for.
  const std::map<std::string, std::string> said = {
      {"list", "Lists"},     {"verify", "verifies"}, {"diff", "diffs"},
      {"repair", "repairs"}, {"resync", "resyncs"},  {"import", "imports"},
      {"export", "exports"}, {"files", "the files"}, {"extract", "extracts"},
      {"build", "builds"},   {"plot", "draws"},
  };
  std::vector<std::string> listed;
  bool in_list = false;
  for (const std::string &line : lines(r.out)) {
    if (line == "Subcommands:")
      in_list = true;
    else if (in_list && line.rfind("  ", 0) == 0)
      listed.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  // With the counts equal and each listed command found in the map below, a command added to the
  // program fails here until the map has a word for it.
  ASSERT_EQ(listed.size(), said.size()) << r.out;
  for (const std::string &command : listed) {
    const auto word = said.find(command);
    ASSERT_NE(word, said.end()) << command << " is listed but has no word here";
    // The search heeds capitals, which is why list is looked for as "Lists": it opens the
    // sentence.
    EXPECT_NE(first.find(word->second), std::string::npos) << command << ": " << first;
  }
}

TEST(Command, UnreadableFilesAreNamedWithTheSystemsReason) {
  TempDir dir;
  const std::string good = dir.file("good.cas"), missing = dir.file("missing.cas");
  write_file(good, {0x55, 0x3C, 0xFF, 0x00, 0xFF});
  // The table holds bare pointers into absent and folder, so both strings must outlive it.
  const std::string absent = "zorvel-cas: " + missing + ": No such file or directory\n";
  const std::string folder = "zorvel-cas: " + dir.path() + ": Is a directory\n";
  const std::string out = dir.file("out.cas");
  // Wherever the bad path stands among the arguments, the error names that path and the code is 2,
  // even when the other file is good.
  const UsageCase cases[] = {
      {{"list", missing}, 2, absent.c_str()},
      {{"list", "--json", dir.path()}, 2, folder.c_str()},
      {{"verify", good, missing}, 2, absent.c_str()},
      {{"verify", dir.path()}, 2, folder.c_str()},
      {{"diff", good, missing}, 2, absent.c_str()},
      {{"diff", dir.path(), good}, 2, folder.c_str()},
      {{"repair", good, missing, "-o", out}, 2, absent.c_str()},
      {{"repair", dir.path(), good, "-o", out}, 2, folder.c_str()},
  };
  for (const UsageCase &c : cases) {
    const CasRun r = run_cas(dir, c.args);
    EXPECT_EQ(r.code, c.code) << c.args[0] << " " << c.args[1];
    // The whole of standard error is compared, so a second message or a missing program name fails
    // too.
    EXPECT_EQ(r.err, c.says) << c.args[0] << " " << c.args[1];
  }
  EXPECT_FALSE(file_exists(out));
  // The readable file is still reported, before the trouble with the other.
  const CasRun r = run_cas(dir, {"verify", good, missing});
  EXPECT_EQ(r.out, good + ": good\n");
}

TEST(Command, ListShowsTheWindowsLinesLeaderAndSummary) {
  NEED_CORPUS();
  TempDir dir;
  // Only the stored checksum of block 3 is changed; its data stay as they were, so the listing
  // must show the two checksums apart.
  Blocks spoiled = corpus_blocks("snakey.cas");
  spoil_checksum(spoiled, 3);
  write_recording(dir.file("spoiled.cas"), spoiled);

  CasRun r = run_cas(dir, {"list", corpus_file("snakey.cas"), dir.file("spoiled.cas")});
  EXPECT_EQ(r.code, 1) << r.err;
  const std::vector<std::string> l = lines(r.out);
  // Each file takes a path, a heading, 14 block rows and a summary, 17 lines, and one blank line
  // parts the two: 35 in all.
  ASSERT_EQ(l.size(), 2u * (3 + 14) + 1);
  EXPECT_EQ(l[0], corpus_file("snakey.cas"));
  EXPECT_EQ(l[1], "Num Type Size CRCF CRCC Name         Leader");
  EXPECT_EQ(l[2], "000 NAME   15    7    7 SNAKEY          129");
  EXPECT_EQ(l[3], "001 DATA  255   84   84                 130");
  // The checksum is the low byte of type, length and data added up, so an empty end block gives
  // 0xFF + 0 = 255.
  EXPECT_EQ(l[15], "013 END     0  255  255                   2");
  EXPECT_EQ(l[16], "14 blocks, 0 bad checksums, clean end of file after 1 leader byte");
  EXPECT_EQ(l[17], "");
  EXPECT_EQ(l[18], dir.file("spoiled.cas"));
  EXPECT_EQ(l[23], "003 DATA  255   18   19 CRC Mismatch      2");
  EXPECT_EQ(l[34], "14 blocks, 1 bad checksum, clean end of file after 2 leader bytes");

  r = run_cas(dir, {"list", corpus_file("jaws.cas")});
  // Bytes after the last block do not count as damage when they are a CUE trailer, so the code
  // stays 0.
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(lines(r.out).back(), "16 blocks, 0 bad checksums, unexpected byte 0x5B at offset "
                                 "4065 with 46 bytes not read (CUE trailer)");
}

TEST(Command, ListJsonCarriesTheSameForScripts) {
  NEED_CORPUS();
  TempDir dir;
  const CasRun r = run_cas(dir, {"list", "--json", corpus_file("jaws.cas"),
                                 corpus_file("foreign_msx.cas"), dir.file("none.cas")});
  // One unreadable file sets the code, but the output must still be a complete array with an entry
  // for each file.
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "zorvel-cas: " + dir.file("none.cas") + ": No such file or directory\n");
  const nlohmann::json j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j.size(), 3u);

  const nlohmann::json &jaws = j[0];
  EXPECT_EQ(jaws["file"], corpus_file("jaws.cas"));
  // The unread bytes are counted from the unexpected byte itself: 4111 - 4065 = 46, and 0xFE1
  // below is 4065.
  EXPECT_EQ(jaws["size"], 4111);
  ASSERT_EQ(jaws["blocks"].size(), 16u);
  EXPECT_EQ(jaws["blocks"][0]["type_text"], "NAME");
  // The JSON keeps the padding of the eight-character name.
  EXPECT_EQ(jaws["blocks"][0]["text"], "JAWS    ");
  EXPECT_EQ(jaws["blocks"][0]["leader"], 218);
  EXPECT_EQ(jaws["blocks"][15]["type_text"], "END");
  EXPECT_EQ(jaws["blocks"][15]["stored_checksum"], 255);
  EXPECT_EQ(jaws["summary"]["good"], true);
  EXPECT_EQ(jaws["summary"]["bad_checksums"], 0);
  EXPECT_EQ(jaws["summary"]["end"]["stop"], "unexpected_byte");
  EXPECT_EQ(jaws["summary"]["end"]["offset"], 0xFE1);
  EXPECT_EQ(jaws["summary"]["end"]["bytes_not_read"], 46);
  EXPECT_EQ(jaws["summary"]["end"]["cue_trailer"], true);

  // The very first byte of this tape fits no block, so there is an end but no blocks, and it is
  // not good.
  EXPECT_EQ(j[1]["summary"]["good"], false);
  EXPECT_EQ(j[1]["summary"]["end"]["byte"], 0x1F);
  EXPECT_TRUE(j[1]["blocks"].empty());
  EXPECT_EQ(j[2]["error"], "No such file or directory");
}

// The JSON is written while the blocks are walked, not dumped from one tree: it must still be
// byte for byte what dumping the whole array would give, over pieces of output, files without
// blocks, skipped stretches, unreadable files and names that are not UTF-8.
TEST(Command, ListJsonIsTheWholeArrayAsOneDumpWouldWriteIt) {
  TempDir dir;
  Bytes many = leader(128);
  for (int i = 0; i < 2000; ++i) // a few hundred kilobytes of JSON: many pieces
    many = cat({many, block(0x01, {static_cast<uint8_t>(i), 0x22})});
  const std::string blocks = dir.file("many.cas"), none = dir.file("none.cas"),
                    junk = dir.file("junk.cas"), skipped = dir.file("skipped \xff\xfe.cas");
  write_file(blocks, many);
  write_file(none, {});
  write_file(junk, {0x55, 0x13});
  // The five stray bytes after the name block stop a strict reading, while a resync reading passes
  // over them to the next leader and has a skipped stretch to report.
  write_file(skipped, cat({leader(64), block(0x00, name_data("SKIP", 0)), Bytes{1, 2, 3, 4, 5},
                           leader(64), block(0x01, {9, 9}), leader(2), block(0xFF, {})}));
  // The missing file stands in the middle, so its error entry must be joined correctly to those on
  // both sides.
  const std::vector<std::string> files = {blocks, none, dir.file("missing.cas"), junk, skipped};
  for (const bool resync : {false, true}) {
    const char *reading = resync ? "resync" : "strict";
    std::vector<std::string> args = {"list", "--json"};
    if (resync) args.push_back("--resync");
    args.insert(args.end(), files.begin(), files.end());
    const CasRun r = run_cas(dir, args);
    EXPECT_EQ(r.code, 2) << reading << ": " << r.err;
    // ordered_json keeps the keys in the order they were written. The plain json type sorts them,
    // and its dump could not be compared byte for byte.
    const auto all = nlohmann::ordered_json::parse(r.out);
    ASSERT_EQ(all.size(), files.size()) << reading;
    EXPECT_EQ(all[0]["blocks"].size(), 2000u) << reading;
    EXPECT_TRUE(all[1]["blocks"].empty()) << reading;
    EXPECT_EQ(all[2]["error"], "No such file or directory") << reading;
    // Each of the two bytes that are not UTF-8 becomes one replacement character.
    EXPECT_EQ(all[4]["file"], dir.file("skipped \uFFFD\uFFFD.cas")) << reading;
    EXPECT_EQ(all[4]["summary"]["end"].contains("skipped"), resync) << reading;
    const std::string whole =
        all.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    EXPECT_EQ(r.out, whole) << reading;
  }
}

TEST(Command, VerifyJudgesTheWholeCorpus) {
  NEED_CORPUS();
  const std::vector<std::string> names = {"blankname_coco.cas",
                                          "blitz_coco.cas",
                                          "discolights_alldream.cas",
                                          "example_coco.cas",
                                          "foreign_msx.cas",
                                          "foreign_svi.cas",
                                          "foreign_trs80_model1.cas",
                                          "grandprix_coco.cas",
                                          "hello_minimal.cas",
                                          "hello_silence.cas",
                                          "jaws.cas",
                                          "mazedata_coco.cas",
                                          "myfile_coco.cas",
                                          "retaddr_silence.cas",
                                          "snakey.cas",
                                          "sndtime_coco.cas"};
  // The output has one line per file in the order of the arguments, so names and lines share an
  // index below.
  std::vector<std::string> args = {"verify"};
  for (const std::string &n : names)
    args.push_back(corpus_file(n));
  TempDir dir;
  const CasRun r = run_cas(dir, args);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.empty()) << r.err;
  const std::vector<std::string> l = lines(r.out);
  ASSERT_EQ(l.size(), names.size());
  size_t good = 0, trailer = 0, empty = 0;
  for (size_t i = 0; i < l.size(); ++i) {
    // With the path cut off, the verdict alone is left. A plain good tape must match in full; the
    // other two kinds match by how they begin.
    const std::string text = l[i].substr(corpus_file(names[i]).size());
    good += text == ": good";
    trailer += text.rfind(": good, CUE trailer of ", 0) == 0;
    empty += text.rfind(": no blocks, unexpected byte ", 0) == 0;
  }
  // 5 + 6 + 3 make 14; the two tapes that begin with silence fall in none of the three groups and
  // are checked by their own lines.
  EXPECT_EQ(good, 5u);
  EXPECT_EQ(trailer, 6u);
  EXPECT_EQ(empty, 3u);
  // The two that begin with silence read whole. The tool that wrote hello_silence wrote the
  // name block of a machine-code file and its end block alone: no program can load from it.
  EXPECT_EQ(l[9], corpus_file("hello_silence.cas") +
                      ": 35 bytes of silence skipped, suspect: file at block 0 (machine code) has "
                      "no data block");
  EXPECT_EQ(l[13], corpus_file("retaddr_silence.cas") + ": good, 35 bytes of silence skipped");
  EXPECT_EQ(l[1], corpus_file("blitz_coco.cas") + ": good, CUE trailer of 38 bytes after the last "
                                                  "block");

  // Only the good ones: nothing wrong, exit 0.
  const CasRun clean = run_cas(dir, {"verify", corpus_file("snakey.cas"), corpus_file("jaws.cas")});
  // jaws.cas has a CUE trailer, and that alone does not raise the code.
  EXPECT_EQ(clean.code, 0);
}

TEST(Command, VerifyNamesTheDamage) {
  NEED_CORPUS();
  TempDir dir;
  Blocks b = corpus_blocks("jaws.cas");
  // Spoiled data and a spoiled checksum look the same from outside: either way the stored and
  // computed sums disagree, so both blocks are in one list.
  spoil_data(b, 4);
  spoil_checksum(b, 11);
  b.pop_back(); // the end block lost
  write_recording(dir.file("worn.cas"), b);
  const CasRun r = run_cas(dir, {"verify", dir.file("worn.cas")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, dir.file("worn.cas") + ": 2 bad checksums (blocks 4, 11), no end block\n");
}

TEST(Command, DiffListsBlocksWhoseDataDiffer) {
  NEED_CORPUS();
  TempDir dir;
  const std::string original = corpus_file("jaws.cas");
  Blocks b = corpus_blocks("jaws.cas");
  spoil_data(b, 3);
  // Without block 14, the end block moves up from 15 to 14. Blocks are paired by number, so 14
  // compares data with an end block, and 15 is left in A alone.
  drop_block(b, 14);
  write_recording(dir.file("b.cas"), b);
  CasRun r = run_cas(dir, {"diff", original, dir.file("b.cas")});
  EXPECT_EQ(r.code, 1);
  const std::vector<std::string> l = lines(r.out);
  // Two paths, three blocks (3, 14 and 15) and the summary.
  ASSERT_EQ(l.size(), 6u) << r.out;
  EXPECT_EQ(l[0], "A: " + original);
  EXPECT_EQ(l[1], "B: " + dir.file("b.cas"));
  EXPECT_EQ(l[2].substr(0, 52), "003 differs in 1 of 255 data bytes, first at byte 7:");
  EXPECT_NE(l[2].find("| B DATA  255  220   28 CRC Mismatch"), std::string::npos) << l[2];
  EXPECT_EQ(l[3].substr(0, 11), "014 differs");
  EXPECT_EQ(l[4], "015 only in A: END     0  255  255");
  EXPECT_EQ(l[5], "3 of 16 blocks differ");

  // The window's rule ignores checksums: a spoiled checksum byte is no difference.
  Blocks c = corpus_blocks("jaws.cas");
  // The same kind of damage makes verify report a bad checksum; diff compares what the blocks
  // hold.
  spoil_checksum(c, 5);
  write_recording(dir.file("c.cas"), c);
  r = run_cas(dir, {"diff", original, dir.file("c.cas")});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(lines(r.out).back(), "no differences in 16 blocks");
}

} // namespace
