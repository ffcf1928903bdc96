// The same tape in the file formats people save recordings in, and in stereo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "audio_support.h"
#include "cas_block.h"
#include "tape_import.h"

namespace {

struct FormatCase {
  const char *file;
  int format;
};

TEST(ImportFormats, EveryWidthAndContainerGivesTheSameBlocks) {
  NEED_RECORDINGS();
  TempDir dir;
  const ReadBack real = read_sound(wav_file("dragon32_helloworld_real.wav"));
  ASSERT_GT(real.samples.size(), 100000u);
  TapeImport want;
  std::string reason;
  ASSERT_TRUE(import_recording(wav_file("dragon32_helloworld_real.wav"), ChannelChoice::automatic,
                               want, reason));
  // The real recordings already bring an 18-byte fmt chunk, chunks after the data, 8-bit
  // unsigned samples and a data chunk of odd length.
  const FormatCase cases[] = {
      {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
      {"extensible24.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},
      {"unsigned8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
      {"double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
      {"tape.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {"tape.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
  };
  for (const FormatCase &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir.file(c.file);
    ASSERT_TRUE(write_sound(path, real.samples, real.info.samplerate, 1, c.format));
    TapeImport r;
    ASSERT_TRUE(import_recording(path, ChannelChoice::automatic, r, reason)) << reason;
    ASSERT_EQ(r.image.blocks.size(), want.image.blocks.size());
    for (size_t i = 0; i < want.image.blocks.size(); ++i) {
      EXPECT_TRUE(cas_block_good(r.image.blocks[i])) << i;
      EXPECT_EQ(std::memcmp(&r.image.blocks[i].data, &want.image.blocks[i].data, 255), 0) << i;
    }
  }
  // The extensible file really has the 40-byte fmt chunk.
  const Bytes head = read_file(dir.file("extensible24.wav"));
  ASSERT_GT(head.size(), 20u);
  EXPECT_EQ(std::memcmp(head.data() + 12, "fmt \x28\0\0\0", 8), 0);
}

TEST(ImportFormats, StereoTakesTheChannelWithTheTape) {
  NEED_RECORDINGS();
  TempDir dir;
  const ReadBack real = read_sound(wav_file("dragon32_helloworld_real.wav"));
  // The tape on the right; on the left 50 Hz hum louder than the tape, as from a bad lead.
  const int rate = real.info.samplerate;
  std::vector<float> stereo;
  for (size_t i = 0; i < real.samples.size(); ++i) {
    stereo.push_back(0.8f * static_cast<float>(std::sin(2 * M_PI * 50 * i / rate)));
    stereo.push_back(real.samples[i]);
  }
  const std::string path = dir.file("stereo.wav");
  ASSERT_TRUE(write_sound(path, stereo, rate, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16));

  struct Case {
    ChannelChoice choice;
    int channel;
    size_t good;
  } cases[] = {
      {ChannelChoice::automatic, 1, 3},
      {ChannelChoice::right, 1, 3},
      {ChannelChoice::left, 0, 0},
      {ChannelChoice::mix, -1, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.choice));
    TapeImport r;
    std::string reason;
    ASSERT_TRUE(import_recording(path, c.choice, r, reason)) << reason;
    EXPECT_EQ(r.channel, c.channel);
    size_t good = 0;
    for (const CasBlock &b : r.image.blocks)
      good += cas_block_good(b) ? 1 : 0;
    EXPECT_EQ(good, c.good);
    EXPECT_EQ(r.image.blocks.size(), c.good);
  }
}

TEST(ImportFormats, WhatIsNotARecordingIsRefusedWithAReason) {
  TempDir dir;
  write_file(dir.file("image.cas"), {0x55, 0x3C, 0xFF, 0x00, 0xFF});
  ASSERT_TRUE(write_sound(dir.file("low.wav"), std::vector<float>(4000, 0.5f), 4000, 1,
                          SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  ASSERT_TRUE(write_sound(dir.file("mono.wav"), std::vector<float>(44100, 0.0f), 44100, 1,
                          SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  ASSERT_EQ(::mkfifo(dir.file("pipe.wav").c_str(), 0600), 0);
  struct Case {
    std::string path;
    ChannelChoice choice;
    const char *reason;
  } cases[] = {
      {dir.file("image.cas"), ChannelChoice::automatic, "not a sound file"},
      {dir.file("missing.wav"), ChannelChoice::automatic, "No such file"},
      {dir.path(), ChannelChoice::automatic, "Is a directory"},
      {dir.file("pipe.wav"), ChannelChoice::automatic, "not a regular file"},
      {dir.file("low.wav"), ChannelChoice::automatic, "too low"},
      {dir.file("mono.wav"), ChannelChoice::right, "no right channel"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    TapeImport r;
    std::string reason;
    EXPECT_FALSE(import_recording(c.path, c.choice, r, reason));
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
}

} // namespace
