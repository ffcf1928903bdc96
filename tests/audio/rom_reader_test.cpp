// The ROM model first proves itself (every measured outcome of the machine's own code, the
// real recordings, the old export's fault), then judges every sound export makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <dirent.h>
#include <tuple>

#include "audio/audio_support.h"
#include "audio/rom_reader.h"
#include "sound_file.h"
#include "tape_encode.h"
#include "tape_fixtures.h"

namespace {

// Sound built byte by byte at exactly 2400 and 1200 Hz: the tapes the machine's outcomes
// were measured on, and the old export. Time in ticks of 1/2400 s keeps every cycle exact.
class ToneTape {
public:
  explicit ToneTape(int rate) : rate_(rate) {}

  void bytes(const Bytes &b) {
    for (uint8_t v : b)
      for (int i = 0; i < 8; ++i)
        bit((v >> i) & 1);
  }
  void pause(double seconds) {
    ticks_ += static_cast<uint64_t>(std::lround(seconds * 2400));
    samples_.resize(first_sample(ticks_), 0.0f);
  }
  const std::vector<float> &samples() const { return samples_; }

private:
  uint64_t first_sample(uint64_t t) const { return (t * rate_ + 2399) / 2400; }
  void bit(bool one) {
    const uint64_t length = one ? 1 : 2;
    for (uint64_t n = first_sample(ticks_); n < first_sample(ticks_ + length); ++n) {
      const double phase = static_cast<double>(n * 2400 - ticks_ * rate_) / (length * rate_);
      samples_.push_back(static_cast<float>(0.9 * std::sin(6.283185307179586 * phase)));
    }
    ticks_ += length;
  }

