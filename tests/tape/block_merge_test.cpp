// Merging copies of a block that every copy has damaged: taken only where the bytes decide it.
#include <gtest/gtest.h>

#include <vector>

#include "block_merge.h"

namespace {

// The amount is added to the byte and wraps at 256, so changes that add up to 0 or 256 leave the
// sum of the block as it was.
struct Change {
  size_t at; // a data byte, or the length for the stored checksum
  int by;
};

// A data block of 20 bytes with a good checksum, then the changes a copy read wrong.
CasBlock copy_of_block(std::vector<Change> changes, uint8_t length = 20) {
  // With the default length of 20 the data bytes are 0 to 19, and a change at 20 lands on the
  // stored checksum.
  CasBlock b;
  b.type = cas_data_block;
  b.length = length;
  for (size_t i = 0; i < length; ++i)
    b.data[i] = static_cast<uint8_t>(0x30 + 7 * i);
  // Taken before the changes, so it belongs to the undamaged data. Taken after them, it would
  // agree with the damage and every copy would pass as good.
  b.stored_checksum = cas_checksum(b.type, b.length, b.data.data());
  for (const Change &c : changes) {
    uint8_t &byte = c.at < length ? b.data[c.at] : b.stored_checksum;
    byte = static_cast<uint8_t>(byte + c.by);
  }
  // Worked out again from the changed bytes, as a reader of the damaged copy would find it.
  b.computed_checksum = cas_checksum(b.type, b.length, b.data.data());
  return b;
}

// Changes each byte from the first index up to, but not including, the second. Two copies given
// ranges that do not overlap differ at every byte of both.
std::vector<Change> every_byte(size_t from, size_t to) {
  std::vector<Change> c;
  for (size_t i = from; i < to; ++i)
    c.push_back({i, 1});
  return c;
}

TEST(BlockMerge, TakesOnlyWhatTheBytesDecide) {
  struct Case {
    const char *what;
    std::vector<CasBlock> copies;
    bool merged;
    const char *how;
  };
  // Two copies cannot outvote each other, so n differing bytes give 2 to the power n combinations
  // to try against the checksum. At bytes 5 and 12, +0x40 and -0x40 cancel, so both wrong passes
  // as well as both right. In the case of 64, the second copy's changes add up to 1+1+2+4+8+16+224
  // = 256, so that wrong copy passes whole, and byte 0 does not even show as differing.
  const Case cases[] = {
      {"three copies, each wrong at another byte",
       {copy_of_block({{3, 1}}), copy_of_block({{10, 0x40}}), copy_of_block({{20, 5}})},
       true,
       "bytes 3, 10, checksum voted from 3 copies"},
      {"two copies, one wrong byte each",
       {copy_of_block({{5, 1}}), copy_of_block({{12, 3}})},
       true,
       "checksum chose 1 of 4 combinations"},
      {"two copies, the stored checksum one of the differing bytes",
       {copy_of_block({{20, 2}}), copy_of_block({{7, 5}})},
       true,
       "checksum chose 1 of 4 combinations"},
      {"two copies whose wrong bytes cancel: two combinations pass",
       {copy_of_block({{5, 0x40}}), copy_of_block({{12, -0x40}})},
       false,
       "ambiguous: 2 of 4 combinations pass"},
      {"two copies wrong at the same byte: none passes",
       {copy_of_block({{5, 1}}), copy_of_block({{5, 2}})},
       false,
       "no combination passes the checksum"},
      {"three copies, two wrong alike: the vote fails, the checksum decides",
       {copy_of_block({{4, 8}}), copy_of_block({{4, 8}}), copy_of_block({{9, 1}})},
       true,
       "the vote fails the checksum; checksum chose 1 of 4 combinations"},
      {"both copies wrong at one byte, apart at six: one wrong combination of 64 passes",
       {copy_of_block({{0, 1}}),
        copy_of_block({{0, 1}, {1, 1}, {2, 2}, {3, 4}, {4, 8}, {5, 16}, {6, 224}})},
       false,
       "too many combinations: 64"},
      {"too many differing bytes",
       {copy_of_block(every_byte(0, 10)), copy_of_block(every_byte(10, 20))},
       false,
       "too many differing bytes: 20"},
      {"copies of different lengths",
       {copy_of_block({{5, 1}}), copy_of_block({{2, 1}}, 19)},
       false,
       "copies differ in type or length"},
  };
  const CasBlock original = copy_of_block({});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BlockView> views;
    // Bound by reference, so each view is made from the block kept in the case and not from a copy
    // that is gone after this pass.
    for (const CasBlock &b : c.copies)
      views.push_back(block_view(b));
    const BlockMerge m = merge_block_copies(views);
    EXPECT_EQ(m.merged, c.merged);
    EXPECT_EQ(m.how, c.how);
    // A refused merge has only its reason to check; there is no block to read out of it.
    if (!m.merged) continue;
    CasBlock merged;
    read_merge(m, merged);
    EXPECT_TRUE(cas_block_good(merged));
    // A good checksum is not enough, as the cancelling case shows, so the data must also equal the
    // block before any damage.
    EXPECT_TRUE(merged.data == original.data);
    EXPECT_EQ(merged.stored_checksum, original.stored_checksum);
  }
}

} // namespace
