// Blocks packed as their bytes give back what reading the file gave, in place and as blocks.
#include <gtest/gtest.h>

#include "block_stream.h"
#include "tape_fixtures.h"

namespace {

void expect_same_block(const CasBlock &got, const CasBlock &want, const std::string &where) {
  EXPECT_EQ(got.type, want.type) << where;
  EXPECT_EQ(got.length, want.length) << where;
  EXPECT_EQ(got.data, want.data) << where;
  EXPECT_EQ(got.stored_checksum, want.stored_checksum) << where;
  EXPECT_EQ(got.computed_checksum, want.computed_checksum) << where;
  EXPECT_EQ(got.leader_count, want.leader_count) << where;
  EXPECT_STREQ(got.name, want.name) << where;
}

TEST(PackedBlocks, GiveBackEveryBlockAsReadingGaveIt) {
  // Leaders a byte holds and longer ones, kept aside; a stretch of full blocks takes the index
  // to the far end of its groups; some checksums are bad.
  const uint32_t leaders[] = {0, 1, 128, 254, 255, 256, 70000};
  Bytes file;
  for (uint32_t i = 0; i < 200; ++i) {
    const uint8_t type = i == 0 ? cas_name_block : i == 199 ? cas_end_block : cas_data_block;
    Bytes data = i == 0 ? name_data("PACKED", 0) : Bytes((i >= 64 && i < 128) ? 255 : i % 23);
    for (size_t k = 0; k < data.size() && i > 0; ++k)
      data[k] = static_cast<uint8_t>(i * 7 + k);
    const int checksum = i % 11 == 5 ? static_cast<int>(i) : -1;
    const Bytes b = block(leaders[i % 7], type, data, checksum);
    file.insert(file.end(), b.begin(), b.end());
  }
  for (const CasReading reading : {CasReading::strict, CasReading::resync}) {
    CasImage image;
    image.parse_bytes(file.data(), file.size(), reading);
    ASSERT_EQ(image.blocks.size(), 200u);
    const PackedBlocks from_bytes(file.data(), static_cast<uint32_t>(file.size()), reading);
    const PackedBlocks from_blocks(image.blocks);
    for (const PackedBlocks *packed : {&from_bytes, &from_blocks}) {
      ASSERT_EQ(packed->size(), image.blocks.size());
      CasBlock got;
      got.data.fill(0xAA); // nothing of a block before may stay
      for (size_t i = 0; i < packed->size(); ++i) {
        const CasBlock &want = image.blocks[i];
        const std::string where = "block " + std::to_string(i);
        packed->read(i, got);
        expect_same_block(got, want, where);
        const BlockView v = packed->view(i);
        EXPECT_EQ(v.type, want.type) << where;
        ASSERT_EQ(v.length, want.length) << where;
        EXPECT_EQ(std::memcmp(v.data, want.data.data(), v.length), 0) << where;
        EXPECT_EQ(v.stored_checksum, want.stored_checksum) << where;
        EXPECT_EQ(v.good, cas_block_good(want)) << where;
        EXPECT_EQ(v.leader_count, want.leader_count) << where;
      }
    }
  }
}

TEST(PackedBlocks, BlocksAlreadyReadKeepWhetherTheyWereGood) {
  // A block whose computed checksum was set apart from its bytes stays as it says.
  std::vector<CasBlock> blocks(2);
  blocks[0].type = cas_data_block;
  blocks[0].length = 1;
  blocks[0].data[0] = 9;
  blocks[0].stored_checksum = blocks[0].computed_checksum = 11;
  blocks[1] = blocks[0];
  blocks[1].computed_checksum = 12;
  const PackedBlocks packed(blocks);
  EXPECT_TRUE(packed.view(0).good);
  EXPECT_FALSE(packed.view(1).good);
}

} // namespace
