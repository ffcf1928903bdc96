// zorvel-cas import as a user runs it: the report, the image written, and what it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "audio_support.h"
#include "run_cas.h"
#include "tape_fixtures.h"

namespace {

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

TEST(ImportCommand, ReportsEveryBlockWithItsPlaceAndWritesTheImage) {
  NEED_RECORDINGS();
  TempDir dir;
  const std::string out = dir.file("hello.cas");
  const CasRun r =
      run_cas(dir, {"import", wav_file("dragon32_helloworld_real_dropout.wav"), "-o", out});
  EXPECT_EQ(r.code, 1) << r.err;
  const std::vector<std::string> l = lines(r.out);
  ASSERT_EQ(l.size(), 6u) << r.out;
  EXPECT_TRUE(contains(l[0], "2.493 s at 44100 Hz, mono")) << l[0];
  EXPECT_TRUE(contains(l[2], "000 NAME   15   15   15")) << l[2];
  EXPECT_TRUE(contains(l[2], "0.729 s, sample 32161 to 0.861 s")) << l[2];
  EXPECT_TRUE(contains(l[3], "001 DATA   50  170  102 CRC Mismatch")) << l[3];
  EXPECT_TRUE(contains(l[3], "first cycle that fits neither bit at 2.30")) << l[3];
  EXPECT_TRUE(contains(l[4], "002 END     0  255  255")) << l[4];
  EXPECT_EQ(l[5], "wrote " + out + ": 3 blocks, 2 good");

  // What was written is what was reported, read back by the model.
  CasImage image;
  ASSERT_TRUE(image.load(out));
  ASSERT_EQ(image.blocks.size(), 3u);
  EXPECT_EQ(image.blocks[1].stored_checksum, 0xAA);
  EXPECT_EQ(image.blocks[0].leader_count, 129u);
  EXPECT_EQ(image.parse_end.stop, ParseStop::clean_end);
}

TEST(ImportCommand, ExitCodesTellGoodFromDamagedFromUnreadable) {
  NEED_RECORDINGS();
  TempDir dir;
  const ReadBack real = read_sound(wav_file("dragon32_helloworld_real.wav"));
  const int rate = real.info.samplerate;
  std::vector<float> silent(real.samples.size(), 0.0f), noise(real.samples.size());
  uint32_t seed = 1;
  for (float &s : noise) {
    seed = seed * 1664525u + 1013904223u;
    s = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
  }
  ASSERT_TRUE(
      write_sound(dir.file("silent.wav"), silent, rate, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  ASSERT_TRUE(write_sound(dir.file("noise.wav"), noise, rate, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  // A file cut off inside the data block (at 2.2 s), and one cut inside its header.
  const Bytes whole = read_file(wav_file("dragon32_helloworld_real.wav"));
  write_file(dir.file("cut.wav"), Bytes(whole.begin(), whole.begin() + 44 + 2 * 97020));
  write_file(dir.file("header.wav"), Bytes(whole.begin(), whole.begin() + 30));
  write_file(dir.file("image.cas"), {0x55, 0x3C, 0xFF, 0x00, 0xFF});
  // A FLAC file whose header is whole and whose every frame is garbled: no sample decodes.
  ASSERT_TRUE(write_sound(dir.file("garbled.flac"), real.samples, rate, 1,
                          SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
  Bytes garbled = read_file(dir.file("garbled.flac"));
  size_t frames_at = 4; // past "fLaC", then metadata blocks up to the one flagged last
  for (bool last = false; !last && frames_at + 4 <= garbled.size();) {
    last = (garbled[frames_at] & 0x80) != 0;
    frames_at +=
        4 + (garbled[frames_at + 1] << 16 | garbled[frames_at + 2] << 8 | garbled[frames_at + 3]);
  }
  for (size_t i = frames_at; i < garbled.size(); ++i)
    garbled[i] = static_cast<uint8_t>(i * 37 + 11);
  write_file(dir.file("garbled.flac"), garbled);

  struct Case {
    std::string recording;
    int code;
    const char *says; // on standard error, or the last line of standard output for 0 and 1
  } cases[] = {
      {wav_file("dragon32_helloworld_real.wav"), 0, "3 blocks, 3 good"},
      {wav_file("dragon_lineno02_ascii_gaps.wav"), 0, "3 blocks, 3 good"},
      {dir.file("cut.wav"), 1, "1 block, 1 good"},
      {dir.file("silent.wav"), 1, "no sound in the recording; nothing written"},
      {dir.file("noise.wav"), 1, "no tape blocks found in the sound; nothing written"},
      {dir.file("garbled.flac"), 2, "the recording could not be decoded; nothing written"},
      {dir.file("header.wav"), 2, "not a sound file"},
      {dir.file("image.cas"), 2, "not a sound file"},
      {dir.file("missing.wav"), 2, "No such file or directory"},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.recording);
    const std::string out = dir.file("out" + std::to_string(n++) + ".cas");
    const CasRun r = run_cas(dir, {"import", c.recording, "-o", out});
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    const std::vector<std::string> l = lines(r.out);
    if (contains(c.says, " good")) {
      ASSERT_FALSE(l.empty());
      EXPECT_TRUE(contains(l.back(), c.says)) << r.out;
      EXPECT_TRUE(file_exists(out));
    } else {
      EXPECT_TRUE(contains(r.err, "zorvel-cas: " + c.recording + ": ")) << r.err;
      EXPECT_TRUE(contains(r.err, c.says)) << r.err;
      EXPECT_FALSE(file_exists(out));
    }
  }
}

// The stretches of "tape tones with no block read from A s, sample N to B s, sample M" lines.
std::vector<std::pair<double, double>> unread_stretches(const std::string &out) {
  std::vector<std::pair<double, double>> found;
  for (const std::string &l : lines(out)) {
    double from = 0, to = 0;
    if (std::sscanf(l.c_str(), "tape tones with no block read from %lf s, sample %*d to %lf s",
                    &from, &to) == 2)
      found.emplace_back(from, to);
  }
  return found;
}

TEST(ImportCommand, TapeTonesThatGaveNoBlockAreSaidWhereTheyAreAndFailTheImport) {
  NEED_RECORDINGS();
  TempDir dir;
  const ReadBack real = read_sound(wav_file("dragon32_helloworld_real.wav"));
  const int rate = real.info.samplerate;
  // The data block's sync byte (2.099 s) silenced: its leader and bytes give no block.
  std::vector<float> no_sync = real.samples;
  std::fill(no_sync.begin() + static_cast<long>(2.095 * rate),
            no_sync.begin() + static_cast<long>(2.115 * rate), 0.0f);
  ASSERT_TRUE(
      write_sound(dir.file("nosync.wav"), no_sync, rate, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  // 0.3 s of leader after the end block, then silence: a sync that never came.
  std::vector<float> leader = real.samples;
  for (int bit = 0; bit < 480; ++bit) {
    const int length = rate / (bit % 2 ? 1200 : 2400);
    for (int i = 0; i < length; ++i)
      leader.push_back(0.3f * static_cast<float>(std::sin(2 * M_PI * i / length)));
  }
  leader.resize(leader.size() + static_cast<size_t>(rate / 2), 0.0f);
  ASSERT_TRUE(
      write_sound(dir.file("leader.wav"), leader, rate, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  // White noise 4 dB louder than the tape: the data block of the ASCII file (its own leader
  // after a gap) goes unread, and the start of the name block's leader with it; the name and
  // end blocks read well. The real recording at -6 dB keeps only its end block.
  ASSERT_TRUE(degrade("noise-4", wav_file("dragon_lineno02_ascii_gaps.wav"), dir.file("gaps.wav")));
  ASSERT_TRUE(degrade("noise-6", wav_file("dragon32_helloworld_real.wav"), dir.file("hiss.wav")));

  const struct {
    const char *file;
    size_t blocks;
    std::vector<std::pair<double, double>> unread; // seconds, to within 30 ms
    bool suspect;
  } cases[] = {
      {"nosync.wav", 2, {{1.37, 2.43}}, true},
      {"leader.wav", 3, {{2.49, 2.79}}, false},
      {"gaps.wav", 2, {{0.09, 0.81}, {1.53, 3.10}}, true},
      {"hiss.wav", 1, {{0.0, 0.87}, {1.37, 2.43}}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string out = dir.file(std::string(c.file) + ".cas");
    const CasRun r = run_cas(dir, {"import", dir.file(c.file), "-o", out});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    const auto found = unread_stretches(r.out);
    ASSERT_EQ(found.size(), c.unread.size()) << r.out;
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_NEAR(found[i].first, c.unread[i].first, 0.03) << r.out;
      EXPECT_NEAR(found[i].second, c.unread[i].second, 0.03) << r.out;
    }
    EXPECT_TRUE(contains(r.out, "wrote " + out + ": " + std::to_string(c.blocks) + " block"))
        << r.out;
    EXPECT_EQ(contains(r.out, "\nsuspect: file at block 0 (BASIC program) has no data block\n"),
              c.suspect)
        << r.out;
    // What was written says the same to verify when a file lost its data.
    const CasRun v = run_cas(dir, {"verify", out});
    EXPECT_EQ(v.code, c.suspect ? 1 : 0) << v.out;
    if (c.suspect) {
      const CasRun json = run_cas(dir, {"list", "--json", out});
      EXPECT_TRUE(contains(json.out, "\"files_without_data\": [\n        0\n      ],")) << json.out;
      EXPECT_EQ(v.out, out + ": suspect: file at block 0 (BASIC program) has no data block\n");
    }
  }
}

// An end block lasts about 40 ms: noise can hide its tones as well as its bits, and then
// nothing but the missing block tells that it was lost; so for a name block lost in a
// recording that begins late. Such a tape is not called good.
TEST(ImportCommand, AFileThatLostItsNameOrEndBlockIsSaidAndFailsTheImport) {
  TempDir dir;
  Bytes data(60);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i * 13);
  const Bytes first = block(128, 0x00, name_data("FIRST", 0)) + block(128, 0x01, data);
  const Bytes second = block(128, 0x00, name_data("SECOND", 0)) + block(128, 0x01, data);
  const Bytes end = block(2, 0xFF, {});
  const struct {
    const char *what;
    Bytes tape;
    int code;
    const char *says; // the line import adds, or nothing
  } cases[] = {
      {"whole", cat({first, end, second, end, leader(1)}), 0, nullptr},
      {"last_end_lost", cat({first, end, second, leader(1)}), 1, "no end block at the end"},
      {"end_between_files_lost", cat({first, second, end, leader(1)}), 1,
       "no end block for the file at block 0"},
      {"first_name_lost", cat({block(128, 0x01, data), end, second, end, leader(1)}), 1,
       "data block 0 with no name block before it"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string wav = dir.file(std::string(c.what) + ".wav"),
                      out = dir.file(std::string(c.what) + ".cas");
    ASSERT_TRUE(
        write_sound(wav, played(c.tape, 44100), 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const CasRun r = run_cas(dir, {"import", wav, "-o", out});
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_TRUE(unread_stretches(r.out).empty()) << r.out;
    if (c.says)
      EXPECT_TRUE(contains(r.out, std::string("\n") + c.says + "\n")) << r.out;
    else
      EXPECT_FALSE(contains(r.out, "no end block") || contains(r.out, "no name block")) << r.out;
    // verify says the same of what was written.
    EXPECT_EQ(run_cas(dir, {"verify", out}).code, c.code);
  }
}

TEST(ImportCommand, TheRecordingCutShortIsSaidAndItsWholeBlocksKept) {
  NEED_RECORDINGS();
  TempDir dir;
  const Bytes whole = read_file(wav_file("dragon32_helloworld_real.wav"));
  write_file(dir.file("cut.wav"), Bytes(whole.begin(), whole.begin() + 44 + 2 * 97020));
  const CasRun r = run_cas(dir, {"import", dir.file("cut.wav"), "-o", dir.file("cut.cas")});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(contains(r.out, "the recording ends inside block 1 (sync at 2.099 s")) << r.out;
  CasImage image;
  ASSERT_TRUE(image.load(dir.file("cut.cas")));
  ASSERT_EQ(image.blocks.size(), 1u);
  EXPECT_EQ(image.blocks[0].type, 0x00);
}

TEST(ImportCommand, AFileDamagedInsideIsNotTakenForTheWholeTape) {
  NEED_RECORDINGS();
  // libsndfile stops without an error where a FLAC file is damaged; the blocks after that
  // point are lost, so the import must not report success.
  TempDir dir;
  const ReadBack real = read_sound(wav_file("dragon32_helloworld_real.wav"));
  const std::string flac = dir.file("tape.flac");
  ASSERT_TRUE(
      write_sound(flac, real.samples, real.info.samplerate, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
  Bytes bytes = read_file(flac);
  for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 2000; ++i)
    bytes[i] = static_cast<uint8_t>(bytes[i] * 7 + 13);
  write_file(flac, bytes);
  const CasRun r = run_cas(dir, {"import", flac, "-o", dir.file("tape.cas")});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "reading stopped at ")) << r.out;
  EXPECT_TRUE(contains(r.out, " of 2.493 s: the rest of the recording could not be decoded"))
      << r.out;
}

TEST(ImportCommand, AnExistingImageIsKeptWithoutForce) {
  NEED_RECORDINGS();
  TempDir dir;
  const std::string rec = wav_file("dragon32_helloworld_real.wav");
  const std::string out = dir.file("kept.cas");
  write_file(out, {1, 2, 3});
  CasRun r = run_cas(dir, {"import", rec, "-o", out});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(contains(r.err, "already exists (use --force to replace it)")) << r.err;
  EXPECT_EQ(read_file(out), (Bytes{1, 2, 3}));

  r = run_cas(dir, {"import", rec, "-o", out, "--force"});
  EXPECT_EQ(r.code, 0) << r.err;
  CasImage image;
  ASSERT_TRUE(image.load(out));
  EXPECT_EQ(image.blocks.size(), 3u);

  // The recording itself is never the output, even with --force.
  write_file(dir.file("copy.wav"), read_file(rec));
  r = run_cas(dir, {"import", dir.file("copy.wav"), "-o", dir.file("copy.wav"), "--force"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(read_file(dir.file("copy.wav")), read_file(rec));

  // A folder that cannot be written: exit 2, nothing left behind.
  r = run_cas(dir, {"import", rec, "-o", dir.file("no/such/folder/x.cas")});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(contains(r.err, "No such file or directory")) << r.err;
}

TEST(ImportCommand, ChannelOptionChoosesAndIsChecked) {
  NEED_RECORDINGS();
  TempDir dir;
  const std::string rec = wav_file("dragon32_helloworld_real.wav");
  CasRun r = run_cas(dir, {"import", rec, "-o", dir.file("a.cas"), "--channel", "right"});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(contains(r.err, "no right channel")) << r.err;
  r = run_cas(dir, {"import", rec, "-o", dir.file("b.cas"), "--channel", "middle"});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(contains(r.err, "--channel")) << r.err;
  r = run_cas(dir, {"import", rec, "-o", dir.file("c.cas"), "--channel", "left"});
  EXPECT_EQ(r.code, 0) << r.err;
}

TEST(ImportCommand, TwoDamagedTakesImportedAndRepairedMakeAGoodImage) {
  NEED_RECORDINGS();
  // The real machine's recording with a dropout in its data block, and the emulator's
  // recording of the same program: each imported, then repaired into one image.
  TempDir dir;
  const std::string a = dir.file("take1.cas"), b = dir.file("take2.cas");
  EXPECT_EQ(
      run_cas(dir, {"import", wav_file("dragon32_helloworld_real_dropout.wav"), "-o", a}).code, 1);
  EXPECT_EQ(run_cas(dir, {"import", wav_file("dragon_helloworld_xroar_8bit.wav"), "-o", b}).code,
            0);
  const CasRun r = run_cas(dir, {"repair", a, b, "-o", dir.file("tape.cas")});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "001 DATA  from 2; bad in 1")) << r.out;
  CasImage tape, clean;
  ASSERT_TRUE(tape.load(dir.file("tape.cas")));
  ASSERT_TRUE(clean.load(b));
  ASSERT_EQ(tape.blocks.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(cas_block_good(tape.blocks[i])) << i;
    EXPECT_EQ(tape.blocks[i].data, clean.blocks[i].data) << i;
  }

  // The recordings themselves, or a recording beside an image, repair the same way.
  const std::vector<std::vector<std::string>> mixes = {
      {wav_file("dragon32_helloworld_real_dropout.wav"),
       wav_file("dragon_helloworld_xroar_8bit.wav")},
      {wav_file("dragon32_helloworld_real_dropout.wav"), b}};
  for (const std::vector<std::string> &takes : mixes) {
    const std::string out = dir.file("mixed.cas");
    std::vector<std::string> args = {"repair"};
    args.insert(args.end(), takes.begin(), takes.end());
    args.insert(args.end(), {"-o", out, "--force"});
    const CasRun m = run_cas(dir, args);
    EXPECT_EQ(m.code, 0) << m.out << m.err;
    EXPECT_TRUE(contains(m.out, "001 DATA  from 2; bad in 1")) << m.out;
    CasImage mixed;
    ASSERT_TRUE(mixed.load(out));
    ASSERT_EQ(mixed.blocks.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
      EXPECT_EQ(mixed.blocks[i].data, clean.blocks[i].data) << i;
  }
}

} // namespace
