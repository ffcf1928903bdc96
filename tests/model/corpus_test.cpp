// Load and save round trips of the real cassette dumps kept beside the project.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "block_compare.h"
#include "cas_image.h"
#include "test_support.h"

namespace {

// What a strict reading of each dump gives, as recorded when the dumps were collected (with
// 0x00 silence read past), and what the resync reading adds.
struct Dump {
  const char *file;
  size_t blocks;
  ParseStop stop;
  uint32_t stop_at;   // offset of the unexpected byte, or the file size for a clean end
  bool cue;           // an emulator's [CUE ...] trailer starts at stop_at
  uint32_t silence;   // 0x00 bytes skipped where a leader or sync may stand
  size_t resync_more; // blocks the resync reading finds past stop_at
};

const Dump dumps[] = {
    {"discolights_alldream.cas", 11, ParseStop::unexpected_byte, 0x10E7, true, 0, 0},
    {"snakey.cas", 14, ParseStop::clean_end, 3233, false, 0, 0},
    {"jaws.cas", 16, ParseStop::unexpected_byte, 0xFE1, true, 0, 0},
    {"grandprix_coco.cas", 7, ParseStop::unexpected_byte, 0x6A9, true, 0, 0},
    {"blitz_coco.cas", 21, ParseStop::unexpected_byte, 0x1434, true, 0, 0},
    {"mazedata_coco.cas", 4, ParseStop::unexpected_byte, 0x32B, true, 0, 0},
    {"myfile_coco.cas", 3, ParseStop::unexpected_byte, 0x286, true, 0, 0},
    {"blankname_coco.cas", 3, ParseStop::clean_end, 405, false, 0, 0},
    {"sndtime_coco.cas", 3, ParseStop::clean_end, 484, false, 0, 0},
    {"example_coco.cas", 7, ParseStop::clean_end, 1409, false, 0, 0},
    {"hello_minimal.cas", 3, ParseStop::clean_end, 108, false, 0, 0},
    // Silence (0x00) before the first leader, between the files and at the end: read whole.
    {"hello_silence.cas", 2, ParseStop::clean_end, 318, false, 12 + 13 + 10, 0},
    {"retaddr_silence.cas", 3, ParseStop::clean_end, 494, false, 12 + 13 + 10, 0},
    // Other machines' tapes: nothing to read, and nothing made up out of them.
    {"foreign_svi.cas", 0, ParseStop::unexpected_byte, 0x10, false, 0, 0},
    {"foreign_trs80_model1.cas", 0, ParseStop::unexpected_byte, 0x100, false, 0x100, 0},
    {"foreign_msx.cas", 0, ParseStop::unexpected_byte, 0, false, 0, 0},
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

  // The silence skipped is all 0x00 and before the stop; without it the file is leader and
  // blocks up to the stop.
  std::vector<bool> silent(original.size());
  uint32_t silence = 0;
  for (const SkippedStretch &s : img.parse_end.skipped) {
    EXPECT_EQ(s.kind, StretchKind::silence);
    ASSERT_LE(s.offset + s.length, d.stop_at);
    for (uint32_t i = s.offset; i < s.offset + s.length; ++i) {
      EXPECT_EQ(original[i], 0x00) << i;
      silent[i] = true;
    }
    silence += s.length;
  }
  EXPECT_EQ(silence, d.silence);
  Bytes heard;
  for (uint32_t i = 0; i < d.stop_at; ++i)
    if (!silent[i]) heard.push_back(original[i]);

  // Where the last block ends; only leader may lie between there and the stop.
  size_t last_end = 0;
  for (const CasBlock &b : img.blocks)
    last_end += b.leader_count + 4u + b.length;
  ASSERT_LE(last_end, heard.size());
  EXPECT_TRUE(
      std::all_of(heard.begin() + last_end, heard.end(), [](uint8_t x) { return x == 0x55; }));

  TempDir dir;
  const std::string out = dir.file("out.cas");
  ASSERT_TRUE(img.save(out));
  Bytes expected(heard.begin(), heard.begin() + last_end);
  expected.insert(expected.end(), {0x55, 0x55});
  EXPECT_EQ(read_file(out), expected);

  CasImage again;
  ASSERT_TRUE(again.load(out));
  EXPECT_EQ(blocks_difference(img.blocks, again.blocks), "");
  EXPECT_EQ(again.parse_end.stop, ParseStop::clean_end);
  EXPECT_EQ(again.parse_end.trailing_leader, 2u);
}

TEST_P(Corpus, ResyncReadsWhatTheStrictReadingDoesAndWhatLiesPastItsStop) {
  if (corpus_dir().empty()) GTEST_SKIP() << absent;
  const Dump &d = GetParam();
  const std::string path = corpus_dir() + "/" + d.file;
  CasImage strict, resync;
  ASSERT_TRUE(strict.load(path));
  ASSERT_TRUE(resync.load(path, CasReading::resync));
  ASSERT_EQ(resync.blocks.size(), d.blocks + d.resync_more);
  EXPECT_EQ(strict.resync_more_blocks(), d.resync_more);
  resync.blocks.resize(d.blocks);
  EXPECT_EQ(blocks_difference(strict.blocks, resync.blocks), "");
  EXPECT_EQ(resync.parse_end.stop, ParseStop::clean_end);
  // What the strict reading left is named: the trailer as a trailer, anything else as junk.
  if (d.stop != ParseStop::clean_end) {
    ASSERT_FALSE(resync.parse_end.skipped.empty());
    const SkippedStretch &last = resync.parse_end.skipped.back();
    EXPECT_EQ(last.offset, d.stop_at);
    EXPECT_EQ(last.offset + last.length, resync.raw_length);
    EXPECT_EQ(last.kind, d.cue ? StretchKind::cue_trailer : StretchKind::junk);
  }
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
