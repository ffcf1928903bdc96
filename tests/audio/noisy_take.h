// A tape image played into a recording with white noise over the whole band, imported, and its
// blocks counted against the image's: those read, and those good by checksum that are not the
// tape's (invented). Shared by the noise table test and the noise_takes measuring tool.
#pragma once

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "audio_support.h"
#include "cas_block.h"
#include "tape_encode.h"
#include "tape_import.h"

enum class Player { ours, plain };

struct TakeCount {
  size_t blocks = 0;   // on the tape
  size_t read = 0;     // of them, read good
  size_t invented = 0; // good by checksum, not the tape's
  bool imported = false;
};

// The tape's sound at rate: our own export of the image, or the plain player's.
inline std::vector<float> tape_sound(const std::string &cas, Player player, int rate) {
  if (player == Player::plain) return played(tape_bytes(cas), rate);
  CasImage image;
  image.load(cas);
  EncodeOptions options;
  options.sample_rate = rate;
  return encode_image(image, options);
}

// White Gaussian noise added at snr_db below the power of the tones (silence does not count).
inline std::vector<float> with_noise(std::vector<float> x, double snr_db, uint32_t seed) {
  double power = 0;
  size_t tones = 0;
  for (float v : x)
    if (v != 0) power += static_cast<double>(v) * v, ++tones;
  power /= std::max<size_t>(1, tones);
  const double sigma = std::sqrt(power / std::pow(10.0, snr_db / 10));
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, sigma);
  double peak = 0;
  for (float &v : x) {
    v = static_cast<float>(v + noise(random));
    peak = std::max(peak, std::abs(static_cast<double>(v)));
  }
  // Scaled into full scale as a recording level would be, never clipped.
  for (float &v : x)
    v = static_cast<float>(v * 0.9 / peak);
  return x;
}

using BlockKey = std::tuple<uint8_t, uint8_t, std::vector<uint8_t>>;

inline BlockKey key_of(const CasBlock &b) {
  return {b.type, b.length, std::vector<uint8_t>(b.data.begin(), b.data.begin() + b.length)};
}

// The blocks of image counted against the tape at cas: those read good, those invented.
inline TakeCount count_blocks(const std::string &cas, const CasImage &image) {
  TakeCount count;
  std::map<BlockKey, int> tape;
  for (const CasBlock &b : blocks_on_tape(cas).blocks)
    ++tape[key_of(b)], ++count.blocks;
  for (const CasBlock &b : image.blocks) {
    if (!cas_block_good(b)) continue;
    auto it = tape.find(key_of(b));
    if (it != tape.end() && it->second > 0) {
      --it->second, ++count.read;
      continue;
    }
    ++count.invented;
  }
  return count;
}

// One take: the image at cas played, noise added, written to wav and imported. written_rate, when
// given, is the rate the file says: the tape then plays that much faster or slower.
inline TakeCount noisy_take(const std::string &cas, Player player, int rate, double snr_db,
                            uint32_t seed, const std::string &wav, int written_rate = 0) {
  const std::vector<float> sound = with_noise(tape_sound(cas, player, rate), snr_db, seed);
  if (!write_sound(wav, sound, written_rate ? written_rate : rate, 1,
                   SF_FORMAT_WAV | SF_FORMAT_FLOAT))
    return {};
  TapeImport r;
  std::string reason;
  const bool imported = import_recording(wav, ChannelChoice::automatic, r, reason);
  TakeCount count = count_blocks(cas, r.image);
  count.imported = imported;
  return count;
}
