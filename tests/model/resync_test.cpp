// Reading past what stops the strict reading: silence for both readings, and for the resync
// reading damaged leader, junk, trailers and streams that slipped by a few bits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "block_compare.h"
#include "cas_image.h"
#include "tape_fixtures.h"
#include "test_support.h"

namespace {

CasImage parsed(const Bytes &bytes, CasReading reading) {
  CasImage img;
  img.parse_bytes(bytes.data(), bytes.size(), reading);
  return img;
}

Bytes saved(const CasImage &img) {
  TempDir dir;
  EXPECT_TRUE(img.save(dir.file("out.cas")));
  return read_file(dir.file("out.cas"));
}

std::string stretches_text(const ParseEnd &end) {
  static const char *kinds[] = {"silence", "cue", "junk", "damaged", "shifted"};
  std::string text;
  for (const SkippedStretch &s : end.skipped) {
    text += std::string(text.empty() ? "" : " ") + kinds[static_cast<int>(s.kind)] + "@" +
            std::to_string(s.offset) + "+" + std::to_string(s.length);
    if (s.kind == StretchKind::shifted)
      text += "/" + std::to_string(s.shift) + "x" + std::to_string(s.blocks);
  }
  return text;
}

// Silence: both readings go on after it as if it were not there.
struct SilenceCase {
  const char *what;
  Bytes bytes;
  Bytes heard; // the same tape without its silence: what both readings must read
  std::string stretches;
};

class Silence : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(Silence, IsReadPastAndRecordedAndNotSaved) {
  const SilenceCase &c = GetParam();
  const CasImage clean = parsed(c.heard, CasReading::strict);
  ASSERT_GT(clean.blocks.size(), 0u);
  for (CasReading reading : {CasReading::strict, CasReading::resync}) {
    const CasImage img = parsed(c.bytes, reading);
    EXPECT_EQ(blocks_difference(img.blocks, clean.blocks), "");
    EXPECT_EQ(img.parse_end.stop, ParseStop::clean_end);
    EXPECT_EQ(stretches_text(img.parse_end), c.stretches);
    EXPECT_EQ(saved(img), saved(clean));
  }
  EXPECT_EQ(parsed(c.bytes, CasReading::strict).resync_more_blocks(), 0u);
}

const Bytes one = tape_file("ONE     ", 1);
const Bytes two = tape_file("TWO     ", 2);
const Bytes tail = {0x55, 0x55};

INSTANTIATE_TEST_SUITE_P(
    Tapes, Silence,
    ::testing::Values(
        SilenceCase{"at_the_start", run(12, 0) + one + tail, one + tail, "silence@0+12"},
        SilenceCase{"between_files", one + tail + run(7, 0) + two + tail, one + tail + two + tail,
                    "silence@" + std::to_string(one.size() + 2) + "+7"},
        SilenceCase{"at_the_end", one + tail + run(9, 0), one + tail,
                    "silence@" + std::to_string(one.size() + 2) + "+9"},
        // Inside a leader the run goes on across it: 3 + 5 leader bytes before the block.
        SilenceCase{"inside_a_leader", run(3, 0x55) + run(20, 0) + block(5, 0xFF, {}),
                    block(8, 0xFF, {}), "silence@3+20"},
        SilenceCase{"one_byte_everywhere",
                    Bytes{0} + block(1, 0x01, {0, 0, 0}) + Bytes{0} + block(0, 0xFF, {}) + Bytes{0},
                    block(1, 0x01, {0, 0, 0}) + block(0, 0xFF, {}),
                    "silence@0+1 silence@9+1 silence@14+1"}),
    [](const auto &info) { return std::string(info.param.what); });

TEST(Silence, AnythingElseAfterItStillStopsTheStrictReading) {
  struct Case {
    Bytes after;
    ParseStop stop;
  };
  for (const Case &c : {Case{{'[', 'C', 'U', 'E'}, ParseStop::unexpected_byte},
                        Case{{0x12}, ParseStop::unexpected_byte},
                        Case{{0x55, 0x3C, 0x01, 0x09, 1}, ParseStop::truncated_block}}) {
    const Bytes bytes = one + run(5, 0) + c.after;
    const CasImage img = parsed(bytes, CasReading::strict);
    EXPECT_EQ(img.blocks.size(), 4u);
    EXPECT_EQ(img.parse_end.stop, c.stop);
    const uint32_t at = static_cast<uint32_t>(one.size() + 5 + (c.after[0] == 0x55 ? 1 : 0));
    EXPECT_EQ(img.parse_end.offset, at);
    EXPECT_EQ(stretches_text(img.parse_end), "silence@" + std::to_string(one.size()) + "+5");
  }
}

TEST(Silence, ZeroBytesInsideABlockAreData) {
  // A name block has type 0x00 and these data bytes are zero: none of it is silence.
  const Bytes bytes = block(0, 0x00, run(15, 0)) + block(0, 0x01, run(3, 0)) + tail;
  const CasImage img = parsed(bytes, CasReading::strict);
  ASSERT_EQ(img.blocks.size(), 2u);
  EXPECT_TRUE(img.parse_end.skipped.empty());
  EXPECT_EQ(saved(img), bytes);
}

// The resync reading: each shape of damage real images show, and what must be read from it.
struct ResyncCase {
  const char *what;
  Bytes bytes;
  Bytes mended;  // the tape as it should have been: what resync must read and save
  size_t strict; // blocks the strict reading keeps
  std::string stretches;
};

class Resync : public ::testing::TestWithParam<ResyncCase> {};

TEST_P(Resync, ReadsEveryBlockAndNamesWhatItSkipped) {
  const ResyncCase &c = GetParam();
  const CasImage mended = parsed(c.mended, CasReading::strict);
  const CasImage strict = parsed(c.bytes, CasReading::strict);
  const CasImage img = parsed(c.bytes, CasReading::resync);
  EXPECT_EQ(blocks_difference(img.blocks, mended.blocks), "");
  EXPECT_EQ(stretches_text(img.parse_end), c.stretches);
  EXPECT_EQ(img.parse_end.stop, ParseStop::clean_end);
  EXPECT_EQ(strict.blocks.size(), c.strict);
  EXPECT_EQ(strict.resync_more_blocks(), mended.blocks.size() - c.strict);
  // Saving writes the mended tape, which reads back the same either way.
  const Bytes out = saved(img);
  EXPECT_EQ(out, saved(mended));
  EXPECT_EQ(blocks_difference(parsed(out, CasReading::strict).blocks, img.blocks), "");
}

// 0x54, 0x57, 0xD5 and 0x5D are 0x55 with one bit turned.
Bytes with_damaged_leader(uint8_t bad, uint8_t type, const Bytes &data) {
  return run(7, 0x55) + Bytes{bad} + block(0, type, data);
}

const Bytes junk = {0x12, 0x3C, 0x01, 0x03, 1,    2,    3, 0x07, // sync, known type, bad checksum
                    0x55, 0x3C, 0xFF, 0x00, 0x00,                // one leader byte, bad checksum
                    0x99, 0x3C, 0xFF, 0x00, 0xFF,                // good end block, but no leader
                    0x55, 0x55, 0x55, 0x55, 0x55,                // five leader bytes ...
                    0x3C, 0x01, 0x02, 0xAA, 0xBB, 0x00,          // ... and a bad checksum
                    0x55, 0x3C, 0x07, 0x00, 0x07,                // unknown type
                    0x55, 0x3C, 0x01, 0xF0, 0x99}; // a length past the end of the file

std::string at(size_t offset, const char *kind, size_t length) {
  return std::string(kind) + "@" + std::to_string(offset) + "+" + std::to_string(length);
}

std::vector<ResyncCase> resync_cases() {
  std::vector<ResyncCase> cases;
  const Bytes d1 = {1, 2, 3, 4}, d2 = {0x3C, 0x55, 0x00};
  cases.push_back({"damaged_leader_before_every_sync",
                   with_damaged_leader(0x54, 0x00, Bytes(15, 'A')) +
                       with_damaged_leader(0x57, 0x01, d1) + with_damaged_leader(0xD5, 0x01, d2) +
                       with_damaged_leader(0x5D, 0xFF, {}),
                   block(8, 0x00, Bytes(15, 'A')) + block(8, 0x01, d1) + block(8, 0x01, d2) +
                       block(8, 0xFF, {}),
                   0,
                   at(7, "damaged", 1) + " " + at(34, "damaged", 1) + " " + at(50, "damaged", 1) +
                       " " + at(65, "damaged", 1)});
  cases.push_back({"junk_between_an_end_block_and_a_further_file",
                   one + tail + Bytes{'G', 'A', 'R', 0xB7, 0x99} + two + tail, one + two + tail, 4,
                   at(one.size() + 2, "junk", 5)});
  cases.push_back({"junk_with_syncs_and_headers_but_no_real_block", one + tail + junk + two + tail,
                   one + two + tail, 4, at(one.size() + 2, "junk", junk.size())});
  cases.push_back({"false_block_at_the_end_runs_past_it", one + Bytes{0x55, 0x3C, 0x01, 0xF0, 1},
                   one, 4, at(one.size() + 1, "junk", 4)});
  cases.push_back({"cue_trailer_between_files",
                   one + tail + Bytes{'[', 'C', 'U', 'E', 1, 2, 'C', 'U', 'E', ']'} + two,
                   one + two, 4, at(one.size() + 2, "cue", 10)});
  // A damaged block after a full leader is taken, bad checksum and all; one after a single
  // leader byte only with a good checksum.
  cases.push_back({"bad_block_after_a_full_leader",
                   one + Bytes{0x99} + block(8, 0x01, d1, 0x00) + two,
                   one + block(8, 0x01, d1, 0x00) + two, 4, at(one.size(), "junk", 1)});
  cases.push_back({"good_block_after_one_leader_byte", one + Bytes{0x99} + block(1, 0x01, d1),
                   one + block(1, 0x01, d1), 4, at(one.size(), "junk", 1)});
  // The tape slipped part way: the second file's bits start k bits into a byte.
  for (unsigned k = 1; k <= 7; ++k) {
    const Bytes s = slipped(two + tail, k);
    cases.push_back({nullptr, one + run(4, 0) + s, one + two + tail, 4,
                     at(one.size(), "silence", 4) + " " +
                         at(one.size() + 4, "shifted", s.size() - 1) + "/" + std::to_string(k) +
                         "x4"});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Shapes, Resync, ::testing::ValuesIn(resync_cases()), [](const auto &info) {
  return info.param.what ? std::string(info.param.what)
                         : "slipped_by_" + std::to_string(info.index - 6) + "_bits";
});

TEST(Resync, FindsNoBlocksInBytesThatHoldNone) {
  // Random bytes with 0x55 and 0x3C made common. A block after leader needs a good checksum
  // here (eight leader-like bytes in a row are too rare), and chance alone makes a good block
  // of a known type about once in 10^5 places.
  uint32_t state = 12345;
  Bytes bytes;
  for (int i = 0; i < 200000; ++i) {
    state = state * 1103515245u + 12345u;
    const uint8_t r = static_cast<uint8_t>(state >> 16);
    bytes.push_back(r < 20 ? 0x55 : r < 60 ? 0x3C : r);
  }
  const CasImage img = parsed(bytes, CasReading::resync);
  const CasImage strict = parsed(bytes, CasReading::strict);
  for (size_t i = strict.blocks.size(); i < img.blocks.size(); ++i)
    if (img.blocks[i].leader_count > 0) {
      EXPECT_TRUE(cas_block_good(img.blocks[i])) << i;
    }
  EXPECT_LT(img.blocks.size(), strict.blocks.size() + 20);
  uint32_t skipped = 0;
  for (const SkippedStretch &s : img.parse_end.skipped)
    skipped += s.length;
  EXPECT_GT(skipped, bytes.size() * 9 / 10);
}

} // namespace
