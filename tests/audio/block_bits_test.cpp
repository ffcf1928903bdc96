// A block's bits read again from a short stretch around it are the bits the decoder read.
#include <gtest/gtest.h>

#include <cmath>

#include "block_bits.h"
#include "sound_stream.h"
#include "tape_import.h"
#include "test_support.h"

namespace {

// Imports each recording whole, then reads every block again from its own stretch of the file and
// packs those bits into bytes to compare with the imported block.
TEST(BlockBits, ReadAgainTheyAreTheBytesImportRead) {
  NEED_RECORDINGS();
  for (const char *name : {"dragon32_helloworld_real.wav", "dragon32_helloworld_real_dropout.wav",
                           "dragon_helloworld_xroar_8bit.wav"}) {
    SCOPED_TRACE(name);
    TapeImport r;
    std::string reason;
    ASSERT_TRUE(import_recording(wav_file(name), ChannelChoice::automatic, r, reason)) << reason;
    for (size_t i = 0; i < r.image.blocks.size(); ++i) {
      SCOPED_TRACE(i);
      const TapeBlockPlace &p = r.tape.places[i];
      const CasBlock &b = r.image.blocks[i];
      // Starts a twentieth of a second before the sync, 2205 samples at 44100 Hz; read_block_bits
      // gets first as well, because sync_start and end count from the start of the recording.
      const int64_t first = static_cast<int64_t>(p.sync_start) - r.sample_rate / 20;
      std::vector<int32_t> samples;
      ASSERT_TRUE(read_channel(wav_file(name), r.channel, first, static_cast<int64_t>(p.end) + 100,
                               samples, reason));
      const std::vector<BitCycle> bits =
          read_block_bits(samples, first, r.sample_rate, p.sync_start, p.end + 1);
      // Sync, type, length and checksum make the 4, so even an empty block needs 32 bits.
      ASSERT_GE(bits.size(), 8u * (4 + b.length));
      std::vector<uint8_t> bytes(bits.size() / 8);
      for (size_t k = 0; k < bytes.size() * 8; ++k)
        bytes[k / 8] |= static_cast<uint8_t>(bits[k].bit << (k % 8)); // lowest bit first
      // Up to the fault the reading agrees byte for byte; a good block all the way.
      size_t upto = bytes.size();
      if (p.fault >= 0) {
        size_t at = 0;
        while (at < bits.size() && bits[at].fits)
          ++at;
        ASSERT_LT(at, bits.size()) << "the reading found no cycle that fits no bit";
        EXPECT_NEAR(bits[at].start, p.fault, 2.0);
        // Rounds down, so the byte holding the misfit is not compared: at 83 gives 10, and bytes 0
        // to 9 are checked.
        upto = at / 8;
      }
      // Rebuilds the block in tape order, with the stored checksum rather than the computed one,
      // so a damaged block can match too.
      const std::vector<uint8_t> read = [&b] {
        std::vector<uint8_t> v = {0x3C, b.type, b.length};
        v.insert(v.end(), b.data.begin(), b.data.begin() + b.length);
        v.push_back(b.stored_checksum);
        return v;
      }();
      ASSERT_LE(upto, bytes.size());
      for (size_t k = 0; k < std::min(upto, read.size()); ++k)
        EXPECT_EQ(bytes[k], read[k]) << "byte " << k;
      EXPECT_NEAR(bits.front().start, p.sync_start, 2.0);
    }
  }
}

} // namespace
