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
      {dir.file("pipe.wav"), ChannelChoice::automatic, "Not a regular file"},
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

// A 16-bit mono WAV file whose header claims rate, with a loud square wave as its samples and
// a chunk of junk (odd in size) before the fmt chunk.
Bytes wav_claiming(uint32_t rate) {
  Bytes samples;
  for (int i = 0; i < 40000; ++i) {
    const int16_t s = (i / 9) % 2 ? 20000 : -20000;
    samples.push_back(static_cast<uint8_t>(s & 0xFF));
    samples.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
  }
  const auto le = [](Bytes &b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i)
      b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  Bytes body = {'W', 'A', 'V', 'E', 'J', 'U', 'N', 'K'};
  le(body, 3, 4);
  body.insert(body.end(), {1, 2, 3, 0});
  body.insert(body.end(), {'f', 'm', 't', ' '});
  le(body, 16, 4);
  le(body, 1, 2); // PCM
  le(body, 1, 2); // mono
  le(body, rate, 4);
  le(body, rate * 2, 4); // bytes a second, wrapping as a writer's arithmetic would
  le(body, 2, 2);
  le(body, 16, 2);
  body.insert(body.end(), {'d', 'a', 't', 'a'});
  le(body, static_cast<uint32_t>(samples.size()), 4);
  body.insert(body.end(), samples.begin(), samples.end());
  Bytes file = {'R', 'I', 'F', 'F'};
  le(file, static_cast<uint32_t>(body.size()), 4);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

TEST(ImportFormats, SampleRatesThatCannotBeDecodedAreRefusedWithTheirValue) {
  // Some of these libsndfile refuses with no word about the rate; at the highest the filters'
  // sums would overflow. The test build checks for undefined behaviour.
  TempDir dir;
  const struct {
    uint32_t rate;
    const char *reason; // empty: read
  } cases[] = {
      {0, "sample rate of 0 Hz is too low for a tape signal (at least 8000 Hz)"},
      {7999, "sample rate of 7999 Hz is too low"},
      {8000, ""},
      {768000, ""},
      {768001, "sample rate of 768001 Hz is too high to decode (at most 768000 Hz)"},
      {200000000, "sample rate of 200000000 Hz is too high"},
      {2147483648u, "sample rate of 2147483648 Hz is too high"},
      {4294967295u, "sample rate of 4294967295 Hz is too high"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.rate);
    const std::string path = dir.file("rate.wav");
    write_file(path, wav_claiming(c.rate));
    TapeImport r;
    std::string reason;
    const bool read = import_recording(path, ChannelChoice::automatic, r, reason);
    EXPECT_EQ(read, *c.reason == 0) << reason;
    if (*c.reason) {
      EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
    } else {
      EXPECT_EQ(r.sample_rate, static_cast<int>(c.rate));
    }
  }
  // A chunk size near 4 GiB in a short file ends the walk instead of wrapping it around.
  Bytes huge = wav_claiming(44100);
  huge[16] = huge[17] = huge[18] = huge[19] = 0xFF;
  write_file(dir.file("huge.wav"), huge);
  TapeImport r;
  std::string reason;
  EXPECT_FALSE(import_recording(dir.file("huge.wav"), ChannelChoice::automatic, r, reason));
  EXPECT_NE(reason.find("not a sound file"), std::string::npos) << reason;
}

} // namespace
