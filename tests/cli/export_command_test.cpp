// zorvel-cas export through the real binary: the sound read back through libsndfile and
// measured cycle by cycle, and the files around it left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

#include "audio/rom_reader.h"
#include "audio/sound_check.h"
#include "audio/tape_measure.h"
#include "cas_image.h"
#include "run_cas.h"
#include "tape_fixtures.h"

namespace {

// A name block (its leader too short for the machine), a data block and an end block, then
// a trailer that is not played.
const Bytes small_tape = cat({leader(3), block(0x00, name_data("SMALL", 0)), leader(2),
                              block(0x01, {0x12, 0x34, 0xA5}), leader(2), block(0xFF, {})});
// What the machine hears: long leaders before the name block and after its pause, and a 0x55
// after every checksum.
const Bytes small_played =
    cat({leader(200), block(0x00, name_data("SMALL", 0)), leader(1), leader(200),
         block(0x01, {0x12, 0x34, 0xA5}), leader(2), block(0xFF, {}), leader(1)});

// Exports tapes to WAV and FLAC with the real binary, then reads the sound back and checks that it
// spells the expected bytes. read_sound gives the samples, measure_tape cuts them into runs
// between silences, and tape_bytes joins their bytes for comparison with small_played or with a
// parsed image. The fixture makes a fresh image for each test, and listing the folder afterwards
// shows that nothing else was written. The corpus tests also pass the same samples to rom_load, a
// second reading that does not go through measure_tape.
std::string seconds(size_t frames, int rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(frames) / rate);
  return text;
}

class ExportCommand : public ::testing::Test {
protected:
  // The five bytes after the end block are the start of a CUE trailer; they give export something
  // it must leave out and mention.
  void SetUp() override { write_file(image, cat({small_tape, {'[', 'C', 'U', 'E', ' '}})); }
  // Must stand before image, whose initial value is a path in this folder: members are set up in
  // the order they are declared.
  TempDir dir;
  const std::string image = dir.file("small.cas");
};

TEST_F(ExportCommand, EveryFormatAndRatePlaysTheTape) {
  // The first and fifth cases give no options and so fix the defaults, 16 bits at 44100 Hz. 32
  // bits means floating point in a WAV file, and f.FLAC shows that capitals in the extension make
  // no difference.
  const struct {
    const char *name;
    std::vector<std::string> options;
    int format, rate;
    const char *width;
  } cases[] = {
      {"a.wav", {}, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, "16-bit"},
      {"b.wav", {"--bits", "8", "--rate", "8000"}, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, "8-bit"},
      {"c.wav",
       {"--bits", "24", "--rate", "192000"},
       SF_FORMAT_WAV | SF_FORMAT_PCM_24,
       192000,
       "24-bit"},
      {"d.wav",
       {"--bits", "32", "--rate", "48000"},
       SF_FORMAT_WAV | SF_FORMAT_FLOAT,
       48000,
       "32-bit float"},
      {"e.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, "16-bit"},
      {"f.FLAC",
       {"--bits", "24", "--rate", "22050"},
       SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
       22050,
       "24-bit"},
  };
  // Collects the files that should be in the folder at the end, beginning with the image from
  // SetUp.
  std::vector<std::string> made = {"small.cas"};
  for (const auto &c : cases) {
    const std::string out = dir.file(c.name);
    std::vector<std::string> args = {"export", image, "-o", out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CasRun r = run_cas(dir, args);
    ASSERT_EQ(r.code, 0) << c.name << r.err;
    EXPECT_EQ(r.err, "zorvel-cas: " + image +
                         ": note: the 5 bytes after the last block are not played (CUE trailer)\n");
    const ReadBack sound = read_sound(out);
    ASSERT_TRUE(sound.opened) << c.name;
    EXPECT_EQ(sound.info.format, c.format) << c.name;
    EXPECT_EQ(sound.info.samplerate, c.rate) << c.name;
    EXPECT_EQ(sound.info.channels, 1) << c.name;
    // The time printed must be that of the samples really in the file, worked out here from their
    // count.
    EXPECT_EQ(r.out, "wrote " + out + ": 3 blocks, " + seconds(sound.samples.size(), c.rate) +
                         " s at " + std::to_string(c.rate) + " Hz, " + c.width + "\n");
    const std::vector<SoundRun> runs = measure_tape(sound.samples, c.rate);
    // The silence after the name block parts the sound into two runs: the name block with its
    // leader, and all the rest.
    ASSERT_EQ(runs.size(), 2u) << c.name;
    EXPECT_EQ(tape_bytes(runs), small_played) << c.name;
    made.push_back(c.name);
  }
  std::sort(made.begin(), made.end());
  // Sorted to match the folder listing; a working file left beside the outputs would show up here.
  EXPECT_EQ(folder_entries(dir.path()), made);
}

TEST_F(ExportCommand, WrongCommandLinesWriteNothing) {
  const std::string flac = dir.file("out.flac"), wav = dir.file("out.wav");
  const struct {
    std::vector<std::string> args;
    std::string says; // in stderr
  } cases[] = {
      {{"export", image}, "--output is required"},
      {{"export", "-o", wav}, "IMAGE is required"},
      {{"export", image, "-o", wav, "--bits", "12"}, "--bits"},
      {{"export", image, "-o", wav, "--rate", "7999"}, "--rate"},
      {{"export", image, "-o", wav, "--rate", "192001"}, "--rate"},
      {{"export", image, "-o", flac, "--bits", "8"},
       "zorvel-cas: " + flac + ": FLAC holds 16 or 24 bits per sample, not 8\n"},
      {{"export", image, "-o", flac, "--bits", "32"},
       "zorvel-cas: " + flac + ": FLAC holds 16 or 24 bits per sample, not 32\n"},
  };
  for (const auto &c : cases) {
    const CasRun r = run_cas(dir, c.args);
    EXPECT_EQ(r.code, 2) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  const CasRun help = run_cas(dir, {"export", "--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("--bits"), std::string::npos);
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"small.cas"});
}

TEST_F(ExportCommand, AnExistingOutputIsReplacedOnlyWithForce) {
  const std::string out = dir.file("out.wav");
  write_file(out, {1, 2, 3});
  CasRun r = run_cas(dir, {"export", image, "-o", out});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "zorvel-cas: " + out + ": already exists (use --force to replace it)\n");
  EXPECT_TRUE(r.out.empty());
  // The refusal must come before the file is opened for writing, which would already have emptied
  // it.
  EXPECT_EQ(read_file(out), (Bytes{1, 2, 3}));

  r = run_cas(dir, {"export", image, "-o", out, "--force"});
  EXPECT_EQ(r.code, 0) << r.err;
  // 44100 is the default rate; the old three bytes must be gone and a whole tape in their place.
  EXPECT_EQ(tape_bytes(measure_tape(read_sound(out).samples, 44100)), small_played);
  EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"out.wav", "small.cas"}));
}

