// Images played as sound, checked by measuring the cycles in the samples, not by how they
// were made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "audio/tape_measure.h"
#include "tape_encode.h"
#include "tape_fixtures.h"
#include "test_support.h"

namespace {

CasImage image_of(const Bytes &bytes) {
  CasImage image;
  image.parse_bytes(bytes.data(), bytes.size());
  return image;
}

std::vector<SoundRun> play(const Bytes &file, int rate) {
  return measure_tape(encode_image(image_of(file), EncodeOptions{rate}), rate);
}

class CycleLengths : public ::testing::TestWithParam<int> {};

TEST_P(CycleLengths, EveryBitIsOneCycleOfTheNominalFrequency) {
  const int rate = GetParam();
  Bytes data(40, 0x00);
  data.insert(data.end(), 40, 0xFF);
  data.insert(data.end(), {0x0F, 0xF0, 0x33, 0xCC, 0x12, 0x80});
  const Bytes file = cat({leader(128), block(0x01, data), leader(2)});
  // The first block follows a motor start: its leader is lengthened.
  const Bytes played = cat({leader(200), block(0x01, data), leader(2)});
  const CasImage image = image_of(file);
  const std::vector<float> samples = encode_image(image, EncodeOptions{rate});
  EXPECT_EQ(encoded_length(image, EncodeOptions{rate}), samples.size());
  const float peak = std::max(*std::max_element(samples.begin(), samples.end()),
                              -*std::min_element(samples.begin(), samples.end()));
  EXPECT_NEAR(peak, 0.9, 0.01);

  const std::vector<SoundRun> runs = measure_tape(samples, rate);
  ASSERT_EQ(runs.size(), 1u);
  const SoundRun &run = runs[0];
  EXPECT_EQ(run.bytes, played);
  EXPECT_EQ(run.loose_bits, 0u);

  // Between cycles of the same frequency a linear crossing is exact to a few hundredths of a
  // sample; where the frequency changes it leans up to a sixth of a sample to one side.
  const double threshold = rate / 1800.0;
  size_t exact = 0;
  for (size_t k = 1; k + 1 < run.cycles(); ++k) {
    const bool one = run.cycle(k) < threshold;
    const double nominal = one ? rate / 2400.0 : rate / 1200.0;
    const bool same_around =
        (run.cycle(k - 1) < threshold) == one && (run.cycle(k + 1) < threshold) == one;
    EXPECT_NEAR(run.cycle(k), nominal, same_around ? 0.02 : 0.4) << "cycle " << k;
    exact += same_around;
  }
  EXPECT_GT(exact, 600u);
}

INSTANTIATE_TEST_SUITE_P(Rates, CycleLengths, ::testing::Values(44100, 22050, 48000),
                         [](const auto &info) { return std::to_string(info.param) + "Hz"; });

TEST(Encode, PlaysEachByteLeastSignificantBitFirstAndNothingAfterTheStop) {
  // A block with a wrong checksum is played as it is: the tape is copied, not mended.
  Bytes damaged = block(0x01, {0x12, 0x80, 0x01, 0xFE});
  damaged.back() ^= 0x5A;
  const Bytes blocks = cat({leader(130), damaged, leader(2), block(0xFF, {}), leader(3)});
  const Bytes played = cat({leader(200), damaged, leader(2), block(0xFF, {}), leader(3)});
  const struct {
    const char *what;
    Bytes file;
  } cases[] = {
      {"clean end", blocks},
      {"CUE trailer", cat({blocks, {'[', 'C', 'U', 'E', 0x55, 0x3C, 0x01}})},
      {"truncated block", cat({blocks, {0x3C, 0x01, 0x10, 0xAA}})},
  };
  for (const auto &c : cases) {
    const std::vector<SoundRun> runs = play(c.file, 44100);
    ASSERT_EQ(runs.size(), 1u) << c.what;
    // Only the clean end keeps its three trailing leader bytes; a stop drops what led to it
    // but the one 0x55 the machine writes after every checksum.
    const Bytes expected = c.file == blocks ? played : Bytes(played.begin(), played.end() - 2);
    EXPECT_EQ(runs[0].bytes, expected) << c.what;
    EXPECT_EQ(runs[0].loose_bits, 0u) << c.what;
  }
}

TEST(Encode, EveryBlockEndsWithTheByteThatClosesItsChecksum) {
  // An image whose blocks sit back to back with no leader between them, as a damaged or
  // hand-made image may: the machine still hears 0x55 after every checksum and before every
  // sync, as the ROM writes them.
  const Bytes file = cat({leader(200), block(0x01, {1}), block(0x01, {2}), block(0xFF, {})});
  const std::vector<SoundRun> runs = play(file, 44100);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].bytes, cat({leader(200), block(0x01, {1}), leader(2), block(0x01, {2}),
                                leader(2), block(0xFF, {}), leader(1)}));
}

