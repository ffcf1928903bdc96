// Images played by our own export and read back by our own import: the same blocks, and the
// same leaders wherever the player kept them.
#include <gtest/gtest.h>

#include <cstring>

#include "audio_support.h"
#include "cas_block.h"
#include "sound_file.h"
#include "tape_encode.h"
#include "tape_import.h"

namespace {

TapeImport play_and_read(const CasImage &image, const std::string &path, int rate, int bits) {
  TapeImport r;
  std::string reason;
  EXPECT_TRUE(write_sound_file(path, encode_image(image, EncodeOptions{rate}), rate, bits, reason))
      << reason;
  EXPECT_TRUE(import_recording(path, ChannelChoice::automatic, r, reason)) << reason;
  return r;
}

// The gap flag of a name block asks for a pause after every block of its file.
bool gap_file(const CasImage &image) {
  return !image.blocks.empty() && image.blocks[0].type == 0x00 && image.blocks[0].length > 10 &&
         image.blocks[0].data[10] != 0;
}

TEST(RoundTrip, EveryRealImageReadsBackBlockForBlock) {
  NEED_CORPUS();
  TempDir dir;
  for (const char *name :
       {"blankname_coco", "blitz_coco", "discolights_alldream", "example_coco", "grandprix_coco",
        "hello_minimal", "jaws", "mazedata_coco", "myfile_coco", "snakey", "sndtime_coco"}) {
    SCOPED_TRACE(name);
    CasImage image;
    ASSERT_TRUE(image.load(corpus_dir() + "/" + name + ".cas"));
    const TapeImport r = play_and_read(image, dir.file(std::string(name) + ".wav"), 44100, 16);
    ASSERT_EQ(r.image.blocks.size(), image.blocks.size());
    EXPECT_FALSE(r.tape.ends_inside_block);
    for (size_t i = 0; i < image.blocks.size(); ++i) {
      const CasBlock &want = image.blocks[i], &got = r.image.blocks[i];
      EXPECT_EQ(got.type, want.type) << i;
      EXPECT_EQ(got.length, want.length) << i;
      EXPECT_EQ(std::memcmp(got.data.data(), want.data.data(), want.length), 0) << i;
      EXPECT_EQ(got.stored_checksum, want.stored_checksum) << i;
      // The player lengthens the leader after a motor stop (and before a name block) to 200
      // bytes, the 0x55 it plays after every checksum ending the image's leader before the
      // pause; everywhere else that 0x55 and the rest of the image's own leader are heard.
      const bool after_stop = i == 0 || want.type == 0x00 || image.blocks[i - 1].type == 0x00 ||
                              image.blocks[i - 1].type == 0xFF || gap_file(image);
      if (after_stop)
        EXPECT_EQ(got.leader_count, std::max<uint32_t>(200, want.leader_count - (i > 0))) << i;
      else
        EXPECT_EQ(got.leader_count, std::max<uint32_t>(2, want.leader_count)) << i;
    }
  }
}

TEST(RoundTrip, EveryRateAndWidthTheExportOffersReadsBack) {
  NEED_CORPUS();
  TempDir dir;
  CasImage image;
  ASSERT_TRUE(image.load(corpus_dir() + "/snakey.cas"));
  const struct {
    int rate, bits;
    const char *file;
  } cases[] = {{8000, 16, "a.wav"},  {11025, 8, "b.wav"},   {22050, 8, "c.wav"},
               {48000, 32, "d.wav"}, {96000, 24, "e.flac"}, {192000, 16, "f.wav"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    const TapeImport r = play_and_read(image, dir.file(c.file), c.rate, c.bits);
    ASSERT_EQ(r.image.blocks.size(), image.blocks.size());
    for (size_t i = 0; i < image.blocks.size(); ++i)
      EXPECT_EQ(std::memcmp(&r.image.blocks[i].data, &image.blocks[i].data, 255), 0) << i;
    EXPECT_EQ(r.sample_rate, c.rate);
  }
}

} // namespace
