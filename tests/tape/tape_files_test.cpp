// The file layer on every real image and on small tapes with damaged and stray blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "cas_image.h"
#include "tape_files.h"
#include "test_support.h"

namespace {

struct CorpusFile {
  const char *image;
  size_t files; // 0 for images the model reads no blocks from
  const char *name;
  const char *type; // "" when the name block is too short to say
  bool ascii, gap;
  uint16_t load, exec;
  size_t size, blocks;
};

// Written out from the images' descriptions beside the corpus and their name blocks.
const CorpusFile corpus[] = {
    {"discolights_alldream.cas", 1, "DISCO```", "", false, false, 0, 0, 2082, 11},
    {"snakey.cas", 1, "SNAKEY", "machine code", false, false, 0x1F41, 0x2566, 2878, 14},
    {"jaws.cas", 1, "JAWS", "machine code", false, false, 0x6D60, 0x6D60, 3520, 16},
    {"grandprix_coco.cas", 1, "G.PRIX", "machine code", false, false, 0x6D60, 0x703C, 1184, 7},
    {"blitz_coco.cas", 1, "BLITZ", "BASIC", false, false, 0x3020, 0x3530, 4775, 21},
    {"mazedata_coco.cas", 1, "MAZEDATA", "data", true, true, 0x5858, 0x5858, 260, 4},
    {"myfile_coco.cas", 1, "MYFILE", "data", true, true, 0x4520, 0x5448, 51, 3},
    {"blankname_coco.cas", 1, "", "BASIC", false, false, 0x2C33, 0x2C34, 116, 3},
    {"sndtime_coco.cas", 1, "SNDTIME", "BASIC", false, false, 0, 0, 195, 3},
    {"example_coco.cas", 1, "EXAMPLE", "BASIC", false, false, 0, 0, 1102, 7},
    {"hello_minimal.cas", 1, "FILE", "machine code", false, false, 0x3F00, 0x3F00, 75, 3},
    // Read past their 0x00 silence: one has no data block, one a disk binary as its data.
    {"hello_silence.cas", 1, "HELLO", "machine code", false, false, 0x3F00, 0x3F00, 0, 2},
    {"retaddr_silence.cas", 1, "RETADDR", "machine code", false, false, 0x3F00, 0x3F00, 170, 3},
    // The other machines' files hold no blocks.
    {"foreign_svi.cas", 0, "", "", false, false, 0, 0, 0, 0},
    {"foreign_trs80_model1.cas", 0, "", "", false, false, 0, 0, 0, 0},
    {"foreign_msx.cas", 0, "", "", false, false, 0, 0, 0, 0},
};

TEST(TapeFiles, EveryFileOfEveryRealImage) {
  if (corpus_dir().empty()) GTEST_SKIP() << "corpus of real images not found beside the project";
  for (const CorpusFile &c : corpus) {
    SCOPED_TRACE(c.image);
    CasImage image;
    ASSERT_TRUE(image.load(corpus_dir() + "/" + c.image));
    const std::vector<TapeFile> files = tape_files(image.blocks);
    ASSERT_EQ(files.size(), c.files);
    if (c.files == 0) continue;
    const TapeFile &f = files[0];
    EXPECT_EQ(f.entry, TapeEntry::file);
    EXPECT_EQ(f.name, c.name);
    EXPECT_EQ(tape_type_text(f), c.type);
    EXPECT_EQ(f.header, *c.type != '\0');
    EXPECT_EQ(f.ascii(), c.ascii);
    EXPECT_EQ(f.gaps(), c.gap);
    EXPECT_EQ(f.load, c.load);
    EXPECT_EQ(f.exec, c.exec);
    EXPECT_EQ(f.size, c.size);
    EXPECT_EQ(f.blocks, c.blocks);
    EXPECT_EQ(f.data_blocks, c.blocks - 2);
    EXPECT_TRUE(f.ended);
    // A program with no data block is not whole: hello_silence is a header of machine code.
    EXPECT_EQ(f.whole(), c.size != 0);
    EXPECT_EQ(f.empty_program(), c.size == 0);
    EXPECT_EQ(tape_file_bytes(f, image.blocks).size(), c.size);
  }
}

CasBlock block(uint8_t type, std::vector<uint8_t> data) {
  CasBlock b;
  b.type = type;
  b.length = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), b.data.begin());
  b.stored_checksum = b.computed_checksum = cas_checksum(b.type, b.length, b.data.data());
  cas_set_name(b);
  return b;
}

