// The disk systems' binary formats, written and read back, with small fixtures.
#include <gtest/gtest.h>

#include "disk_binary.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Numbers are stored high byte first in both formats, but the CoCo's segment header puts the
// length before the load address and DragonDOS puts it after. The exec address 0x3002 comes at the
// end of the one file and inside the header of the other.
TEST(DiskBinary, BothFormatsByteForByteAndBack) {
  const MemoryImage image{{0xAB, 0xCD, 0xEF}, 0x3000, 0x3002};
  struct Case {
    BinaryFormat format;
    Bytes file;
  };
  const Case cases[] = {
      {BinaryFormat::coco_segments,
       {0x00, 0x00, 0x03, 0x30, 0x00, 0xAB, 0xCD, 0xEF, 0xFF, 0x00, 0x00, 0x30, 0x02}},
      {BinaryFormat::dragondos,
       {0x55, 0x02, 0x30, 0x00, 0x00, 0x03, 0x30, 0x02, 0xAA, 0xAB, 0xCD, 0xEF}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(binary_format_name(c.format));
    EXPECT_EQ(disk_binary(image, c.format), c.file);
    MemoryImage read;
    std::string problem;
    // The reader is not told the format; it has to find it from the bytes and return it.
    EXPECT_EQ(read_disk_binary(c.file, read, problem), c.format);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(read.bytes, image.bytes);
    EXPECT_EQ(read.load, image.load);
    EXPECT_EQ(read.exec, image.exec);
  }
}

// A segment's length has 16 bits, so one segment holds at most 0xFFFF bytes. The 0x10000 bytes
// here leave one over, which gets a header of its own and loads at 0xFFFF.
TEST(DiskBinary, AFullMemoryTakesTwoSegments) {
  const MemoryImage image{Bytes(0x10000, 0x12), 0x0000, 0x8000};
  const Bytes file = disk_binary(image, BinaryFormat::coco_segments);
  // Stops the test on a wrong size, since the iterators below would run past the end of a shorter
  // file.
  ASSERT_EQ(file.size(), 5 + 0xFFFF + 5 + 1 + 5u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 5), (Bytes{0x00, 0xFF, 0xFF, 0x00, 0x00}));
  EXPECT_EQ(Bytes(file.begin() + 5 + 0xFFFF, file.begin() + 10 + 0xFFFF),
            (Bytes{0x00, 0x00, 0x01, 0xFF, 0xFF}));
  MemoryImage read;
  std::string problem;
  EXPECT_EQ(read_disk_binary(file, read, problem), BinaryFormat::coco_segments);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(read.bytes, image.bytes);
  EXPECT_EQ(read.exec, 0x8000);
}

// The first segment puts one byte at 0x3000, so the next address is 0x3001, which is where the
// second one loads, and the two read back as one run of bytes.
TEST(DiskBinary, SegmentsThatFollowEachOtherJoinAndAGapIsSaid) {
  const Bytes joined = {0x00, 0x00, 0x01, 0x30, 0x00, 0x11, 0x00, 0x00, 0x01,
                        0x30, 0x01, 0x22, 0xFF, 0x00, 0x00, 0x30, 0x00};
  MemoryImage read;
  std::string problem;
  EXPECT_EQ(read_disk_binary(joined, read, problem), BinaryFormat::coco_segments);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(read.bytes, (Bytes{0x11, 0x22}));

  Bytes gap = joined;
  gap[10] = 0x08; // the second segment now loads at 0x3008
  // A gap does not make the file unreadable: the format is still returned, and the problem text
  // carries the news. A caller has to look at both.
  EXPECT_EQ(read_disk_binary(gap, read, problem), BinaryFormat::coco_segments);
  EXPECT_NE(problem.find("0x3001 then 0x3008"), std::string::npos) << problem;
}

TEST(DiskBinary, FilesInNeitherFormat) {
  // Each length is held against the bytes really there: the segment that claims 9 has only 6 left
  // after its header, and the DragonDOS header that claims 2 is followed by 1.
  const Bytes cases[] = {
      {},
      {0x12, 0x34},
      // No postamble, a postamble before the end, a segment past the end, a postamble alone.
      {0x00, 0x00, 0x01, 0x30, 0x00, 0x11},
      {0x00, 0x00, 0x01, 0x30, 0x00, 0x11, 0xFF, 0x00, 0x00, 0x30, 0x00, 0x99},
      {0x00, 0x00, 0x09, 0x30, 0x00, 0x11, 0xFF, 0x00, 0x00, 0x30, 0x00},
      {0xFF, 0x00, 0x00, 0x30, 0x00},
      // A DragonDOS header whose length is not the rest of the file, or with no end mark.
      {0x55, 0x02, 0x30, 0x00, 0x00, 0x02, 0x30, 0x00, 0xAA, 0x01},
      {0x55, 0x02, 0x30, 0x00, 0x00, 0x01, 0x30, 0x00, 0xAB, 0x01},
  };
  for (const Bytes &file : cases) {
    MemoryImage read;
    std::string problem;
    EXPECT_EQ(read_disk_binary(file, read, problem), BinaryFormat::none) << file.size();
  }
}

} // namespace
