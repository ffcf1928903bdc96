// Reading through noise and slips: a block is taken as the tape's only when its reading proves
// it, and noisy takes of real images give back at least what they gave when measured.
#include <gtest/gtest.h>

#include "bit_reader.h"
#include "noisy_take.h"

namespace {

// Bits played one sine cycle each at the plain player's lengths, a quarter second of silence
// before and after.
std::vector<float> played_bits(const std::vector<int> &bits, int rate) {
  std::vector<float> out(static_cast<size_t>(rate / 4), 0.0f);
  for (int bit : bits) {
    const int length = bit ? rate / 2400 : rate / 1200;
    for (int i = 0; i < length; ++i)
      out.push_back(static_cast<float>(0.5 * std::sin(2 * M_PI * i / length)));
  }
  out.resize(out.size() + static_cast<size_t>(rate / 4), 0.0f);
  return out;
}

void add_bits(std::vector<int> &bits, const Bytes &bytes) {
  for (uint8_t byte : bytes)
    for (int k = 0; k < 8; ++k)
      bits.push_back((byte >> k) & 1);
}

// type, length, data and checksum.
Bytes block_bytes(uint8_t type, const Bytes &data) {
  Bytes b(2 + data.size());
  b[0] = type, b[1] = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), b.begin() + 2);
  b.push_back(cas_checksum(type, static_cast<uint8_t>(data.size()), data.data()));
  return b;
}

