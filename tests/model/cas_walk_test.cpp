// Going through an image once without keeping its blocks, as a large-file check does.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "cas_walk.h"
#include "test_support.h"

namespace {

TEST(Walk, FindsEachBlockWithItsLeaderAndEndsAsLoadDoes) {
  const Bytes file = {0x55, 0x55, 0x3C, 0x01, 0x03, 1,    2, 3, 0x0A, // leader 2, good
                      0x55, 0x3C, 0x00, 0x01, 'A',  0x00,             // leader 1, bad checksum
                      0x3C, 0xFF, 0x00, 0xFF,                         // no leader
                      0x55, 0x55, 0x55, '[',  'C'};
  std::vector<std::pair<uint32_t, uint32_t>> seen;
  const ParseEnd end = cas_walk(file.data(), static_cast<uint32_t>(file.size()),
                                [&](const uint8_t *block, uint32_t sync, uint32_t leader) {
                                  EXPECT_EQ(block, file.data() + sync);
                                  seen.emplace_back(sync, leader);
                                });
  EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint32_t>>{{2, 2}, {10, 1}, {15, 0}}));
  EXPECT_EQ(end.stop, ParseStop::unexpected_byte);
  EXPECT_EQ(end.offset, 22u);

  TempDir dir;
  write_file(dir.file("in.cas"), file);
  CasImage image;
  ASSERT_TRUE(image.load(dir.file("in.cas")));
  EXPECT_EQ(image.parse_end.offset, end.offset);
  ASSERT_EQ(image.blocks.size(), seen.size());

  // One scratch block read again and again ends up equal to what load kept.
  CasBlock scratch;
  for (size_t i = seen.size(); i-- > 0;) {
    cas_read_block(file.data(), seen[i].first, seen[i].second, scratch);
    const CasBlock &kept = image.blocks[i];
    EXPECT_EQ(scratch.type, kept.type) << i;
    EXPECT_EQ(scratch.length, kept.length) << i;
    EXPECT_EQ(scratch.data, kept.data) << i;
    EXPECT_EQ(scratch.stored_checksum, kept.stored_checksum) << i;
    EXPECT_EQ(scratch.computed_checksum, kept.computed_checksum) << i;
    EXPECT_EQ(scratch.leader_count, kept.leader_count) << i;
    EXPECT_STREQ(scratch.name, kept.name) << i;
    EXPECT_EQ(cas_block_good_at(file.data(), seen[i].first), cas_block_good(kept)) << i;
    EXPECT_EQ(cas_type_at(file.data(), seen[i].first), kept.type) << i;
  }
  EXPECT_FALSE(cas_block_good(image.blocks[1]));
}

TEST(Walk, CountsLeaderRunsOfEveryLengthExactly) {
  // Runs shorter and longer than the eight bytes the walk skips at a time, ending on every
  // position within a word, before blocks and at the end of the file.
  Bytes file;
  std::vector<uint32_t> runs;
  for (uint32_t run = 0; run <= 40; ++run) {
    file.insert(file.end(), run, 0x55);
    file.insert(file.end(), {0x3C, 0x01, 0x01, 0x55, 0x57}); // a data byte that looks like leader
    runs.push_back(run);
  }
  for (uint32_t tail = 0; tail <= 17; ++tail) {
    Bytes f = file;
    f.insert(f.end(), tail, 0x55);
    std::vector<uint32_t> seen;
    const ParseEnd end =
        cas_walk(f.data(), static_cast<uint32_t>(f.size()),
                 [&](const uint8_t *, uint32_t, uint32_t leader) { seen.push_back(leader); });
    EXPECT_EQ(seen, runs) << tail;
    EXPECT_EQ(end.stop, ParseStop::clean_end) << tail;
    EXPECT_EQ(end.trailing_leader, tail);
  }
}

} // namespace
