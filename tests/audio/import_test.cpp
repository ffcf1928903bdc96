// Decoding tape recordings: the real ones, the same tapes damaged in the ways tapes are, and
// recordings of the real images made by an encoder independent of ours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "audio_support.h"
#include "cas_block.h"
#include "tape_fixtures.h"
#include "tape_import.h"

namespace {

// "" when both hold the same blocks (type, length, data, stored checksum), else the first
// difference.
std::string block_difference(const std::vector<CasBlock> &want, const std::vector<CasBlock> &got) {
  if (want.size() != got.size())
    return std::to_string(got.size()) + " blocks instead of " + std::to_string(want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const CasBlock &a = want[i], &b = got[i];
    if (a.type != b.type || a.length != b.length || a.stored_checksum != b.stored_checksum ||
        std::memcmp(a.data.data(), b.data.data(), a.length) != 0)
      return "block " + std::to_string(i) + " differs";
  }
  return "";
}

TapeImport import(const std::string &path, ChannelChoice choice = ChannelChoice::automatic) {
  TapeImport r;
  std::string reason;
  EXPECT_TRUE(import_recording(path, choice, r, reason)) << path << ": " << reason;
  return r;
}

// n data bytes 0, step, 2 * step, ... (modulo 256).
Bytes stepped_bytes(size_t n, size_t step) {
  Bytes data(n);
  for (size_t i = 0; i < n; ++i)
    data[i] = static_cast<uint8_t>(i * step);
  return data;
}

double seconds(double samples, const TapeImport &r) {
  return samples / r.sample_rate;
}

struct RealRecording {
  const char *file;
  const char *name;     // of the name block
  uint8_t checksums[3]; // stored, as the other decoders found them
  double syncs[3];      // where each sync byte starts, seconds
};

// What the recordings hold, as measured independently of this program.
const RealRecording real_recordings[] = {
    {"dragon32_helloworld_real.wav", "        ", {0x0F, 0x57, 0xFF}, {0.729, 2.099, 2.453}},
    {"dragon_lineno01_tokenised.wav", "LINENO01", {0x35, 0x35, 0xFF}, {0.814, 2.177, 2.832}},
    {"dragon_lineno02_ascii_gaps.wav", "LINENO02", {0x30, 0x46, 0xFF}, {0.824, 2.261, 4.329}},
    {"dragon_helloworld_xroar_8bit.wav", "        ", {0x0F, 0x57, 0xFF}, {1.444, 3.024, 3.376}},
};

TEST(ImportReal, EveryRecordingGivesItsThreeBlocksWhereTheyLie) {
  NEED_RECORDINGS();
  for (const RealRecording &rec : real_recordings) {
    SCOPED_TRACE(rec.file);
    const TapeImport r = import(wav_file(rec.file));
    ASSERT_EQ(r.image.blocks.size(), 3u);
    EXPECT_FALSE(r.tape.ends_inside_block);
    const uint8_t types[] = {0x00, 0x01, 0xFF};
    for (size_t i = 0; i < 3; ++i) {
      const CasBlock &b = r.image.blocks[i];
      EXPECT_EQ(b.type, types[i]) << i;
      EXPECT_TRUE(cas_block_good(b)) << i;
      EXPECT_EQ(b.stored_checksum, rec.checksums[i]) << i;
      EXPECT_NEAR(seconds(r.tape.places[i].sync_start, r), rec.syncs[i], 0.005) << i;
      EXPECT_LT(r.tape.places[i].sync_start, r.tape.places[i].end);
      EXPECT_EQ(r.tape.places[i].fault, -1) << i;
    }
    EXPECT_STREQ(r.image.blocks[0].name, rec.name);
  }
}

TEST(ImportReal, TheMachineAndTheEmulatorRecordedTheSameProgram) {
  NEED_RECORDINGS();
  // Two recordings of one program by different hands: a real Dragon 32 at 44.1 kHz and an
  // emulator at 22.05 kHz in 8 bits. Their blocks must agree byte for byte.
  const TapeImport machine = import(wav_file("dragon32_helloworld_real.wav"));
  const TapeImport emulator = import(wav_file("dragon_helloworld_xroar_8bit.wav"));
  EXPECT_EQ(block_difference(machine.image.blocks, emulator.image.blocks), "");
}

TEST(ImportReal, ADropoutCostsOneBlockAndIsPlacedWhereTheSoundDrops) {
  NEED_RECORDINGS();
  const TapeImport clean = import(wav_file("dragon32_helloworld_real.wav"));
  const TapeImport r = import(wav_file("dragon32_helloworld_real_dropout.wav"));
  ASSERT_EQ(r.image.blocks.size(), 3u);
  const CasBlock &data = r.image.blocks[1];
  EXPECT_EQ(data.type, 0x01);
  EXPECT_EQ(data.length, 50);
  EXPECT_FALSE(cas_block_good(data));
  EXPECT_EQ(data.stored_checksum, 0xAA);
  EXPECT_EQ(data.computed_checksum, 0x66);
  // The sound is silent from 2.300 s to 2.303 s.
  ASSERT_GE(r.tape.places[1].fault, 0);
  EXPECT_NEAR(seconds(r.tape.places[1].fault, r), 2.300, 0.005);
  // The bytes before the dropout are right; the end block after it is found and whole.
  EXPECT_EQ(std::memcmp(data.data.data(), clean.image.blocks[1].data.data(), 20), 0);
  EXPECT_EQ(block_difference({clean.image.blocks[0]}, {r.image.blocks[0]}), "");
  EXPECT_EQ(block_difference({clean.image.blocks[2]}, {r.image.blocks[2]}), "");
}

// The damage every decoder must survive: see degrade.sh.
const char *const damage[] = {"inverted", "fast", "slow",    "quiet",
                              "dc",       "dull", "noise18", "noise14"};

TEST(ImportDamaged, TheRealRecordingSurvivesEveryDamage) {
  NEED_RECORDINGS();
  TempDir dir;
  const std::string source = wav_file("dragon32_helloworld_real.wav");
  const TapeImport clean = import(source);
  ASSERT_EQ(clean.image.blocks.size(), 3u);
  for (const char *variant : damage) {
    SCOPED_TRACE(variant);
    const std::string damaged = dir.file(std::string(variant) + ".wav");
    ASSERT_TRUE(degrade(variant, source, damaged));
    const TapeImport r = import(damaged);
    EXPECT_EQ(block_difference(clean.image.blocks, r.image.blocks), "");
  }
}

TEST(ImportWeak, QuietEightBitRecordingsReadAsWellAsLoudOnesOrSayWhatTheyLost) {
  NEED_RECORDINGS();
  // The real recordings turned down and stored in 8 bits with the dither sox adds, as a quiet
  // recording saved in 8 bits is: at -30 dB the tape's peak is 4 steps of the converter, at
  // -48 dB half a step. Down to -42 dB every block must read as from the original. At -48 dB
  // the tape is below the dither and a bit in some fifty reads wrong whatever the reader does:
  // two wrong bits that cancel in the checksum are then too likely to take a block on its
  // checksum, so only a block read with little doubt comes through. Every good block must be
  // one of the recording's own, and whatever is lost must not pass for a whole tape.
  TempDir dir;
  const struct {
    const char *file;
    int level;
    size_t good; // blocks that must read good; 3 is the whole tape and nothing unread
  } cases[] = {
      {"dragon32_helloworld_real.wav", -30, 3},     {"dragon32_helloworld_real.wav", -36, 3},
      {"dragon32_helloworld_real.wav", -42, 3},     {"dragon32_helloworld_real.wav", -48, 1},
      {"dragon_lineno01_tokenised.wav", -30, 3},    {"dragon_lineno01_tokenised.wav", -36, 3},
      {"dragon_lineno01_tokenised.wav", -42, 3},    {"dragon_lineno01_tokenised.wav", -48, 0},
      {"dragon_lineno02_ascii_gaps.wav", -30, 3},   {"dragon_lineno02_ascii_gaps.wav", -36, 3},
      {"dragon_lineno02_ascii_gaps.wav", -42, 3},   {"dragon_lineno02_ascii_gaps.wav", -48, 1},
      {"dragon_helloworld_xroar_8bit.wav", -30, 3}, {"dragon_helloworld_xroar_8bit.wav", -36, 3},
      {"dragon_helloworld_xroar_8bit.wav", -42, 3}, {"dragon_helloworld_xroar_8bit.wav", -48, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.level) + " dB");
    const TapeImport clean = import(wav_file(c.file));
    const std::string weak = dir.file("weak.wav");
    ASSERT_EQ(run_program({"sox", "-V1", "-R", wav_file(c.file), "-b", "8", weak, "gain", "-n",
                           std::to_string(c.level)}),
              0);
    const TapeImport r = import(weak);
    size_t good = 0;
    bool bad = false;
    for (const CasBlock &b : r.image.blocks) {
      if (!cas_block_good(b)) {
        bad = true;
        continue;
      }
      ++good;
      bool own = false;
      for (const CasBlock &want : clean.image.blocks)
        own = own || block_difference({want}, {b}).empty();
      EXPECT_TRUE(own) << "a good block of type " << int{b.type} << " that the tape does not hold";
    }
    EXPECT_GE(good, c.good);
    const std::string lost = block_difference(clean.image.blocks, r.image.blocks);
    if (c.good == clean.image.blocks.size()) {
      EXPECT_EQ(lost, "");
      EXPECT_TRUE(r.unread.empty());
      continue;
    }
    if (lost.empty()) continue;
    EXPECT_TRUE(bad || !r.unread.empty() || r.image.blocks.empty()) << lost;
  }
}

