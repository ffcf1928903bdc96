// The texts zorvel-cas prints: list lines, how reading ended, verify lines and diff lines.
#include <gtest/gtest.h>

#include "block_diff.h"
#include "block_text.h"
#include "image_report.h"
#include "test_support.h"

namespace {

// Checks the printed texts character by character against blocks and files whose contents are
// known. Blocks built in memory go through block_line, block_line_with_leader and the diff
// functions. Images put together from bytes go through examine or examine_bytes into an
// ImageReport, from which summary_text and verify_text make their lines. The expected strings
// contain real checksums and offsets, so changing an input byte usually means working out the line
// again.
CasBlock make_block(uint8_t type, const std::string &data, uint32_t leader = 0) {
  CasBlock b;
  b.type = type;
  b.length = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), b.data.begin());
  b.stored_checksum = b.computed_checksum = cas_checksum(b.type, b.length, b.data.data());
  b.leader_count = leader;
  cas_set_name(b);
  return b;
}

struct LineCase {
  const char *what;
  CasBlock block;
  size_t index;
  const char *line;
};

TEST(BlockLine, MatchesTheWindowsListText) {
  CasBlock bad = make_block(0x01, "xyz");
  // The computed sum of xyz is 111, from 1 + 3 + 120 + 121 + 122 = 367 less 256. The line shows
  // the stored 7 first and the computed 111 after it.
  bad.stored_checksum = 7;
  CasBlock bad_name = make_block(0x00, "SNAKEY  abcdefg");
  // Flipping all bits cannot give the same value back: 214 becomes 41. The mismatch text then
  // takes the place of the name.
  bad_name.stored_checksum ^= 0xFF;
  // The columns are index, type, length, stored checksum, computed checksum and text. A name ends
  // at its first control or non-ASCII byte, but the length column still shows all 8 bytes. The
  // first name is built with an explicit size, because its zero bytes would otherwise end the
  // string early.
  const LineCase cases[] = {
      {"name block", make_block(0x00, std::string("SNAKEY  \x02\x00\x00\x25\x66\x1F\x41", 15)), 0,
       "000 NAME   15    7    7 SNAKEY  "},
      {"good data block has no text", make_block(0x01, "AB"), 7, "007 DATA    2  134  134 "},
      {"end block", make_block(0xFF, ""), 12, "012 END     0  255  255 "},
      {"other type in hex", make_block(0x3A, "a"), 3, "003 0x3A    1  156  156 "},
      {"bad checksum", bad, 41, "041 DATA    3    7  111 CRC Mismatch"},
      {"bad name block", bad_name, 1, "001 NAME   15   41  214 CRC Mismatch"},
      {"name cut at a control byte", make_block(0x00, "ABCDE\rGH"), 2,
       "002 NAME    8  243  243 ABCDE"},
      {"name cut at a non-ASCII byte", make_block(0x00, "AB\xC3\xA9XYZW"), 2,
       "002 NAME    8   89   89 AB"},
      {"@ in a name is literal", make_block(0x00, "A@B     "), 5,
       "005 NAME    8  107  107 A@B     "},
      {"index past 999 keeps its digits", make_block(0x01, ""), 1234, "1234 DATA    0    1    1 "},
  };
  for (const LineCase &c : cases)
    EXPECT_EQ(block_line(c.block, c.index), c.line) << c.what;
}

TEST(BlockLine, LeaderColumnFollowsTheWindowsLineAtAFixedPlace) {
  const CasBlock named = make_block(0x00, "JAWS    ", 218);
  CasBlock bad = make_block(0x01, "x", 2);
  bad.stored_checksum = 0;
  // One block shows a name and the other the mismatch text, which differ in length, so equal line
  // lengths show that the leader column does not move with the text.
  for (const CasBlock &b : {named, bad}) {
    const std::string line = block_line_with_leader(b, 0);
    // rfind with start position 0 can match only at the beginning, so this says that the longer
    // line starts with the plain one.
    EXPECT_EQ(line.rfind(block_line(b, 0), 0), 0u) << line;
    EXPECT_EQ(line.size(), std::string(block_list_header_with_leader).size()) << line;
  }
  EXPECT_EQ(block_line_with_leader(named, 0), "000 NAME    8  189  189 JAWS            218");
}

