// Playing an image: bytes to bits, bits to cycles, cycles to samples.
#include "tape_encode.h"

#include <algorithm>
#include <cmath>

namespace {

// Time is counted in ticks of 1/2400 s: a 1 bit (one 2400 Hz cycle) is one tick, a 0 bit
// (one 1200 Hz cycle) two, a pause 1200. Every bit then starts at an exact tick, so a long
// image cannot drift however many bits it holds.
constexpr uint64_t ticks_per_second = 2400;
// Where the ROM stops the motor, the machine leaves about half a second of untouched tape
// before the next leader; so does the sound.
constexpr uint64_t pause_ticks = ticks_per_second / 2;
// After a motor stop the ROM lets about 1.1 s of tape pass before it counts leader cycles,
// and then needs about 24 leader bytes: pause and leader must last about 1.22 s together.
// The machine's own 128 slow bytes just make it; at the nominal frequencies a 0x55 lasts
// 5 ms, so 200 bytes after the half-second pause give 1.5 s, a quarter of a second to spare.
constexpr uint32_t restart_leader = 200;
// Below full scale so that a player's resampling, which overshoots a little at the peaks,
// does not clip the cycles the ROM times.
constexpr double peak = 0.9;
constexpr double two_pi = 6.283185307179586;

// Name block data byte 10: when set, the ROM stops the motor after every block of the file.

// Goes through the image in playing order, handing bytes, leader runs and pauses to out.
// The ROM writes every block as 0x55, 0x3C, type, length, data, checksum, 0x55: the byte after
// the checksum gives the reader the edge that ends the checksum's last bit, so it is played
// even when the image lacks it. In an image it is the first byte of the next leader, so that
// leader is played one byte shorter.
template <typename Out> void play(const CasImage &image, Out &out) {
  out.pause();
  bool gap_file = false;
  bool after_stop = true; // the motor has just started: a long leader is needed
  uint32_t carried = 0;   // 0x55 bytes of the next leader already played after a checksum
  for (size_t i = 0; i < image.blocks.size() && !out.stopped(); ++i) {
    const CasBlock &b = image.blocks[i];
    const bool name_block = b.type == cas_name_block;
    if (name_block) gap_file = b.length > cas_name_gap_flag && b.data[cas_name_gap_flag] != 0;
    const uint32_t own = b.leader_count > carried ? b.leader_count - carried : 0;
    out.repeat(cas_leader_byte, std::max(own, (after_stop || name_block) ? restart_leader : 1u));
    out.byte(cas_sync_byte);
    out.byte(b.type);
    out.byte(b.length);
    for (size_t k = 0; k < b.length; ++k)
      out.byte(b.data[k]);
    out.byte(b.stored_checksum);
    out.byte(cas_leader_byte);
    carried = 1;
    // The motor stops after a name block, after every block of a gap file and after an end
    // block; the last block's pause is the silence at the end.
    after_stop = (name_block || gap_file || b.type == cas_end_block) && i + 1 < image.blocks.size();
    if (after_stop) out.pause();
  }
  const uint32_t trailing = image.parse_end.trailing_leader;
  out.repeat(cas_leader_byte, trailing > carried ? trailing - carried : 0);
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
  bool stopped() const { return false; }
};

// First sample at or after tick t: ceil(t * rate / 2400), exact in integers.
uint64_t first_sample(uint64_t t, uint64_t rate) {
  return (t * rate + ticks_per_second - 1) / ticks_per_second;
}

// Makes the samples and hands them on in pieces, so that no sound is ever held whole.
class SampleMaker {
public:
  SampleMaker(const SampleSink &sink, uint64_t rate) : sink_(sink), rate_(rate) {
    piece_.reserve(piece_size);
    for (uint64_t length : {1, 2}) {
      const double step = two_pi * ticks_per_second / static_cast<double>(length * rate_);
      turn_sin_[length - 1] = std::sin(step);
      turn_cos_[length - 1] = std::cos(step);
    }
  }

  void pause() {
    ticks_ += pause_ticks;
    for (uint64_t end = first_sample(ticks_, rate_); made_ < end && !stopped_;)
      put(0.0f);
  }
  void byte(uint8_t b) {
    for (int i = 0; i < 8; ++i)
      bit((b >> i) & 1);
  }
  void repeat(uint8_t b, uint64_t n) {
    for (uint64_t i = 0; i < n && !stopped_; ++i)
      byte(b);
  }
  bool stopped() const { return stopped_; }
  // Hands on what is left; false when the sink refused a piece.
  bool finish() {
    flush();
    return !stopped_;
  }

private:
  static constexpr size_t piece_size = 16384;

  // One cycle from the bit's exact start, rising from zero. The sample at n lies
  // (n * 2400 - start * rate) / (2400 * rate) seconds into the bit, which at 2400 / length
  // cycles a second is (n * 2400 - start * rate) / (length * rate) of the cycle: each bit's
  // first sample has its exact phase and no cycle is rounded to whole samples. From there
  // each sample turns the phase by the same angle, a rotation that costs two products where
  // a sine costs many; over the few dozen samples of a bit it drifts by far less than the
  // least step of a 24-bit sample.
  void bit(bool one) {
    const uint64_t length = one ? 1 : 2;
    const uint64_t end = first_sample(ticks_ + length, rate_);
    if (made_ < end) {
      const double turn_sin = turn_sin_[length - 1], turn_cos = turn_cos_[length - 1];
      const double first = two_pi * static_cast<double>(made_ * ticks_per_second - ticks_ * rate_) /
                           static_cast<double>(length * rate_);
      double s = std::sin(first), c = std::cos(first);
      while (made_ < end) {
        put(static_cast<float>(peak * s));
        const double next_s = s * turn_cos + c * turn_sin;
        c = c * turn_cos - s * turn_sin;
        s = next_s;
      }
    }
    ticks_ += length;
  }

  void put(float sample) {
    piece_.push_back(sample);
    ++made_;
    if (piece_.size() == piece_size) flush();
  }

  void flush() {
    if (!stopped_ && !piece_.empty()) stopped_ = !sink_(piece_.data(), piece_.size());
    piece_.clear();
  }

  const SampleSink &sink_;
  uint64_t rate_;
  double turn_sin_[2], turn_cos_[2]; // the angle one sample turns a 1 bit's and a 0 bit's cycle
  std::vector<float> piece_;
  uint64_t ticks_ = 0;
  uint64_t made_ = 0; // samples made so far: the index of the next one
  bool stopped_ = false;
};

} // namespace

uint64_t encoded_length(const CasImage &image, const EncodeOptions &options) {
  TickCounter counter;
  play(image, counter);
  return first_sample(counter.ticks, static_cast<uint64_t>(options.sample_rate));
}

bool encode_image(const CasImage &image, const EncodeOptions &options, const SampleSink &sink) {
  SampleMaker maker(sink, static_cast<uint64_t>(options.sample_rate));
  play(image, maker);
  return maker.finish();
}

std::vector<float> encode_image(const CasImage &image, const EncodeOptions &options) {
  std::vector<float> samples;
  samples.reserve(encoded_length(image, options));
  encode_image(image, options, [&](const float *piece, size_t count) {
    samples.insert(samples.end(), piece, piece + count);
    return true;
  });
  return samples;
}