TEST(NeverInvented, ABlockReadThroughAOneBitSlipWithAMatchingChecksumIsNotTaken) {
  // A data block on tape, and a stray 1 cycle inside it (a click): read through it, every bit
  // after is one late. Read one bit late, a byte's sum doubles and takes the top bit of the
  // byte before: over text (no top bits) the checksum read late matches whenever the last
  // top bit does, and a byte before the slip sets the rest. Only the byte after the checksum (0x55
  // on tape, 0xAA or 0xAB read one bit late) tells the slip.
  const size_t slip_at = (2 + 13) * 8 + 3; // bit 3 of data byte 13
  Bytes data(100);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>((i * 37 + 11) & 0x7F);
  Bytes slipped_block;
  std::vector<int> tape_bits;
  for (int v = 0; v < 256 && slipped_block.empty(); ++v) {
    data[5] = static_cast<uint8_t>(v);
    std::vector<int> bits;
    add_bits(bits, block_bytes(0x01, data));
    add_bits(bits, {0x55, 0x55});
    bits.insert(bits.begin() + static_cast<std::ptrdiff_t>(slip_at), 1);
    Bytes read(bits.size() / 8);
    for (size_t i = 0; i < read.size() * 8; ++i)
      read[i / 8] |= static_cast<uint8_t>(bits[i] << (i % 8));
    read.resize(3 + data.size());
    if (cas_checksum(read[0], read[1], read.data() + 2) == read.back())
      slipped_block = read, tape_bits = bits;
  }
  ASSERT_FALSE(slipped_block.empty());

  const Bytes tape_block = block_bytes(0x01, data);
  TempDir dir;
  for (bool slip : {false, true}) {
    SCOPED_TRACE(slip ? "with the stray cycle" : "clean");
    std::vector<int> bits;
    add_bits(bits, Bytes(128, 0x55));
    add_bits(bits, {0x3C});
    if (slip) {
      bits.insert(bits.end(), tape_bits.begin(), tape_bits.end());
    } else {
      add_bits(bits, tape_block);
      add_bits(bits, {0x55, 0x55});
    }
    add_bits(bits, {0x3C});
    add_bits(bits, block_bytes(0xFF, {}));
    add_bits(bits, {0x55});
    const std::string wav = dir.file("slip.wav");
    ASSERT_TRUE(
        write_sound(wav, played_bits(bits, 22050), 22050, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    TapeImport r;
    std::string reason;
    ASSERT_TRUE(import_recording(wav, ChannelChoice::automatic, r, reason)) << reason;
    bool tape_read = false;
    for (const CasBlock &b : r.image.blocks) {
      if (!cas_block_good(b) || b.type != 0x01) continue;
      const Bytes got = block_bytes(b.type, Bytes(b.data.begin(), b.data.begin() + b.length));
      EXPECT_FALSE(got == slipped_block) << "the slipped reading was taken as the tape's";
      tape_read = tape_read || got == tape_block;
    }
    EXPECT_EQ(tape_read, !slip);
    // The end block after it reads either way, and the data block's tones are said unread.
    ASSERT_FALSE(r.image.blocks.empty());
    EXPECT_EQ(r.image.blocks.back().type, 0xFF);
    EXPECT_EQ(r.unread.empty(), !slip);
  }
}

// After a data block's 0x55 the machine writes the next block (its 0x55, a pause that may throw
// a reading of that byte off, its 0x3C), or stops the motor; after a name or end block anything
// may follow.
TEST(NeverInvented, WhatSoundsAfterADataBlockIsWhatTheMachineWritesThere) {
  const struct {
    uint8_t type;
    const char *after; // the bits heard after the checksum, as read (lowest first)
    double clearness;  // the margins of those after its 0x55, the block's being 1
    bool taken;
  } cases[] = {
      {cas_data_block,
       "10101010"
       "10101010"
       "00111100"
       "10000000",
       1.0, true},
      {cas_data_block,
       "10101010"
       "10111010"
       "00111100"
       "10000000",
       1.0, true}, // a bit misheard
      // The pause before the sync heard as bits, the sync one bit late.
      {cas_data_block,
       "10101010"
       "11110101"
       "00011110"
       "01000000",
       1.0, true},
      // A block written without the 0x55 after it.
      {cas_data_block,
       "10101010"
       "00111100"
       "10000000"
       "01010101",
       1.0, true},
      // As found: 0x34 and 0x12 after a data block read out of step, and no sync.
      {cas_data_block,
       "10101010"
       "00101100"
       "01001000"
       "11010010",
       1.0, false},
      {cas_data_block,
       "10101010"
       "00101100"
       "01001000"
       "11010010",
       0.3, true}, // noise, no tones
      {cas_name_block,
       "10101010"
       "00101100"
       "01001000"
       "11010010",
       1.0, true},
      {cas_end_block,
       "10101010"
       "00101100"
       "01001000"
       "11010010",
       1.0, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " then " + c.after);
    const Bytes bytes =
        c.type == cas_end_block ? block_bytes(c.type, {}) : block_bytes(c.type, {1, 2, 3});
    std::vector<uint8_t> after;
    for (const char *b = c.after; *b; ++b)
      after.push_back(*b == '1' ? 1 : 0);
    std::vector<double> after_margins(8, 1.0);
    after_margins.resize(after.size(), c.clearness);
    EXPECT_EQ(
        ends_as_written(bytes, std::vector<double>(8 * bytes.size(), 1.0), after, after_margins),
        c.taken);
  }
}

// Takes found by noise_takes whose second reading once took a block the tape does not hold. None
// is read whole, but nothing in any of them is invented.
TEST(NeverInvented, TakesThatOnceGaveABlockNotOnTheTapeGiveNone) {
  const struct {
    const char *why;
    const char *image;
    Player player;
    double snr;
    uint32_t seed;
    int written_rate; // 22,050 Hz played 1.2 % slow, at speed or fast
    size_t read;      // blocks of the tape read, at least
  } cases[] = {
      // A name block: bit 0 of one byte turned from 1 to 0 and of another from 0 to 1, both with
      // a clear margin. The checksum, a sum, cannot tell; the odds of two such errors can.
      {"two errors that cancel", "mazedata_coco.cas", Player::plain, 0.0, 4000, 22050 - 259, 1},
      // A data block heard through two 0 cycles read as two 1s each, 350 bits apart: the bytes
      // after them two bits late, the checksum matching. The tape's own bytes, the same cycles
      // read the other way at those two weak bits, were nearly as likely.
      {"two slips that keep the timing", "grandprix_coco.cas", Player::plain, 1.5, 13002,
       22050 + 259, 3},
      // A data block's sync and type read right, its length byte out of step and read as 0, its
      // checksum then matching: a data block of no bytes, followed by the rest of the tape's
      // block where the machine writes 0x55 or the next block.
      {"a length read out of step", "snakey.cas", Player::ours, 1.5, 49, 22050, 5},
  };
  TempDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.why);
    const TakeCount t = noisy_take(std::string(ZORVEL_CORPUS) + "/" + c.image, c.player, 22050,
                                   c.snr, c.seed, dir.file("take.wav"), c.written_rate);
    ASSERT_TRUE(t.imported);
    EXPECT_EQ(t.invented, 0u);
    EXPECT_GE(t.read, c.read);
  }
}