  uint64_t rate_;
  uint64_t ticks_ = 0;
  std::vector<float> samples_;
};

// The file the outcomes were measured with: a machine-code name block, 12 data blocks and
// an end block.
std::vector<Bytes> measured_file_blocks() {
  std::vector<Bytes> blocks = {block(0x00, name_data("TABLE", 0))};
  uint32_t x = 2026;
  for (int b = 0; b < 12; ++b) {
    Bytes data(255);
    for (uint8_t &d : data)
      d = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
    blocks.push_back(block(0x01, data));
  }
  blocks.push_back(block(0xFF, {}));
  return blocks;
}

// How many blocks of want the ROM read in order, each intact.
size_t blocks_loaded(const RomLoad &load, const std::vector<Bytes> &want) {
  size_t n = 0;
  while (n < load.blocks.size() && n < want.size()) {
    const RomBlock &b = load.blocks[n];
    Bytes got = {0x3C, b.type, b.length};
    got.insert(got.end(), b.data.begin(), b.data.end());
    got.push_back(b.checksum);
    if (!b.good || got != want[n]) break;
    ++n;
  }
  return n;
}

struct MeasuredRow {
  bool trailing; // one 0x55 after every checksum
  double pause;  // seconds of silence after the name block
  size_t leader; // 0x55 bytes before the first data block
  size_t read;   // blocks the machine read
};

std::ostream &operator<<(std::ostream &os, const MeasuredRow &r) {
  return os << (r.trailing ? "trailing byte, " : "no trailing byte, ") << r.pause << " s, "
            << r.leader << " bytes";
}

class MeasuredOutcome : public ::testing::TestWithParam<MeasuredRow> {};

// Where the machine read 14 blocks the model loads the whole file; where it read fewer, the
// model loses the first data block as the machine did. (A measured 2 counts one more block
// read in the wrong place after the lost one; where that lands depends on the data bytes of
// a file we do not have, so the model's count there is not compared.)
TEST_P(MeasuredOutcome, TheModelLoadsWhatTheMachineLoaded) {
  const MeasuredRow &row = GetParam();
  const std::vector<Bytes> blocks = measured_file_blocks();
  const Bytes after = row.trailing ? leader(1) : Bytes{};
  ToneTape tape(44100);
  // The table does not say what came before the name block; every row read it, so its
  // leader is as long as export's.
  tape.bytes(cat({leader(200), blocks[0], after}));
  tape.pause(row.pause);
  tape.bytes(leader(row.leader));
  for (size_t i = 1; i < blocks.size(); ++i)
    tape.bytes(cat({i > 1 ? leader(1) : Bytes{}, blocks[i], after}));
  tape.pause(0.5);

  const RomLoad load = rom_load(tape.samples(), 44100);
  const size_t loaded = blocks_loaded(load, blocks);
  if (row.read == 14) {
    EXPECT_EQ(loaded, 14u) << load.stop;
    EXPECT_EQ(load.blocks.size(), 14u);
  } else {
    EXPECT_EQ(loaded, 1u) << load.stop;
    if (row.read == 1) {
      EXPECT_LE(load.blocks.size(), 2u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MeasuredOutcome,
    ::testing::Values(MeasuredRow{false, 0.5, 128, 1}, MeasuredRow{false, 0.6, 128, 2},
                      MeasuredRow{false, 1.0, 128, 2}, MeasuredRow{false, 1.5, 128, 14},
                      MeasuredRow{false, 0.8, 200, 14}, MeasuredRow{true, 0.5, 128, 1},
                      MeasuredRow{true, 0.5, 140, 1}, MeasuredRow{true, 0.5, 150, 14},
                      MeasuredRow{true, 0.55, 128, 1}, MeasuredRow{true, 0.58, 128, 14},
                      MeasuredRow{true, 0.6, 128, 14}, MeasuredRow{true, 0.7, 100, 1},
                      MeasuredRow{true, 0.7, 110, 14}, MeasuredRow{true, 1.0, 24, 1},
                      MeasuredRow{true, 1.0, 40, 1}, MeasuredRow{true, 1.0, 64, 14},
                      MeasuredRow{true, 1.0, 128, 14}, MeasuredRow{true, 2.0, 40, 14},
                      MeasuredRow{true, 0.0, 300, 14}, MeasuredRow{true, 0.1, 250, 14},
                      MeasuredRow{true, 0.3, 200, 14}),
    [](const auto &info) {
      const MeasuredRow &r = info.param;
      const int ms = static_cast<int>(r.pause * 1000 + 0.5);
      return std::string(r.trailing ? "trailing_" : "plain_") + std::to_string(ms) + "ms_leader" +
             std::to_string(r.leader);
    });

struct Recording {
  const char *file;
  // The blocks on it, as the sources beside the recordings list them: type, length,
  // checksum.
  std::vector<std::array<int, 3>> blocks;
  const char *stop;
};

std::ostream &operator<<(std::ostream &os, const Recording &r) {
  return os << r.file;
}

class RealRecording : public ::testing::TestWithParam<Recording> {};

// Tapes the machine wrote (and one an emulator wrote) load whole, with the machine's own
// small margins, at their own slow frequencies and with their hum; the copy with a dropout
// loses its data block as the machine's code did.
TEST_P(RealRecording, LoadsAsTheMachineLoadsIt) {
  NEED_RECORDINGS();
  const Recording &r = GetParam();
  const ReadBack sound = read_sound(wav_file(r.file));
  ASSERT_TRUE(sound.opened);
  ASSERT_EQ(sound.info.channels, 1);
  const RomLoad load = rom_load(sound.samples, sound.info.samplerate);
  ASSERT_EQ(load.blocks.size(), r.blocks.size()) << load.stop;
  for (size_t i = 0; i < r.blocks.size(); ++i) {
    const RomBlock &b = load.blocks[i];
    EXPECT_EQ(b.type, r.blocks[i][0]) << i;
    EXPECT_EQ(b.length, r.blocks[i][1]) << i;
    EXPECT_EQ(b.checksum, r.blocks[i][2]) << i;
    EXPECT_EQ(b.good, i + 1 < r.blocks.size() || std::string(r.stop) != "bad checksum") << i;
  }
  EXPECT_EQ(load.stop, r.stop);
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, RealRecording,
    ::testing::Values(Recording{"dragon32_helloworld_real.wav",
                                {{0x00, 15, 0x0F}, {0x01, 50, 0x57}, {0xFF, 0, 0xFF}},
                                "end of tape"},
                      Recording{"dragon_lineno01_tokenised.wav",
                                {{0x00, 15, 0x35}, {0x01, 99, 0x35}, {0xFF, 0, 0xFF}},
                                "end of tape"},
                      Recording{"dragon_lineno02_ascii_gaps.wav",
                                {{0x00, 15, 0x30}, {0x01, 130, 0x46}, {0xFF, 0, 0xFF}},
                                "end of tape"},
                      Recording{"dragon_helloworld_xroar_8bit.wav",
                                {{0x00, 15, 0x0F}, {0x01, 50, 0x57}, {0xFF, 0, 0xFF}},
                                "end of tape"},
                      Recording{"dragon32_helloworld_real_dropout.wav",
                                {{0x00, 15, 0x0F}, {0x01, 50, 0xAA}},
                                "bad checksum"}),
    [](const auto &info) {
      const std::string n = info.param.file;
      return n.substr(0, n.find('.'));
    });

// The blocks of a .cas image as the bytes played for them.
std::vector<Bytes> image_blocks(const CasImage &image) {
  std::vector<Bytes> blocks;
  for (const CasBlock &b : image.blocks) {
    Bytes bytes = {0x3C, b.type, b.length};
    bytes.insert(bytes.end(), b.data.begin(), b.data.begin() + b.length);
    bytes.push_back(b.stored_checksum);
    blocks.push_back(bytes);
  }
  return blocks;
}

CasImage image_of(const Bytes &bytes) {
  CasImage image;
  image.parse_bytes(bytes.data(), bytes.size());
  return image;
}

// The measured file as a .cas image holds it, with the leaders the ROM writes.
CasImage measured_file_image() {
  const std::vector<Bytes> blocks = measured_file_blocks();
  Bytes bytes = cat({leader(128), blocks[0], leader(129)});
  for (size_t i = 1; i < blocks.size(); ++i)
    bytes = cat({bytes, blocks[i], leader(i + 1 < blocks.size() ? 2 : 1)});
  return image_of(bytes);
}

// How export played an image before it wrote as the ROM writes: no 0x55 after a checksum,
// and half a second of silence and at least 128 leader bytes after each motor stop.
std::vector<float> old_export(const CasImage &image, int rate) {
  ToneTape tape(rate);
  tape.pause(0.5);
  bool gap_file = false, after_pause = true;
  const std::vector<Bytes> blocks = image_blocks(image);
  for (size_t i = 0; i < blocks.size(); ++i) {
    const CasBlock &b = image.blocks[i];
    if (b.type == 0x00) gap_file = b.data[10] != 0;
    const bool long_leader = b.type == 0x00 || after_pause;
    tape.bytes(leader(long_leader ? std::max<size_t>(b.leader_count, 128) : b.leader_count));
    tape.bytes(blocks[i]);
    after_pause = (b.type == 0x00 || gap_file) && i + 1 < blocks.size();
    if (after_pause) tape.pause(0.5);
  }
  tape.bytes(leader(image.parse_end.trailing_leader));
  tape.pause(0.5);
  return tape.samples();
}

// The model catches the fault the machine showed: the old sound loses the first data block,
// the sound export makes now loads whole.
TEST(RomModel, LoadsTodaysExportButNotTheOldOne) {
  std::vector<std::pair<std::string, CasImage>> images;
  images.emplace_back("the measured file", measured_file_image());
  if (!corpus_dir().empty())
    for (const char *name : {"snakey", "jaws", "hello_minimal", "mazedata_coco"}) {
      images.emplace_back(name, CasImage());
      ASSERT_TRUE(images.back().second.load(corpus_dir() + "/" + name + ".cas"));
    }
  for (const auto &[name, image] : images) {
    SCOPED_TRACE(name);
    const std::vector<Bytes> want = image_blocks(image);
    ASSERT_GE(want.size(), 3u);
    const RomLoad before = rom_load(old_export(image, 44100), 44100);
    EXPECT_EQ(blocks_loaded(before, want), 1u) << before.stop;
    const RomLoad now = rom_load(encode_image(image, EncodeOptions{44100}), 44100);
    EXPECT_EQ(blocks_loaded(now, want), want.size()) << now.stop;
    EXPECT_EQ(now.blocks.size(), want.size());
  }
}

// An image whose every block is intact and which holds whole files: name block first, end
// block last.
bool reads_as_files(const CasImage &image) {
  if (image.blocks.empty() || image.blocks.front().type != 0x00) return false;
  if (image.blocks.back().type != 0xFF) return false;
  return std::all_of(image.blocks.begin(), image.blocks.end(), cas_block_good);
}

// Every corpus image that reads as files, and three files in one image, two of them with
// the gap flag and all with the shortest leaders an image may give.
std::vector<std::pair<std::string, CasImage>> images_to_export() {
  std::vector<std::pair<std::string, CasImage>> images;
  images.emplace_back(
      "gap files",
      image_of(cat({block(0x00, name_data("GAPS", 0xFF)), block(0x01, {1, 2}), block(0x01, {3}),
                    block(0xFF, {}), block(0x00, name_data("PLAIN", 0)), block(0x01, {4}),
                    block(0x01, Bytes(255, 0x3C)), block(0xFF, {}), leader(1),
                    block(0x00, name_data("MOREGAPS", 0xFF)), leader(1), block(0x01, {5}),
                    leader(1), block(0xFF, {})})));
  if (DIR *d = corpus_dir().empty() ? nullptr : ::opendir(corpus_dir().c_str())) {
    while (const dirent *e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() < 4 || name.substr(name.size() - 4) != ".cas") continue;
      CasImage image;
      if (image.load(corpus_dir() + "/" + name) && reads_as_files(image))
        images.emplace_back(name, std::move(image));
    }
    ::closedir(d);
  }
  return images;
}

struct SoundFormat {
  int bits;
  const char *file;
};

class EveryExport : public ::testing::TestWithParam<std::tuple<int, SoundFormat>> {};

// Each image written as export writes it (in pieces, through the sound file) and read back
// from the file: the machine loads every block of every file.
TEST_P(EveryExport, LoadsWholeThroughTheRom) {
  const int rate = std::get<0>(GetParam());
  const SoundFormat &f = std::get<1>(GetParam());
  const auto images = images_to_export();
  if (!corpus_dir().empty()) {
    EXPECT_GE(images.size(), 11u);
  }
  TempDir dir;
  for (const auto &[name, image] : images) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(reads_as_files(image));
    const std::string path = dir.file(f.file);
    std::string reason;
    const SampleSource sound = [&](const SampleSink &put) {
      return encode_image(image, EncodeOptions{rate}, put);
    };
    ASSERT_TRUE(write_sound_file(path, sound, rate, f.bits, reason)) << reason;
    const ReadBack back = read_sound(path);
    ASSERT_TRUE(back.opened);
    const RomLoad load = rom_load(back.samples, rate);
    const std::vector<Bytes> want = image_blocks(image);
    EXPECT_EQ(blocks_loaded(load, want), want.size()) << load.stop;
    EXPECT_EQ(load.blocks.size(), want.size());
    EXPECT_EQ(load.stop, "end of tape");
  }
}

// Every width and format export offers, at rates from its lowest to its highest.
INSTANTIATE_TEST_SUITE_P(
    Formats, EveryExport,
    ::testing::Combine(::testing::Values(8000, 11025, 22050, 44100, 48000, 96000, 192000),
                       ::testing::Values(SoundFormat{8, "u8.wav"}, SoundFormat{16, "s16.wav"},
                                         SoundFormat{24, "s24.wav"}, SoundFormat{32, "f32.wav"},
                                         SoundFormat{16, "s16.flac"}, SoundFormat{24, "s24.flac"})),
    [](const auto &info) {
      const std::string file = std::get<1>(info.param).file;
      return std::to_string(std::get<0>(info.param)) + "_" + file.substr(0, file.find('.')) + "_" +
             file.substr(file.find('.') + 1);
    });

} // namespace
