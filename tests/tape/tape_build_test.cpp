// Files put on tape as the ROM writes them, and read back through the model and the file layer.
#include <gtest/gtest.h>

#include "cas_image.h"
#include "tape_build.h"
#include "tape_files.h"
#include "test_support.h"

namespace {

// Lays out files as tape blocks with append_tape_file and checks block sizes, leader lengths and
// name block bytes, then saves and loads the tape and takes the files off it again with
// tape_files. The same block vector is passed to each append, and what it already holds matters:
// the very first name block gets a leader of 129, a later one 130. The last test covers the change
// of line ends between host text and tape text.
TEST(TapeBuild, LeadersAndBlocksAsTheRomWritesThem) {
  TapeFileSpec code;
  code.name = "GAME";
  code.type = tape_type_machine_code;
  code.load = 0x1F41;
  code.exec = 0x2566;
  code.bytes.resize(600);
  for (size_t i = 0; i < code.bytes.size(); ++i)
    code.bytes[i] = static_cast<uint8_t>(i * 7);
  TapeFileSpec text;
  text.name = "LONGNAME1";
  text.type = tape_type_data;
  // The gap flag gives every block of this file a long leader of 130, where the file without gaps
  // has 2 from its second data block on.
  text.ascii_flag = text.gap_flag = 0xFF;
  text.bytes.assign(300, 'A');

  std::vector<CasBlock> blocks;
  append_tape_file(blocks, code);
  append_tape_file(blocks, text);

  // name, 255 + 255 + 90, end; then name, 255 + 45, end.
  struct Expect {
    uint8_t type, length;
    uint32_t leader;
  };
  const Expect expect[] = {
      {0x00, 15, 129}, {0x01, 255, 130}, {0x01, 255, 2},  {0x01, 90, 2},  {0xFF, 0, 2},
      {0x00, 15, 130}, {0x01, 255, 130}, {0x01, 45, 130}, {0xFF, 0, 130},
  };
  // Must stop the test on a mismatch, because the loop indexes expect by the number of blocks.
  ASSERT_EQ(blocks.size(), std::size(expect));
  for (size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(blocks[i].type, expect[i].type);
    EXPECT_EQ(blocks[i].length, expect[i].length);
    EXPECT_EQ(blocks[i].leader_count, expect[i].leader);
    EXPECT_TRUE(cas_block_good(blocks[i]));
  }
  // The name is padded with spaces to 8 bytes. The exec address 0x2566 comes before the load
  // address 0x1F41, each with its high byte first.
  const uint8_t name[15] = {'G',  'A',  'M',  'E',  ' ',  ' ',  ' ', ' ',
                            0x02, 0x00, 0x00, 0x25, 0x66, 0x1F, 0x41};
  EXPECT_TRUE(std::equal(name, name + 15, blocks[0].data.begin()));
  // The ninth character of LONGNAME1 does not fit and is cut off, so the file comes back from the
  // tape as LONGNAME.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(blocks[5].data.data()), 11),
            std::string("LONGNAME\x01\xFF\xFF", 11));

  // Saved, loaded and read by the file layer, the tape gives the same two files back.
  TempDir dir;
  CasImage image;
  image.blocks = blocks;
  ASSERT_TRUE(image.save(dir.file("t.cas")));
  CasImage again;
  ASSERT_TRUE(again.load(dir.file("t.cas")));
  const std::vector<TapeFile> files = tape_files(again.blocks);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(files[0].whole());
  EXPECT_EQ(files[0].load, 0x1F41);
  EXPECT_EQ(files[0].exec, 0x2566);
  EXPECT_EQ(tape_file_bytes(files[0], again.blocks), code.bytes);
  EXPECT_EQ(files[1].name, "LONGNAME");
  EXPECT_TRUE(files[1].gaps());
  EXPECT_EQ(tape_file_bytes(files[1], again.blocks), text.bytes);
}

TEST(TapeBuild, AnEmptyFileIsANameAndAnEndBlock) {
  std::vector<CasBlock> blocks;
  append_tape_file(blocks, TapeFileSpec{});
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1].type, 0xFF);
  // An end block straight after the name gets the long leader that the first data block would have
  // had, not the 2 that follows data.
  EXPECT_EQ(blocks[1].leader_count, 130u);
}

TEST(TapeBuild, TextLineEndsBothWays) {
  struct Case {
    std::string host;
    std::string tape; // 0x0D written as \r
    std::string back;
  };
  // The way back need not give the original text: CR LF becomes a single CR and returns as LF, and
  // a last line without an end gains one. Two CRs in a row stay two line ends, and an empty text
  // stays empty.
  const Case cases[] = {
      {"10 PRINT\n20 END\n", "10 PRINT\r20 END\r", "10 PRINT\n20 END\n"},
      {"10 PRINT\r\n20 END", "10 PRINT\r20 END\r", "10 PRINT\n20 END\n"},
      {"A\r\rB\n", "A\r\rB\r", "A\n\nB\n"},
      {"", "", ""},
  };
  for (const Case &c : cases) {
    const std::vector<uint8_t> bytes = ascii_file_bytes(c.host);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.tape) << c.host;
    EXPECT_EQ(ascii_file_text(bytes), c.back) << c.host;
  }
}

} // namespace