// Two slips that keep the timing: a 0 cycle heard as two 1 cycles, twice. The bytes between come
// out one bit late and those after two bits late, the checksum matches one time in 256, and the
// 0x55 after it read two bits late is still 0x55; no margin of the bits between tells it either,
// for their cycles are heard right. Only the odds that the same cycles read the other way at
// those two places (the tape's own bytes, a good block too) can. Where the reading was weak at
// both places, the block is not taken; where it was clear there, it is.
TEST(NeverInvented, AReadingThatTheTapesBytesWouldBeNearlyAsLikelyAsIsNotTaken) {
  Bytes data(100);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>((i * 37 + 11) & 0x7F);
  // The first 0 bits from data bytes 20 and 60 on whose 1s heard there weigh less than 128: a
  // pair of errors in top bits is weighed already.
  const auto zero_from = [](const std::vector<int> &bits, size_t from) {
    while (bits[from] != 0 || from % 8 >= 6)
      ++from;
    return from;
  };
  std::vector<int> read; // the tape's bits with both 0s heard as two 1s, and what follows
  size_t first = 0, second = 0;
  Bytes read_block;
  for (int v = 0; v < 256 && read_block.empty(); ++v) {
    data[5] = static_cast<uint8_t>(v);
    std::vector<int> bits;
    add_bits(bits, block_bytes(0x01, data));
    add_bits(bits, {0x55, 0x55, 0x55});
    first = zero_from(bits, (2 + 20) * 8);
    second = zero_from(bits, (2 + 60) * 8) + 1; // once the first is two
    read = bits;
    read[first] = 1;
    read.insert(read.begin() + static_cast<std::ptrdiff_t>(first), 1);
    read[second] = 1;
    read.insert(read.begin() + static_cast<std::ptrdiff_t>(second), 1);
    Bytes bytes(3 + data.size());
    for (size_t i = 0; i < bytes.size() * 8; ++i)
      bytes[i / 8] |= static_cast<uint8_t>(read[i] << (i % 8));
    if (cas_checksum(bytes[0], bytes[1], bytes.data() + 2) == bytes.back()) read_block = bytes;
  }
  ASSERT_FALSE(read_block.empty());
  ASSERT_NE(read_block, block_bytes(0x01, data));
  const std::vector<uint8_t> after(
      read.begin() + static_cast<std::ptrdiff_t>(8 * read_block.size()),
      read.begin() + static_cast<std::ptrdiff_t>(8 * read_block.size() + 16));

  for (const double there : {0.05, 0.7}) {
    SCOPED_TRACE("margin at the two places " + std::to_string(there));
    // Bits heard about as clearly as at a few dB, and the two places as given.
    std::vector<double> margins;
    for (size_t i = 0; i < 8 * read_block.size(); ++i)
      margins.push_back(i % 2 ? 1.3 : 0.7);
    margins[first] = margins[second] = there;
    std::vector<uint8_t> bits;
    for (size_t i = 0; i < 8 * read_block.size(); ++i)
      bits.push_back(static_cast<uint8_t>(read[i]));
    bits.insert(bits.end(), after.begin(), after.end());
    const double weakest = *std::min_element(margins.begin(), margins.end());
    const bool weak = there < 0.5;
    EXPECT_EQ(surely_read(read_block, margins, weakest, after, std::vector<double>(16, 1.0)),
              !weak);
    // Weak at both places, the tape's bytes are the other reading, at odds of about a tenth.
    std::vector<double> chances(margins.size(), 0.0);
    chances[first] = chances[second] = weak ? 0.25 : 1e-9;
    const double odds = other_readings_odds(bits, 8 * read_block.size(), chances);
    if (weak)
      EXPECT_NEAR(odds, 1.0 / 9, 0.02);
    else
      EXPECT_EQ(odds, 0.0);
  }
}

} // namespace

