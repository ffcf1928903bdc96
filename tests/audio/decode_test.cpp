// The decoder fed crossings a piece at a time, as the import feeds it, keeping only what it
// still needs: it must find exactly what it finds in the whole list at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tape_decode.h"

namespace {

constexpr int rate = 44100;

// Crossings of bytes played at the machine's own speed (2007 and 1091 Hz cycles), least
// significant bit first, each cycle two half-cycles; a little jitter keeps it honest.
void play(std::vector<double> &t, const std::vector<uint8_t> &bytes) {
  uint32_t seed = 7;
  for (uint8_t byte : bytes)
    for (int bit = 0; bit < 8; ++bit) {
      const double length = rate / ((byte >> bit) & 1 ? 2007.0 : 1091.0);
      for (int half = 0; half < 2; ++half) {
        seed = seed * 1664525u + 1013904223u;
        const double jitter = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.6;
        t.push_back((t.empty() ? 10.0 : t.back()) + length / 2 + jitter);
      }
    }
}

std::vector<uint8_t> block(uint8_t type, std::vector<uint8_t> data) {
  std::vector<uint8_t> b = {0x3C, type, static_cast<uint8_t>(data.size())};
  uint8_t sum = static_cast<uint8_t>(type + data.size());
  for (uint8_t d : data)
    sum = static_cast<uint8_t>(sum + d);
  b.insert(b.end(), data.begin(), data.end());
  b.push_back(sum);
  b.push_back(0x55);
  return b;
}

TEST(TapeDecoder, FedInPiecesFindsWhatItFindsInTheWholeList) {
  // A leader far longer than the crossings the decoder keeps, blocks back to back, noise
  // between files, a damaged block and one cut short by the end of the recording.
  std::vector<double> t;
  play(t, std::vector<uint8_t>(3000, 0x55));
  play(t, block(0x00, {'L', 'O', 'N', 'G', ' ', ' ', ' ', ' ', 0, 0, 0, 0, 0, 0, 0}));
  std::vector<uint8_t> data(255);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i * 37);
  for (int b = 0; b < 40; ++b) {
    play(t, std::vector<uint8_t>(b % 10 == 0 ? 128 : 1, 0x55));
    play(t, block(0x01, data));
  }
  for (int i = 0; i < 3000; ++i) // noise: cycles of every length
    t.push_back(t.back() + 3 + (i * 7919) % 40);
  std::vector<uint8_t> bad = block(0x01, data);
  bad[100] ^= 0x10;
  play(t, std::vector<uint8_t>(200, 0x55));
  play(t, bad);
  play(t, std::vector<uint8_t>(2, 0x55));
  play(t, block(0xFF, {}));
  play(t, std::vector<uint8_t>(128, 0x55));
  std::vector<double> cut;
  play(cut, block(0x01, data));
  for (size_t i = 0; i < cut.size() / 2; ++i)
    t.push_back(t.back() + (cut[i] - (i > 0 ? cut[i - 1] : 10.0)));

  const TapeDecode whole = decode_tape(t, rate);
  ASSERT_EQ(whole.places.size(), 44u);
  EXPECT_TRUE(whole.ends_inside_block);
  EXPECT_GT(whole.places[0].leader_bytes, 2990u);
  // Every leader starts 16 crossings a byte before its sync, however far back that is.
  for (const TapeBlockPlace &p : whole.places) {
    const size_t sync =
        static_cast<size_t>(std::find(t.begin(), t.end(), p.sync_start) - t.begin());
    ASSERT_GE(sync, 16u * p.leader_bytes);
    EXPECT_EQ(p.leader_start, t[sync - 16u * p.leader_bytes]);
  }

  for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, size_t{50000}}) {
    SCOPED_TRACE(piece);
    TapeDecoder d(rate);
    for (size_t at = 0; at < t.size(); at += piece)
      d.feed(t.data() + at, std::min(piece, t.size() - at));
    d.finish();
    const TapeDecode &got = d.result();
    EXPECT_EQ(got.stream, whole.stream);
    EXPECT_EQ(got.ends_inside_block, whole.ends_inside_block);
    ASSERT_EQ(got.places.size(), whole.places.size());
    for (size_t i = 0; i < got.places.size(); ++i) {
      EXPECT_EQ(got.places[i].leader_start, whole.places[i].leader_start) << i;
      EXPECT_EQ(got.places[i].leader_heard, whole.places[i].leader_heard) << i;
      EXPECT_EQ(got.places[i].sync_start, whole.places[i].sync_start) << i;
      EXPECT_EQ(got.places[i].end, whole.places[i].end) << i;
      EXPECT_EQ(got.places[i].fault, whole.places[i].fault) << i;
      EXPECT_EQ(got.places[i].leader_bytes, whole.places[i].leader_bytes) << i;
    }
  }
}

} // namespace