TEST(Encode, ANameBlockAndABlockAfterAMotorStopGetALongLeader) {
  const struct { size_t given, played; } cases[] = {{1, 200}, {128, 200}, {200, 200}, {300, 300}};
  for (const auto &c : cases) {
    const Bytes file = cat({leader(c.given), block(0x00, name_data("NAME", 0)), leader(1),
                            block(0x01, {1, 2, 3}), leader(2), block(0xFF, {}), leader(1)});
    const std::vector<SoundRun> runs = play(file, 44100);
    ASSERT_EQ(runs.size(), 2u) << c.given;
    EXPECT_EQ(runs[0].bytes, cat({leader(c.played), block(0x00, name_data("NAME", 0)), leader(1)}))
        << c.given;
    // The data block after the name block's pause gets a long leader too; the blocks that
    // follow it without a pause keep theirs.
    EXPECT_EQ(runs[1].bytes,
              cat({leader(200), block(0x01, {1, 2, 3}), leader(2), block(0xFF, {}), leader(1)}))
        << c.given;
  }
}

TEST(Encode, HalfASecondOfSilenceAfterEveryMotorStop) {
  // The motor stops after a name block, after every block of a file with the gap flag, and
  // after an end block, before the next file.
  const Bytes file =
      cat({leader(1), block(0x00, name_data("PLAIN", 0)), leader(2), block(0x01, {1}), leader(2),
           block(0x01, {2}), leader(2), block(0xFF, {}), leader(2),
           block(0x00, name_data("GAPS", 0xFF)), leader(2), block(0x01, {3}), leader(2),
           block(0x01, {4}), leader(2), block(0xFF, {}), leader(1)});
  const Bytes expected[] = {
      cat({leader(200), block(0x00, name_data("PLAIN", 0)), leader(1)}),
      cat({leader(200), block(0x01, {1}), leader(2), block(0x01, {2}), leader(2), block(0xFF, {}),
           leader(1)}),
      cat({leader(200), block(0x00, name_data("GAPS", 0xFF)), leader(1)}),
      cat({leader(200), block(0x01, {3}), leader(1)}),
      cat({leader(200), block(0x01, {4}), leader(1)}),
      cat({leader(200), block(0xFF, {}), leader(1)}),
  };
  for (const int rate : {44100, 22050}) {
    const CasImage image = image_of(file);
    const std::vector<float> samples = encode_image(image, EncodeOptions{rate});
    EXPECT_EQ(encoded_length(image, EncodeOptions{rate}), samples.size());
    const std::vector<SoundRun> runs = measure_tape(samples, rate);
    ASSERT_EQ(runs.size(), std::size(expected)) << rate;
    const double half_second = rate / 2.0;
    EXPECT_NEAR(runs.front().start(), half_second, 1.0) << rate;
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].bytes, expected[i]) << rate << " run " << i;
      if (i > 0) {
        EXPECT_NEAR(runs[i].start() - runs[i - 1].end(), half_second, 1.5) << rate << " " << i;
      }
    }
    EXPECT_NEAR(static_cast<double>(samples.size()) - runs.back().end(), half_second, 1.5);
  }
}

TEST(Encode, ALongImageDoesNotDrift) {
  // Blocks of varied bytes, one after the other: one stretch of sound of about two minutes.
  Bytes file, played;
  uint32_t x = 12345;
  for (int b = 0; b < 100; ++b) {
    Bytes data(255);
    for (uint8_t &d : data)
      d = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
    file = cat({file, leader(b == 0 ? 128 : 2), block(0x01, data)});
    played = cat({played, leader(b == 0 ? 200 : 2), block(0x01, data)});
  }
  played.push_back(0x55); // after the last checksum
  size_t ones = 0;
  for (uint8_t byte : played)
    ones += static_cast<size_t>(__builtin_popcount(byte));
  const size_t zeros = 8 * played.size() - ones;

  for (const int rate : {44100, 22050}) {
    const std::vector<SoundRun> runs = play(file, rate);
    ASSERT_EQ(runs.size(), 1u);
    const SoundRun &run = runs[0];
    ASSERT_EQ(run.bytes, played);
    // The last byte is 0x55; take away its last bit, a 0, to find where that bit starts.
    const double before_last = ones / 2400.0 + (zeros - 1) / 1200.0;
    EXPECT_NEAR(run.edges[run.cycles() - 1], rate / 2.0 + before_last * rate, 1.0) << rate;
  }
}

TEST(Encode, TheSoundComesInPiecesAndStopsWhenTheyAreRefused) {
  // About a minute of sound: nearly three million samples, never held whole.
  Bytes file = leader(128);
  for (int b = 0; b < 50; ++b)
    file = cat({file, block(0x01, Bytes(255, static_cast<uint8_t>(b * 5))), leader(2)});
  const CasImage image = image_of(file);
  const EncodeOptions options{44100};
  const std::vector<float> whole = encode_image(image, options);
  ASSERT_EQ(whole.size(), encoded_length(image, options));
  size_t pieces = 0, largest = 0;
  std::vector<float> joined;
  EXPECT_TRUE(encode_image(image, options, [&](const float *s, size_t n) {
    ++pieces;
    largest = std::max(largest, n);
    joined.insert(joined.end(), s, s + n);
    return true;
  }));
  EXPECT_EQ(joined, whole);
  EXPECT_LE(largest, 65536u);
  EXPECT_GT(pieces, whole.size() / 65536);

  // A sink that refuses its third piece is not called again.
  size_t calls = 0;
  EXPECT_FALSE(encode_image(image, options, [&](const float *, size_t) { return ++calls < 3; }));
  EXPECT_EQ(calls, 3u);
}

} // namespace