namespace {

// A take found by noise_takes: snakey at 6 dB, played 1.2 % slow. Its first data block follows
// a leader of 128 bytes that noise broke where the reading counted it; followed back through the
// samples at the speed the reader took, a little off the tape's, the leader's pairs slid out of
// step ten bytes back, and the rest of the leader was said as tape tones with no block.
TEST(NoisyTakes, ALongLeaderIsFollowedBackWholeThroughNoise) {
  TempDir dir;
  const std::string wav = dir.file("take.wav");
  const TakeCount c = noisy_take(std::string(ZORVEL_CORPUS) + "/snakey.cas", Player::plain, 22050,
                                 6.0, 4000, wav, 22050 - 22050 / 85);
  ASSERT_TRUE(c.imported);
  EXPECT_EQ(c.read, c.blocks);
  TapeImport r;
  std::string reason;
  ASSERT_TRUE(import_recording(wav, ChannelChoice::automatic, r, reason)) << reason;
  ASSERT_GE(r.tape.places.size(), 2u);
  EXPECT_GE(r.tape.places[1].leader_bytes, 120u);
  EXPECT_TRUE(r.unread.empty()) << r.unread.size() << " stretches, the first from "
                                << (r.unread.empty() ? 0 : r.unread[0].start / r.sample_rate);
}

TEST(NoisyTakes, RealImagesReadFromOneTakeAtLeastAsMeasured) {
  // White noise over the whole band, its power measured over the tones; the floors are what the
  // readings gave when measured (noise_takes), less a margin for seeds. At 16 kHz a 2400 Hz cycle
  // is under seven samples, and the plain player's are six (2,667 Hz); at 48 kHz the same SNR
  // leaves each bit more against the noise.
  const struct {
    const char *image;
    Player player;
    int rate;
    double snr;
    double floor; // the share of the tape's blocks read good, over the seeds
  } cases[] = {
      {"mazedata_coco.cas", Player::ours, 22050, 9, 1.0},
      {"mazedata_coco.cas", Player::ours, 22050, 6, 1.0},
      {"mazedata_coco.cas", Player::plain, 22050, 6, 1.0},
      {"mazedata_coco.cas", Player::ours, 22050, 3, 0.9},
      {"grandprix_coco.cas", Player::ours, 22050, 9, 1.0},
      {"grandprix_coco.cas", Player::plain, 22050, 9, 1.0},
      {"grandprix_coco.cas", Player::ours, 22050, 6, 1.0},
      {"grandprix_coco.cas", Player::plain, 22050, 6, 1.0},
      {"grandprix_coco.cas", Player::plain, 22050, 3, 0.8},
      {"grandprix_coco.cas", Player::ours, 16000, 9, 1.0},
      {"grandprix_coco.cas", Player::plain, 16000, 9, 1.0},
      {"mazedata_coco.cas", Player::plain, 16000, 6, 1.0},
      {"grandprix_coco.cas", Player::ours, 48000, 3, 1.0},
      {"grandprix_coco.cas", Player::plain, 48000, 3, 1.0},
  };
  TempDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.image) + (c.player == Player::ours ? " export " : " plain ") +
                 std::to_string(c.rate) + " Hz " + std::to_string(c.snr) + " dB");
    TakeCount sum;
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      const TakeCount t = noisy_take(std::string(ZORVEL_CORPUS) + "/" + c.image, c.player, c.rate,
                                     c.snr, seed, dir.file("take.wav"));
      ASSERT_TRUE(t.imported);
      sum.blocks += t.blocks, sum.read += t.read, sum.invented += t.invented;
    }
    EXPECT_EQ(sum.invented, 0u);
    EXPECT_GE(static_cast<double>(sum.read), c.floor * static_cast<double>(sum.blocks))
        << sum.read << " of " << sum.blocks;
  }
}