// Images as files, so the report sees exactly what the model recorded.
struct EndCase {
  const char *what;
  Bytes file;
  // What r.good() must return. A CUE trailer still counts as good, while three stray bytes that
  // begin like one do not.
  bool good;
  const char *summary;
  // The summary gives the counts even when nothing is wrong; this text names only the findings, or
  // says good.
  const char *verify;
};

// With a single data byte this block has no room for a file type, so the cases that follow it
// directly with an end block are not suspected of a lost data block, as a full BASIC name block
// would be.
const Bytes name_block = {0x55, 0x3C, 0x00, 0x01, 'A', 0x42};
const Bytes data_block = {0x55, 0x3C, 0x01, 0x02, 0xAA, 0xBB, 0x68};
const Bytes end_block = {0x55, 0x3C, 0xFF, 0x00, 0xFF};

// A name block as the machine writes it: name, file type, ASCII flag, gap flag, addresses.
Bytes named_file(uint8_t file_type) {
  // The file type is byte 8 of the data, right after the padded name. It varies from call to call,
  // so the checksum is computed rather than written out.
  Bytes b = {0x55, 0x3C, 0x00,      15,   'P',  'R',  'O',  'G',  ' ', ' ',
             ' ',  ' ',  file_type, 0x00, 0x00, 0x12, 0x34, 0x0E, 0x00};
  b.push_back(cas_checksum(0x00, 15, b.data() + 4));
  return b;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes &p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(ImageReport, SaysHowReadingEndedAndWhatIsWrong) {
  Bytes bad_data = data_block;
  // The sum should be 0x68. Only the checksum byte changes, so the next block still starts where
  // it is expected.
  bad_data.back() = 0x00;
  // Offsets are counted from the start of the file. With the emulator trailer, 6 + 5 bytes of
  // blocks and one leader byte put the '[' at 12. For the truncated block, 6 + 7 bytes and one
  // leader byte put its sync byte at 14, and from there 4 bytes are left. With lost name blocks,
  // data block 1 is not listed, since only the first block of each nameless run is.
  const EndCase cases[] = {
      {"clean", join({name_block, data_block, end_block, {0x55}}), true,
       "3 blocks, 0 bad checksums, clean end of file after 1 leader byte", "good"},
      {"emulator trailer", join({name_block, end_block, {0x55, '[', 'C', 'U', 'E', ' ', 'x'}}),
       true,
       "2 blocks, 0 bad checksums, unexpected byte 0x5B at offset 12 with 6 bytes not read "
       "(CUE trailer)",
       "good, CUE trailer of 6 bytes after the last block"},
      {"other stray byte", join({name_block, end_block, {'[', 'C', 'U'}}), false,
       "2 blocks, 0 bad checksums, unexpected byte 0x5B at offset 11 with 3 bytes not read",
       "unexpected byte 0x5B at offset 11 with 3 bytes not read"},
      {"bad checksum", join({name_block, bad_data, data_block, end_block}), false,
       "4 blocks, 1 bad checksum, clean end of file", "1 bad checksum (block 1)"},
      {"truncated and no end block", join({name_block, data_block, {0x55, 0x3C, 0x01, 0x09, 1}}),
       false,
       "2 blocks, 0 bad checksums, truncated block at offset 14 with 4 bytes not read, no end "
       "block",
       "truncated block at offset 14 with 4 bytes not read, no end block"},
      {"nothing but a foreign byte",
       {0x1F, 0xA6},
       false,
       "0 blocks, 0 bad checksums, unexpected byte 0x1F at offset 0 with 2 bytes not read",
       "no blocks, unexpected byte 0x1F at offset 0 with 2 bytes not read"},
      {"empty file", {}, false, "0 blocks, 0 bad checksums, clean end of file", "no blocks"},
      // A program cannot be empty: a name block and an end block alone mean a lost block.
      {"BASIC program without data", join({named_file(0), end_block}), false,
       "2 blocks, 0 bad checksums, clean end of file, suspect: file at block 0 (BASIC program) "
       "has no data block",
       "suspect: file at block 0 (BASIC program) has no data block"},
      {"machine code without data after a whole file",
       join({named_file(2), data_block, end_block, named_file(2), end_block}), false,
       "5 blocks, 0 bad checksums, clean end of file, suspect: file at block 3 (machine code) "
       "has no data block",
       "suspect: file at block 3 (machine code) has no data block"},
      {"two programs without data and a bad checksum",
       join({named_file(0), end_block, named_file(2), bad_data, end_block, named_file(0),
             end_block}),
       false,
       "7 blocks, 1 bad checksum, clean end of file, suspect: files at blocks 0 (BASIC program), "
       "5 (BASIC program) have no data block",
       "1 bad checksum (block 3), suspect: files at blocks 0 (BASIC program), 5 (BASIC program) "
       "have no data block"},
      {"data file may be empty", join({named_file(1), end_block}), true,
       "2 blocks, 0 bad checksums, clean end of file", "good"},
      {"program with its data", join({named_file(0), data_block, end_block}), true,
       "3 blocks, 0 bad checksums, clean end of file", "good"},
      // A lost end block or name block leaves its mark only in the order of the rest.
      {"end block lost between two files",
       join({named_file(2), data_block, named_file(2), data_block, end_block}), false,
       "5 blocks, 0 bad checksums, clean end of file, no end block for the file at block 0",
       "no end block for the file at block 0"},
      {"name blocks lost at the start and after a whole file",
       join({data_block, data_block, end_block, named_file(2), data_block, end_block, data_block,
             end_block}),
       false,
       "8 blocks, 0 bad checksums, clean end of file, data blocks 0, 6 with no name block before "
       "them",
       "data blocks 0, 6 with no name block before them"},
  };
  TempDir dir;
  for (const EndCase &c : cases) {
    write_file(dir.file("in.cas"), c.file);
    CasImage image;
    // Loading must succeed even for the empty file and for foreign bytes: what is wrong with the
    // contents is told by the report, not by a failed load.
    ASSERT_TRUE(image.load(dir.file("in.cas"))) << c.what;
    const ImageReport r = examine(image);
    EXPECT_EQ(r.good(), c.good) << c.what;
    EXPECT_EQ(summary_text(r), c.summary) << c.what;
    EXPECT_EQ(verify_text(r), c.verify) << c.what;
  }
}

TEST(ImageReport, ManyBadBlocksAreCountedAndTheirListShortened) {
  // File type 1 is a data file. The name block is number 0, so the bad blocks are 1 to 12 and the
  // end block makes 14.
  Bytes file = named_file(1);
  for (int i = 0; i < 12; ++i)
    file.insert(file.end(), {0x55, 0x3C, 0x01, 0x01, 'z', 0x00});
  file.insert(file.end(), end_block.begin(), end_block.end());
  const ImageReport r = examine_bytes(file.data(), static_cast<uint32_t>(file.size()));
  EXPECT_EQ(r.blocks, 14u);
  // The count covers all twelve, but only eight numbers are written before the dots.
  EXPECT_EQ(verify_text(r), "12 bad checksums (blocks 1, 2, 3, 4, 5, 6, 7, 8, ...)");
}

TEST(BlockDiff, ComparesDataAreasOnlyAndNamesBlocksOnOneSide) {
  // Blocks are paired by index. Pair 0 differs only in type and pair 1 only in leader and stored
  // checksum, so neither is reported. In pair 2 bytes 1 and 3 differ, out of the full 255-byte
  // area and not just the 4 bytes in use. The last block of a has no partner.
  std::vector<CasBlock> a = {make_block(0xFF, ""), make_block(0x01, "same"),
                             make_block(0x01, "abcd"), make_block(0x01, "x")};
  std::vector<CasBlock> b = {make_block(0x01, ""), make_block(0x01, "same", 99),
                             make_block(0x01, "aXcY")};
  b[1].stored_checksum = 0; // checksums take no part
  const std::vector<BlockDifference> d = diff_blocks(a, b);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(difference_line(d[0], a, b),
            "002 differs in 2 of 255 data bytes, first at byte 1: A DATA    4  143  143 | "
            "B DATA    4  122  122");
  EXPECT_EQ(difference_line(d[1], a, b), "003 only in A: DATA    1  122  122");
  // Swapping the arguments must swap the sides: the letters A and B follow the order of the
  // arguments, so the extra block is now in B.
  const std::vector<BlockDifference> back = diff_blocks(b, a);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(difference_line(back[1], b, a), "003 only in B: DATA    1  122  122");
  EXPECT_TRUE(diff_blocks(a, a).empty());
}

} // namespace