TEST(ImportWeak, NoiseInTheTapesBandGivesNoBlockAndIsSaid) {
  // Noise the tone check takes for tape tones from end to end, so that all of it is read a
  // second time, bit by bit: nothing in it may come out as a block.
  TempDir dir;
  const struct {
    const char *rate, *bits;
    std::vector<std::string> shape;
  } cases[] = {
      {"22050", "16", {"pinknoise", "band", "1600", "1000", "gain", "-10"}},
      {"44100", "8", {"pinknoise", "gain", "-3"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.shape[0] + " at " + c.rate + " Hz");
    const std::string noise = dir.file("noise.wav");
    std::vector<std::string> args = {"sox", "-V1",  "-R",  "-n",    "-r", c.rate,
                                     "-b",  c.bits, noise, "synth", "20"};
    args.insert(args.end(), c.shape.begin(), c.shape.end());
    ASSERT_EQ(run_program(args), 0);
    const TapeImport r = import(noise);
    EXPECT_TRUE(r.image.blocks.empty()) << r.image.blocks.size() << " blocks";
    EXPECT_FALSE(r.unread.empty());
  }
}

TEST(ImportUnread, ALostBlockRightBeforeAnotherBlocksLeaderIsSaid) {
  // A block whose sync byte is damaged, its own leader before it, and with no pause after it
  // the long leader of a block that reads well (an encoder that writes no pauses does this).
  // The damaged block's tones run straight into the good block's leader: they must not be
  // taken for more of that leader.
  TempDir dir;
  Bytes lost = block(0x00, name_data("LOST", 0));
  lost[0] = 0x3D;
  const Bytes tape = cat({leader(128), lost, leader(128), block(0x00, name_data("KEPT", 0)),
                          leader(2), block(0xFF, {}), leader(1)});
  const std::string path = dir.file("lost.wav");
  ASSERT_TRUE(write_sound(path, played(tape, 44100), 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  const TapeImport r = import(path);
  ASSERT_EQ(r.image.blocks.size(), 2u);
  EXPECT_STREQ(r.image.blocks[0].name, "KEPT    ");
  // The lost block's bytes lie between the end of its leader and the start of the next one.
  const auto seconds_of = [](const Bytes &b) { return played(b, 44100).size() / 44100.0 - 0.5; };
  const double rate = r.sample_rate, lost_from = 0.25 + seconds_of(leader(128)),
               lost_to = lost_from + seconds_of(lost);
  ASSERT_FALSE(r.unread.empty());
  bool said = false;
  for (const SoundStretch &s : r.unread)
    said = said || (s.start / rate <= lost_from + 0.03 && s.end / rate >= lost_to - 0.03);
  EXPECT_TRUE(said) << r.unread.size() << " stretches, the first from " << r.unread[0].start / rate
                    << " s to " << r.unread[0].end / rate << " s";
}

TEST(ImportUnread, ALostEndBlockRightAfterADataBlockIsSaid) {
  // The end block follows the data block at once and lasts only about 40 ms; with its sync
  // damaged, its tones just run on past the data block's end. They must not pass for the data
  // block's own tail.
  TempDir dir;
  const Bytes data = stepped_bytes(40, 7);
  Bytes end = block(0xFF, {});
  end[0] = 0x3D;
  const Bytes tape = cat({leader(128), block(0x01, data), leader(2), end, leader(1)});
  const std::string path = dir.file("lost_end.wav");
  ASSERT_TRUE(write_sound(path, played(tape, 44100), 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  const TapeImport r = import(path);
  ASSERT_EQ(r.image.blocks.size(), 1u);
  EXPECT_TRUE(cas_block_good(r.image.blocks[0]));
  ASSERT_FALSE(r.unread.empty());
  EXPECT_NEAR(r.unread[0].start, r.tape.places[0].end, 0.05 * r.sample_rate);
  // The tones going on past the data block's tail are looked at a second time.
  EXPECT_GT(r.frames_again, 0);
}

TEST(ImportUnread, FilesWithoutEndBlocksAreNotReadAgainWhereNothingWasLost) {
  // Two files of a name block and a data block each and no end block anywhere: each data block
  // followed by silence, or the first at once by the next file's leader. The first reading lost
  // nothing, so nothing is read a second time.
  TempDir dir;
  const Bytes data = stepped_bytes(200, 13);
  const auto with_leader = [](const Bytes &b) { return cat({leader(128), b, leader(1)}); };
  const Bytes one = with_leader(block(0x00, name_data("ONE", 0))),
              two = with_leader(block(0x00, name_data("TWO", 0))),
              body = with_leader(block(0x01, data));
  // Each part played with silence before and after it.
  const std::vector<Bytes> tapes[] = {{one, body, two, body}, {one, cat({body, two}), body}};
  for (const std::vector<Bytes> &parts : tapes) {
    SCOPED_TRACE(parts.size() == 4 ? "silence after every block" : "a leader after a data block");
    std::vector<float> sound;
    for (const Bytes &part : parts) {
      const std::vector<float> heard = played(part, 44100);
      sound.insert(sound.end(), heard.begin(), heard.end());
    }
    const std::string path = dir.file("no_end_blocks.wav");
    ASSERT_TRUE(write_sound(path, sound, 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const TapeImport r = import(path);
    ASSERT_EQ(r.image.blocks.size(), 4u);
    for (const CasBlock &b : r.image.blocks)
      EXPECT_TRUE(cas_block_good(b));
    EXPECT_TRUE(r.unread.empty());
    EXPECT_EQ(r.frames_again, 0);
  }
}

TEST(ImportWeak, AnEndBlockFarQuieterThanTheDataBlockBeforeItIsReadAgain) {
  // The sound drops by 26 dB right after the data block, over a little hiss: the crossings,
  // still set for the loud block, miss the end block written at once after it, and its
  // 40 ms of tones are too few to be said as unread. A data block with no block after it
  // has the one right after it looked for in the samples.
  TempDir dir;
  const Bytes data = stepped_bytes(40, 7);
  const Bytes head = cat({leader(128), block(0x01, data)});
  const Bytes tape = cat({head, leader(2), block(0xFF, {}), leader(1)});
  std::vector<float> sound = played(tape, 44100);
  uint32_t x = 12345;
  for (size_t i = played(head, 44100).size() - 44100 / 4; i < sound.size(); ++i) {
    x = x * 1103515245u + 12345u;
    sound[i] = 0.05f * sound[i] + static_cast<float>(0.004 * ((x >> 8) / 16777216.0 - 0.5));
  }
  const std::string path = dir.file("quiet_end.wav");
  ASSERT_TRUE(write_sound(path, sound, 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  const TapeImport r = import(path);
  ASSERT_EQ(r.image.blocks.size(), 2u);
  EXPECT_TRUE(cas_block_good(r.image.blocks[0]));
  EXPECT_EQ(r.image.blocks[1].type, 0xFF);
  EXPECT_TRUE(cas_block_good(r.image.blocks[1]));
  EXPECT_TRUE(r.unread.empty());
}

// A corpus image played by the plain player into dir; want gets the image's blocks.
std::string played_plainly(const TempDir &dir, const std::string &name, CasImage &want) {
  const std::string image = corpus_dir() + "/" + name + ".cas";
  const std::string played = dir.file(name + ".wav");
  EXPECT_TRUE(plain_recording(image, played));
  EXPECT_TRUE(want.load(image));
  return played;
}

TEST(ImportDamaged, AnIndependentEncodersRecordingSurvivesEveryDamage) {
  NEED_CORPUS();
  TempDir dir;
  CasImage want;
  const std::string played = played_plainly(dir, "snakey", want);
  for (const char *variant : damage) {
    SCOPED_TRACE(variant);
    const std::string damaged = dir.file(std::string(variant) + ".wav");
    ASSERT_TRUE(degrade(variant, played, damaged));
    const TapeImport r = import(damaged);
    EXPECT_EQ(block_difference(want.blocks, r.image.blocks), "");
  }
}

TEST(ImportDamaged, TheSpeedComesFromTheLeaderEvenFarFromNominal) {
  NEED_CORPUS();
  // Thresholds fixed at the nominal speed read neither of these; the leader's rhythm does.
  TempDir dir;
  CasImage want;
  const std::string played = played_plainly(dir, "snakey", want);
  for (const char *speed : {"0.7", "1.4"}) {
    SCOPED_TRACE(speed);
    const std::string off = dir.file(std::string("off") + speed + ".wav");
    ASSERT_EQ(run_program({"sox", "-V1", played, "-b", "16", off, "speed", speed, "rate", "96000"}),
              0);
    EXPECT_EQ(block_difference(want.blocks, import(off).image.blocks), "");
  }
}

TEST(ImportEncoded, EveryRealImagePlayedByAnIndependentEncoderReadsBack) {
  NEED_CORPUS();
  TempDir dir;
  for (const char *name :
       {"blankname_coco", "blitz_coco", "discolights_alldream", "example_coco", "grandprix_coco",
        "hello_minimal", "hello_silence", "jaws", "mazedata_coco", "myfile_coco", "retaddr_silence",
        "snakey", "sndtime_coco"}) {
    SCOPED_TRACE(name);
    const std::string image = corpus_dir() + "/" + name + ".cas";
    const std::string played = dir.file(std::string(name) + ".wav");
    ASSERT_TRUE(plain_recording(image, played));
    const CasImage want = blocks_on_tape(image);
    ASSERT_FALSE(want.blocks.empty());
    const TapeImport r = import(played);
    EXPECT_EQ(block_difference(want.blocks, r.image.blocks), "");
    EXPECT_FALSE(r.tape.ends_inside_block);
    // Bytes after the last block (an emulator's trailer, or zero bytes for silence: verify
    // names them) are played as tones that give no block, and are said to; a tape
    // of blocks alone leaves nothing unread.
    const std::set<std::string> after_last_block = {
        "blitz_coco", "discolights_alldream", "grandprix_coco", "hello_silence",
        "jaws",       "mazedata_coco",        "myfile_coco",    "retaddr_silence"};
    EXPECT_EQ(r.unread.empty(), after_last_block.count(name) == 0);
  }
}

} // namespace