CasBlock name_block(const char *name, uint8_t type) {
  std::vector<uint8_t> d(15, 0);
  for (size_t i = 0; i < 8; ++i)
    d[i] = static_cast<uint8_t>(i < std::strlen(name) ? name[i] : ' ');
  d[8] = type;
  d[11] = 0x12, d[12] = 0x34, d[13] = 0x56, d[14] = 0x78;
  return block(0x00, d);
}

const CasBlock end_block = block(0xFF, {});

TEST(TapeFiles, StrayDamagedAndUnfinishedFiles) {
  CasBlock bad = block(0x01, {9, 9, 9});
  bad.stored_checksum ^= 1;
  const std::vector<CasBlock> tape = {
      block(0x01, {1, 2}),         // 0 stray data: a tape that starts inside a file
      block(0x01, {3}),            // 1 ... the same run
      end_block,                   // 2 an end block with no file
      name_block("ONE", 0x02),     // 3
      block(0x01, {4, 5, 6}),      // 4
      block(0x07, {0}),            // 5 unknown type, inside ONE
      bad,                         // 6 still ONE's
      end_block,                   // 7
      block(0x01, {7}),            // 8 stray again
      name_block("TWO\x01", 0x00), // 9 never ended: the next name block starts a file
      block(0x01, {8}),            // 10
      name_block("THREE", 0x01),   // 11 ended by the end of the tape
  };
  const std::vector<TapeFile> files = tape_files(tape);
  ASSERT_EQ(files.size(), 7u);

  struct Expect {
    TapeEntry entry;
    size_t first, blocks, size;
    std::vector<uint32_t> bad;
    bool ended;
    const char *name;
  };
  const Expect expect[] = {
      {TapeEntry::stray_data, 0, 2, 3, {}, false, ""},
      {TapeEntry::stray_end, 2, 1, 0, {}, false, ""},
      {TapeEntry::file, 3, 4, 6, {6}, true, "ONE"},
      {TapeEntry::stray_other, 5, 1, 0, {}, false, ""},
      {TapeEntry::stray_data, 8, 1, 1, {}, false, ""},
      {TapeEntry::file, 9, 2, 1, {}, false, "TWO."},
      {TapeEntry::file, 11, 1, 0, {}, false, "THREE"},
  };
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(files[i].entry, expect[i].entry);
    EXPECT_EQ(files[i].first_block, expect[i].first);
    EXPECT_EQ(files[i].blocks, expect[i].blocks);
    EXPECT_EQ(files[i].size, expect[i].size);
    EXPECT_EQ(files[i].bad_blocks, expect[i].bad);
    EXPECT_EQ(files[i].ended, expect[i].ended);
    EXPECT_EQ(files[i].name, expect[i].name);
    EXPECT_FALSE(files[i].whole());
  }
  // The damaged file's bytes are its data blocks as read, the bad one included.
  EXPECT_EQ(tape_file_bytes(files[2], tape), (std::vector<uint8_t>{4, 5, 6, 9, 9, 9}));
  EXPECT_EQ(files[2].load, 0x5678);
  EXPECT_EQ(files[2].exec, 0x1234);
  EXPECT_EQ(tape_type_text(files[2]), "machine code");
  EXPECT_EQ(tape_type_text(files[3]), "");
}

} // namespace