TEST_F(ExportCommand, FilesThatCannotBeReadOrWrittenAreReported) {
  write_file(image, small_tape); // no trailer, so no note before the error
  ::mkdir(dir.file("sub").c_str(), 0755);
  const std::string empty = dir.file("empty.cas");
  // Two leader bytes and a byte that begins no block: readable, but with nothing to play. That
  // gives code 1 and a message on standard output, not an error.
  write_file(empty, {0x55, 0x55, 'x'});
  // Taken before the runs, to prove at the end that no case touched the image, not even through
  // the link.
  const Bytes kept = read_file(image);
  ::symlink(image.c_str(), dir.file("alias.wav").c_str());
  const std::string out = dir.file("out.wav");
  // The folder and the link are tried with --force, so what refuses them is not the rule about
  // existing files. The link shows that the image is recognised under another name and extension.
  const struct {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{dir.file("missing.cas"), "-o", out},
       2,
       "zorvel-cas: " + dir.file("missing.cas") + ": No such file or directory\n"},
      {{dir.path(), "-o", out}, 2, "zorvel-cas: " + dir.path() + ": Is a directory\n"},
      {{image, "-o", dir.file("missing/out.wav")},
       2,
       "zorvel-cas: " + dir.file("missing/out.wav") + ": No such file or directory\n"},
      {{image, "-o", image + "/out.wav"},
       2,
       "zorvel-cas: " + image + "/out.wav: Not a directory\n"},
      {{image, "-o", dir.file("sub"), "--force"},
       2,
       "zorvel-cas: " + dir.file("sub") + ": Is a directory\n"},
      {{image, "-o", dir.file("alias.wav"), "--force"},
       2,
       "zorvel-cas: " + dir.file("alias.wav") +
           ": is the image being exported; it is never written\n"},
      {{empty, "-o", out}, 1, ""},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = {"export"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CasRun r = run_cas(dir, args);
    EXPECT_EQ(r.code, c.code) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
  const CasRun r = run_cas(dir, {"export", empty, "-o", out});
  EXPECT_EQ(r.out, "no blocks in " + empty + "; nothing written\n");
  EXPECT_EQ(read_file(image), kept);
  // out.wav is absent: neither the unreadable inputs nor the tape without blocks may leave one.
  EXPECT_EQ(folder_entries(dir.path()),
            (std::vector<std::string>{"alias.wav", "empty.cas", "small.cas", "sub"}));
}

TEST_F(ExportCommand, ASoundTooLongForAWavFileIsRefusedBeforeAnyWork) {
  // A megabyte of zero bytes: 1280 samples each at 192 kHz, four bytes a sample.
  const std::string big = dir.file("big.cas");
  Bytes bytes;
  // A zero bit is one 1200 Hz cycle, 192000 / 1200 = 160 samples, so a byte takes 1280 samples or
  // 5120 bytes of sound. The 4096 blocks hold 1044480 zero bytes, which make over 5.3 thousand
  // million bytes, more than the 32-bit sizes in a WAV file can count.
  const Bytes one = cat({leader(2), block(0x01, Bytes(255, 0))});
  for (int i = 0; i < 4096; ++i)
    bytes.insert(bytes.end(), one.begin(), one.end());
  write_file(big, bytes);
  const std::string out = dir.file("big.wav");
  const CasRun r = run_cas(dir, {"export", big, "-o", out, "--rate", "192000", "--bits", "32"});
  EXPECT_EQ(r.code, 2);
  // Only the start is compared; the figures that follow are left open.
  EXPECT_EQ(r.err.rfind("zorvel-cas: " + out + ": too long for a WAV file: ", 0), 0u) << r.err;
  EXPECT_FALSE(file_exists(out));
}

struct CorpusTape {
  const char *name;
  size_t blocks;
  const char *note; // after "zorvel-cas: FILE", or empty
};

// Lets GoogleTest print the tape's name as the parameter instead of its raw bytes.
std::ostream &operator<<(std::ostream &os, const CorpusTape &t) {
  return os << t.name;
}

class ExportCorpus : public ::testing::TestWithParam<CorpusTape> {};

// What the binary writes for a real image: the image's blocks, one file whose name block the
// machine's motor stop parts from the rest, and a sound the ROM model loads whole.
TEST_P(ExportCorpus, ARealTapeLoadsThroughTheRom) {
  NEED_CORPUS();
  const CorpusTape &t = GetParam();
  TempDir dir;
  const std::string out = dir.file("tape.wav");
  const CasRun r = run_cas(dir, {"export", corpus_file(t.name), "-o", out});
  ASSERT_EQ(r.code, 0) << r.err;
  // An empty note means standard error must be empty too, not just free of this message.
  EXPECT_EQ(r.err, *t.note ? "zorvel-cas: " + corpus_file(t.name) + t.note : "");
  const ReadBack sound = read_sound(out);
  ASSERT_TRUE(sound.opened);
  EXPECT_EQ(r.out, "wrote " + out + ": " + std::to_string(t.blocks) + " blocks, " +
                       seconds(sound.samples.size(), 44100) + " s at 44100 Hz, 16-bit\n");
  const std::vector<SoundRun> runs = measure_tape(sound.samples, 44100);
  ASSERT_EQ(runs.size(), 2u); // the name block, half a second of silence, the rest
  // Half a second at 44100 Hz is 22050 samples. The slack covers a start that is taken up to a
  // sample early and an end that is interpolated between samples.
  EXPECT_NEAR(runs[1].start() - runs[0].end(), 22050, 1.5);

  // image is what the file holds and heard is what the sound spells when parsed by the same code;
  // the ROM model then reads the samples by itself.
  CasImage image, heard;
  ASSERT_TRUE(image.load(corpus_file(t.name)));
  const Bytes bytes = tape_bytes(runs);
  heard.parse_bytes(bytes.data(), bytes.size());
  const RomLoad load = rom_load(sound.samples, 44100);
  ASSERT_EQ(heard.blocks.size(), t.blocks);
  // Checked before the loop, which uses one index for all three lists; load.stop is printed if the
  // counts differ.
  ASSERT_EQ(load.blocks.size(), t.blocks) << load.stop;
  for (size_t i = 0; i < t.blocks; ++i) {
    const CasBlock &want = image.blocks[i];
    const CasBlock &got = heard.blocks[i];
    EXPECT_EQ(got.type, want.type) << i;
    EXPECT_EQ(got.stored_checksum, want.stored_checksum) << i;
    EXPECT_EQ(got.data, want.data) << i;
    const RomBlock &rom = load.blocks[i];
    EXPECT_TRUE(rom.good) << i;
    EXPECT_EQ(rom.type, want.type) << i;
    // rom.data sets how many bytes are compared, so the length has a check of its own below.
    EXPECT_TRUE(std::equal(rom.data.begin(), rom.data.end(), want.data.begin())) << i;
    EXPECT_EQ(rom.length, want.length) << i;
  }
  // The leaders after a motor stop are at least 200 bytes (the data block's count holds the
  // 0x55 after the name block's checksum, before the pause, too); the rest are the image's.
  EXPECT_EQ(heard.blocks[0].leader_count, std::max<uint32_t>(200, image.blocks[0].leader_count));
  // In snakey.cas the leaders of 129 and 130 bytes grow to 200 and 201, while the 218 before the
  // name block of jaws.cas is long enough to stay.
  EXPECT_EQ(heard.blocks[1].leader_count, std::max<uint32_t>(201, image.blocks[1].leader_count));
  // From block 2 on there is no motor stop, so the leaders must come through unchanged.
  for (size_t i = 2; i < t.blocks; ++i)
    EXPECT_EQ(heard.blocks[i].leader_count, image.blocks[i].leader_count) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, ExportCorpus,
    ::testing::Values(CorpusTape{"snakey.cas", 14, ""},
                      CorpusTape{"jaws.cas", 16,
                                 ": note: the 47 bytes after the last block are not played "
                                 "(CUE trailer)\n"}),
    [](const auto &info) {
      // Test names may hold only letters, digits and underscores, so the extension is cut off at
      // the dot: snakey.cas becomes snakey.
      const std::string n = info.param.name;
      return n.substr(0, n.find('.'));
    });

} // namespace
