// zorvel-cas resync, and --resync on list, verify, diff and repair, on small damaged tapes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cas_image.h"
#include "run_cas.h"
#include "tape_fixtures.h"

namespace {

// Checks the resync command, and the --resync flag of four other commands, by running the real
// binary on tapes built in memory. Two small files, their trailing leader bytes and one altered
// byte are combined into damaged and whole images, which the tests share as constants. Each test
// writes its images into its own TempDir, calls run_cas there, and compares exit code, printed
// text and written files. The expected offsets are computed from the sizes of these pieces, so a
// change to a piece moves the expectations with it.
const Bytes one = tape_file("ONE     ", 1);
const Bytes two = tape_file("TWO     ", 2);
const Bytes tail = {0x55, 0x55};
// Initialised in order of definition, so it must stay below one, whose size it reads.
const std::string one_end = std::to_string(one.size() + 2); // where the second file may start

// The second file with its last leader byte before the name block a bit off.
Bytes damaged_two() {
  Bytes b = two;
  // 0x55 with its lowest bit cleared. Behind one and its two tail bytes this is offset one.size()
  // + 2 + 15, the one.size() + 17 that the tests expect.
  b[15] = 0x54;
  return b;
}

// damaged and whole have the same length and differ in that one byte, so whole is what a mended
// copy must equal.
const Bytes damaged = one + tail + damaged_two() + tail;
const Bytes whole = one + tail + two + tail;

struct ResyncCase {
  const char *what;
  Bytes in;
  // 0 where only silence, a mended leader or realigned blocks were met, 1 where junk was skipped
  // or no block was found.
  int code;
  std::vector<std::string> lines; // before the closing "wrote" line, or all of them
  std::string wrote;              // after "wrote OUT: "; empty when nothing is written
  Bytes out;
};

// In the junk case the two tail bytes before the junk are missing from the output too, though the
// message counts only the 5 junk bytes. In the last case a 0x3C among the bytes is not enough to
// make a block.
std::vector<ResyncCase> cases() {
  // The expected message counts s.size() - 1 bytes, so the last byte of the shifted stretch is not
  // part of it.
  const Bytes s = slipped(two + tail, 3);
  return {
      {"silence_first",
       run(12, 0) + one + tail,
       0,
       {"skipped 12 bytes of silence at offset 0"},
       "4 blocks, 0 bad checksums, clean end of file after 2 leader bytes, 12 bytes of silence "
       "skipped",
       one + tail},
      {"damaged_leader",
       damaged,
       0,
       {"skipped damaged leader of 1 byte at offset " + std::to_string(one.size() + 17) +
        ", read as leader"},
       "8 blocks, 0 bad checksums, clean end of file after 2 leader bytes, 1 damaged leader "
       "mended",
       whole},
      {"junk_between_files",
       one + tail + Bytes{'G', 'A', 'R', 0xB7, 0x99} + two + tail,
       1,
       {"skipped 5 bytes of junk at offset " + one_end},
       "8 blocks, 0 bad checksums, clean end of file after 2 leader bytes, 5 bytes of junk "
       "skipped",
       one + two + tail},
      {"slipped_by_three_bits",
       one + run(4, 0) + s,
       0,
       {"skipped 4 bytes of silence at offset " + std::to_string(one.size()),
        "skipped 4 blocks shifted by 3 bits in " + std::to_string(s.size() - 1) +
            " bytes at offset " + std::to_string(one.size() + 4) + ", read realigned"},
       "8 blocks, 0 bad checksums, clean end of file after 2 leader bytes, 4 bytes of silence "
       "skipped, 4 blocks read realigned",
       one + two + tail},
      {"no_block_at_all",
       Bytes{0x12, 0x3C, 0x01, 0x01, 0x00, 0x00, 0x99},
       1,
       {"skipped 7 bytes of junk at offset 0", "no blocks found; nothing written"},
       "",
       {}},
  };
}

// Instantiated below under the prefix Tapes, its tests form the suite Tapes/ResyncCommand. The
// plain TEST with the same suite name is therefore a separate suite and no clash.
class ResyncCommand : public ::testing::TestWithParam<ResyncCase> {};

TEST_P(ResyncCommand, WritesEveryBlockFoundAndSaysWhatItSkipped) {
  const ResyncCase &c = GetParam();
  TempDir dir;
  const std::string in = dir.file("in.cas"), out = dir.file("out.cas");
  write_file(in, c.in);
  const CasRun r = run_cas(dir, {"resync", in, "-o", out});
  EXPECT_EQ(r.code, c.code) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  // The whole output is compared, so an extra line, or a skipped stretch reported out of order,
  // fails the case.
  std::string expected;
  for (const std::string &l : c.lines)
    expected += l + "\n";
  if (!c.wrote.empty()) expected += "wrote " + out + ": " + c.wrote + "\n";
  EXPECT_EQ(r.out, expected);
  if (c.wrote.empty()) {
    EXPECT_FALSE(file_exists(out));
  } else {
    EXPECT_EQ(read_file(out), c.out);
  }
  EXPECT_EQ(read_file(in), c.in);
}

// GoogleTest needs these names to be unique and made of letters, digits and underscores, which
// holds for what in a new case too.
INSTANTIATE_TEST_SUITE_P(Tapes, ResyncCommand, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return std::string(info.param.what); });

