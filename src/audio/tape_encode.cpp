// Playing an image: bytes to bits, bits to cycles, cycles to samples.
#include "tape_encode.h"

#include <algorithm>
#include <cmath>

namespace {

// Time is counted in ticks of 1/2400 s: a 1 bit (one 2400 Hz cycle) is one tick, a 0 bit
// (one 1200 Hz cycle) two, a pause 1200. Every bit then starts at an exact tick, so a long
// image cannot drift however many bits it holds.
constexpr uint64_t ticks_per_second = 2400;
constexpr uint64_t pause_ticks = ticks_per_second / 2;
// After the motor starts the ROM needs a full leader to find the bit phase; a name block is
// always read after a start.
constexpr uint32_t long_leader = 128;
// Below full scale so that a player's resampling, which overshoots a little at the peaks,
// does not clip the cycles the ROM times.
constexpr double peak = 0.9;
constexpr double two_pi = 6.283185307179586;

// Name block data byte 10: when set, the ROM stops the motor after every block of the file.
constexpr size_t gap_flag_byte = 10;

// Goes through the image in playing order, handing bytes, leader runs and pauses to out.
template <typename Out> void play(const CasImage &image, Out &out) {
  out.pause();
  bool gap_file = false;
  bool after_pause = true;
  for (size_t i = 0; i < image.blocks.size(); ++i) {
    const CasBlock &b = image.blocks[i];
    const bool name_block = b.type == 0x00;
    if (name_block) gap_file = b.length > gap_flag_byte && b.data[gap_flag_byte] != 0;
    const bool long_needed = name_block || after_pause;
    out.repeat(0x55, long_needed ? std::max(b.leader_count, long_leader) : b.leader_count);
    out.byte(0x3C);
    out.byte(b.type);
    out.byte(b.length);
    for (size_t k = 0; k < b.length; ++k)
      out.byte(b.data[k]);
    out.byte(b.stored_checksum);
    // The last block's pause is the silence at the end.
    after_pause = (name_block || gap_file) && i + 1 < image.blocks.size();
    if (after_pause) out.pause();
  }
  out.repeat(0x55, image.parse_end.trailing_leader);
  out.pause();
}

// Adds up the ticks only.
struct TickCounter {
  uint64_t ticks = 0;
  void pause() { ticks += pause_ticks; }
  // One tick for each 1 bit, two for each 0 bit.
  static uint64_t byte_ticks(uint8_t b) {
    return 16u - static_cast<unsigned>(__builtin_popcount(b));
  }
  void byte(uint8_t b) { ticks += byte_ticks(b); }
  void repeat(uint8_t b, uint64_t n) { ticks += byte_ticks(b) * n; }
};

// First sample at or after tick t: ceil(t * rate / 2400), exact in integers.
uint64_t first_sample(uint64_t t, uint64_t rate) {
  return (t * rate + ticks_per_second - 1) / ticks_per_second;
}

// Makes the samples.
class SampleMaker {
public:
  SampleMaker(std::vector<float> &samples, uint64_t rate) : samples_(samples), rate_(rate) {}

  void pause() {
    ticks_ += pause_ticks;
    samples_.resize(first_sample(ticks_, rate_), 0.0f);
  }
  void byte(uint8_t b) {
    for (int i = 0; i < 8; ++i)
      bit((b >> i) & 1);
  }
  void repeat(uint8_t b, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i)
      byte(b);
  }

private:
  // One cycle from the bit's exact start, rising from zero. The sample at n lies
  // (n * 2400 - start * rate) / (2400 * rate) seconds into the bit, which at 2400 / length
  // cycles a second is (n * 2400 - start * rate) / (length * rate) of the cycle: each
  // sample's phase is exact and no cycle is rounded to whole samples.
  void bit(bool one) {
    const uint64_t length = one ? 1 : 2;
    const double cycles_per_unit = 1.0 / static_cast<double>(length * rate_);
    const uint64_t start = ticks_ * rate_;
    const uint64_t end = first_sample(ticks_ + length, rate_);
    for (uint64_t n = first_sample(ticks_, rate_); n < end; ++n) {
      const double phase = static_cast<double>(n * ticks_per_second - start) * cycles_per_unit;
      samples_.push_back(static_cast<float>(peak * std::sin(two_pi * phase)));
    }
    ticks_ += length;
  }

  std::vector<float> &samples_;
  uint64_t rate_;
  uint64_t ticks_ = 0;
};

} // namespace

uint64_t encoded_length(const CasImage &image, const EncodeOptions &options) {
  TickCounter counter;
  play(image, counter);
  return first_sample(counter.ticks, static_cast<uint64_t>(options.sample_rate));
}

std::vector<float> encode_image(const CasImage &image, const EncodeOptions &options) {
  std::vector<float> samples;
  samples.reserve(encoded_length(image, options));
  SampleMaker maker(samples, static_cast<uint64_t>(options.sample_rate));
  play(image, maker);
  return samples;
}
