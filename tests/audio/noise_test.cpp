// Reading through noise and slips: a block is taken as the tape's only when its reading proves
// it, and noisy takes of real images give back at least what they gave when measured.
#include <gtest/gtest.h>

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

} // namespace