TEST(ResyncCommand, NeverWritesOverItsInputNorOverAFileWithoutForce) {
  TempDir dir;
  const std::string in = dir.file("in.cas"), out = dir.file("out.cas");
  write_file(in, damaged);
  write_file(out, {1, 2, 3});

  // --force allows replacing an existing file but not the image being read.
  CasRun r = run_cas(dir, {"resync", in, "-o", in, "--force"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "zorvel-cas: " + in + ": is the image read; it is never written\n");
  EXPECT_EQ(read_file(in), damaged);

  r = run_cas(dir, {"resync", in, "-o", out});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "zorvel-cas: " + out + ": already exists (use --force to replace it)\n");
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(read_file(out), (Bytes{1, 2, 3}));

  r = run_cas(dir, {"resync", in, "-o", out, "--force"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(read_file(out), whole);

  r = run_cas(dir, {"resync", dir.file("missing.cas"), "-o", dir.file("new.cas")});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "zorvel-cas: " + dir.file("missing.cas") + ": No such file or directory\n");
  EXPECT_FALSE(file_exists(dir.file("new.cas")));
}

TEST(ResyncFlag, VerifySaysWhatAResyncWouldFindAndWithTheFlagJudgesItsReading) {
  TempDir dir;
  const std::string in = dir.file("in.cas");
  write_file(in, damaged);
  // Offset of the altered leader byte. The count of bytes not read starts with that byte itself,
  // hence damaged.size() - stop.
  const uint32_t stop = static_cast<uint32_t>(one.size() + 17);

  CasRun r = run_cas(dir, {"verify", in});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, in + ": unexpected byte 0x54 at offset " + std::to_string(stop) + " with " +
                       std::to_string(damaged.size() - stop) +
                       " bytes not read; --resync finds 4 more blocks\n");

  // A mended leader alone still counts as good, so the exit code turns from 1 to 0.
  r = run_cas(dir, {"verify", "--resync", in});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, in + ": good, 1 damaged leader mended\n");

  // Junk is a problem either way; a strict stop with nothing past it gets no hint.
  write_file(in, one + tail + Bytes{0x12, 0x34});
  r = run_cas(dir, {"verify", "--resync", in});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, in + ": 2 bytes of junk skipped\n");
  r = run_cas(dir, {"verify", in});
  EXPECT_EQ(r.out, in + ": unexpected byte 0x12 at offset " + one_end + " with 2 bytes not read\n");
}

TEST(ResyncFlag, ListDiffAndRepairReadWhatTheResyncReadingFinds) {
  TempDir dir;
  const std::string a = dir.file("a.cas"), b = dir.file("b.cas"), junky = dir.file("junky.cas");
  write_file(a, damaged);
  write_file(b, whole);
  write_file(junky, one + tail + Bytes{'G', 'A', 'R'} + two + tail);

  CasRun r = run_cas(dir, {"list", "--resync", a});
  EXPECT_EQ(r.code, 0);
  const std::string skipped = "skipped damaged leader of 1 byte at offset " +
                              std::to_string(one.size() + 17) + ", read as leader\n";
  EXPECT_NE(r.out.find(skipped), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n8 blocks, 0 bad checksums"), std::string::npos) << r.out;
  r = run_cas(dir, {"list", a});
  EXPECT_EQ(r.out.find("skipped"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n4 blocks, 0 bad checksums"), std::string::npos) << r.out;

  r = run_cas(dir, {"list", "--json", "--resync", a});
  EXPECT_EQ(r.code, 0);
  const auto j = nlohmann::json::parse(r.out);
  // The first image's first skipped stretch; the JSON carries the same offset and length as the
  // text line above.
  const auto &stretch = j[0]["summary"]["end"]["skipped"][0];
  EXPECT_EQ(stretch["kind"], "damaged_leader");
  EXPECT_EQ(stretch["offset"], one.size() + 17);
  EXPECT_EQ(stretch["length"], 1);

  // Without the flag only 4 of the 8 blocks of a are reached, so the two images differ.
  r = run_cas(dir, {"diff", a, b});
  EXPECT_EQ(r.code, 1);
  r = run_cas(dir, {"diff", "--resync", a, b});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("no differences in 8 blocks"), std::string::npos) << r.out;

  // Two recordings, each readable only past its own damage.
  const std::string out = dir.file("out.cas");
  r = run_cas(dir, {"repair", "--resync", a, junky, "-o", out});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  CasImage repaired;
  ASSERT_TRUE(repaired.load(out));
  // An assertion that ends the test, because the loop below indexes all 8 blocks.
  ASSERT_EQ(repaired.blocks.size(), 8u);
  CasImage original;
  original.parse_bytes(whole.data(), whole.size());
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_TRUE(cas_block_good(repaired.blocks[i])) << i;
    EXPECT_EQ(repaired.blocks[i].data, original.blocks[i].data) << i;
  }
}

} // namespace
