// Load and save round trips of the real cassette dumps kept beside the project.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "block_compare.h"
#include "cas_image.h"
#include "test_support.h"

namespace {

// What a strict reading of each dump gives, as recorded when the dumps were collected.
struct Dump {
  const char *file;
  size_t blocks;
  ParseStop stop;
  uint32_t stop_at; // offset of the unexpected byte, or the file size for a clean end
  bool cue;         // an emulator's [CUE ...] trailer starts at stop_at
};

const Dump dumps[] = {
    {"discolights_alldream.cas", 11, ParseStop::unexpected_byte, 0x10E7, true},
    {"snakey.cas", 14, ParseStop::clean_end, 3233, false},
    {"jaws.cas", 16, ParseStop::unexpected_byte, 0xFE1, true},
    {"grandprix_coco.cas", 7, ParseStop::unexpected_byte, 0x6A9, true},
    {"blitz_coco.cas", 21, ParseStop::unexpected_byte, 0x1434, true},
    {"mazedata_coco.cas", 4, ParseStop::unexpected_byte, 0x32B, true},
    {"myfile_coco.cas", 3, ParseStop::unexpected_byte, 0x286, true},
    {"blankname_coco.cas", 3, ParseStop::clean_end, 405, false},
    {"sndtime_coco.cas", 3, ParseStop::clean_end, 484, false},
    {"example_coco.cas", 7, ParseStop::clean_end, 1409, false},
    {"hello_minimal.cas", 3, ParseStop::clean_end, 108, false},
    // Silence (0x00) before the first leader, and other machines' tapes: nothing to read.
    {"hello_silence.cas", 0, ParseStop::unexpected_byte, 0, false},
    {"retaddr_silence.cas", 0, ParseStop::unexpected_byte, 0, false},
    {"foreign_svi.cas", 0, ParseStop::unexpected_byte, 0x10, false},
    {"foreign_trs80_model1.cas", 0, ParseStop::unexpected_byte, 0, false},
    {"foreign_msx.cas", 0, ParseStop::unexpected_byte, 0, false},
};

void PrintTo(const Dump &d, std::ostream *os) {
  *os << d.file;
}

const char *absent = "the real cassette dumps are absent (looked in " ZORVEL_CORPUS ")";

class Corpus : public ::testing::TestWithParam<Dump> {};

TEST_P(Corpus, LoadsAndSavesBackTheBytesUpToTheLastBlock) {
  if (corpus_dir().empty()) GTEST_SKIP() << absent;
  const Dump &d = GetParam();
  const std::string path = corpus_dir() + "/" + d.file;
  ASSERT_TRUE(file_exists(path)) << path;
  const Bytes original = read_file(path);

  CasImage img;
  ASSERT_TRUE(img.load(path));
  ASSERT_EQ(img.blocks.size(), d.blocks);
  EXPECT_EQ(img.parse_end.stop, d.stop);
  if (d.stop == ParseStop::clean_end) {
    EXPECT_EQ(original.size(), d.stop_at);
  } else {
    EXPECT_EQ(img.parse_end.offset, d.stop_at);
  }
  if (d.cue) {
    ASSERT_LE(d.stop_at + 4u, original.size());
    EXPECT_EQ(std::string(original.begin() + d.stop_at, original.begin() + d.stop_at + 4), "[CUE");
  }
  for (const CasBlock &b : img.blocks)
    EXPECT_TRUE(cas_block_good(b));

  // Where the last block ends; only leader may lie between there and the stop.
  size_t last_end = 0;
  for (const CasBlock &b : img.blocks)
    last_end += b.leader_count + 4u + b.length;
  ASSERT_LE(last_end, d.stop_at);
  EXPECT_TRUE(std::all_of(original.begin() + last_end, original.begin() + d.stop_at,
                          [](uint8_t x) { return x == 0x55; }));

  TempDir dir;
  const std::string out = dir.file("out.cas");
  ASSERT_TRUE(img.save(out));
  Bytes expected(original.begin(), original.begin() + last_end);
  expected.insert(expected.end(), {0x55, 0x55});
  EXPECT_EQ(read_file(out), expected);

  CasImage again;
  ASSERT_TRUE(again.load(out));
  EXPECT_EQ(blocks_difference(img.blocks, again.blocks), "");
  EXPECT_EQ(again.parse_end.stop, ParseStop::clean_end);
  EXPECT_EQ(again.parse_end.trailing_leader, 2u);
}

INSTANTIATE_TEST_SUITE_P(Dumps, Corpus, ::testing::ValuesIn(dumps), [](const auto &info) {
  std::string n = info.param.file;
  n = n.substr(0, n.find('.'));
  return n;
});

TEST(CorpusTable, CoversEveryDumpInTheFolder) {
  if (corpus_dir().empty()) GTEST_SKIP() << absent;
  size_t seen = 0;
  for (const auto &entry : std::filesystem::directory_iterator(corpus_dir())) {
    if (entry.path().extension() != ".cas") continue;
    ++seen;
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(std::any_of(std::begin(dumps), std::end(dumps),
                            [&](const Dump &d) { return name == d.file; }))
        << name << " has no row in the table";
  }
  EXPECT_EQ(seen, std::size(dumps));
}

} // namespace