TEST(DulledTakes, EveryBlockOfATapeWhoseHighsAreDulledIsRead) {
  // A worn or tilted head takes the highs down: here a two-pole low-pass at 1.5 kHz (2400 Hz
  // down 9 dB). The usual filter smooths the 1s' narrowed lobes away; the machine reads such a
  // tape whole, and so must import. Before the dulled reading, 121 of these 248 blocks came back.
  TempDir dir;
  size_t blocks = 0;
  for (const char *image :
       {"blitz_coco.cas", "snakey.cas", "grandprix_coco.cas", "jaws.cas", "mazedata_coco.cas"})
    for (Player player : {Player::ours, Player::plain})
      for (int rate : {22050, 44100}) {
        SCOPED_TRACE(std::string(image) + (player == Player::ours ? " export " : " plain ") +
                     std::to_string(rate) + " Hz");
        const std::string cas = std::string(ZORVEL_CORPUS) + "/" + image;
        const std::string clean = dir.file("clean.wav"), dull = dir.file("dull.wav");
        ASSERT_TRUE(write_sound(clean, tape_sound(cas, player, rate), rate, 1,
                                SF_FORMAT_WAV | SF_FORMAT_FLOAT));
        ASSERT_TRUE(degrade("dull", clean, dull));
        TapeImport r;
        std::string reason;
        ASSERT_TRUE(import_recording(dull, ChannelChoice::automatic, r, reason)) << reason;
        const TakeCount c = count_blocks(cas, r.image);
        EXPECT_EQ(c.read, c.blocks);
        EXPECT_EQ(c.invented, 0u);
        blocks += c.blocks;
      }
  EXPECT_EQ(blocks, 248u);
}

TEST(NoisyTakes, ProgressRunsThroughTheSecondReadingAndItsStopIsHeard) {
  // A noisy take that the second reading works on: progress must go on past the frames read,
  // never back, to the end of the work; a stop asked for then ends the decoding.
  TempDir dir;
  const std::string wav = dir.file("take.wav");
  ASSERT_TRUE(write_sound(wav,
                          with_noise(tape_sound(std::string(ZORVEL_CORPUS) + "/grandprix_coco.cas",
                                                Player::ours, 22050),
                                     3, 1),
                          22050, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  std::vector<std::pair<int64_t, int64_t>> heard;
  TapeImport r;
  std::string reason;
  ASSERT_TRUE(
      import_recording(wav, ChannelChoice::automatic, r, reason, [&](int64_t done, int64_t total) {
        heard.push_back({done, total});
        return true;
      }));
  ASSERT_FALSE(heard.empty());
  const int64_t total = heard.back().second;
  EXPECT_GT(total, r.frames);
  bool second = false;
  for (size_t i = 0; i < heard.size(); ++i) {
    EXPECT_EQ(heard[i].second, total);
    EXPECT_LE(heard[i].first, total);
    if (i > 0) {
      EXPECT_GE(heard[i].first, heard[i - 1].first);
    }
    second = second || heard[i].first > r.frames;
  }
  EXPECT_TRUE(second) << "nothing heard from the second reading";

  const int64_t said = r.frames_said;
  ASSERT_GT(said, 0);
  size_t calls = 0;
  EXPECT_FALSE(
      import_recording(wav, ChannelChoice::automatic, r, reason, [&](int64_t done, int64_t) {
        ++calls;
        return done <= said;
      }));
  EXPECT_STREQ(reason.c_str(), import_stopped);
  EXPECT_LT(calls, heard.size());

  // Stopped at once, while the tones are still being watched on the other core.
  calls = 0;
  EXPECT_FALSE(import_recording(wav, ChannelChoice::automatic, r, reason, [&](int64_t, int64_t) {
    ++calls;
    return false;
  }));
  EXPECT_STREQ(reason.c_str(), import_stopped);
  EXPECT_EQ(calls, 1u);
}

} // namespace
