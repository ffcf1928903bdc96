// A long recording for benchmarks: a real one beside the project written over and over.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sndfile.h>
#include <string>
#include <vector>

// Writes the mono 16-bit recording at source again and again into out until it lasts at least
// seconds; false when either file cannot be opened.
inline bool write_looped_recording(const char *source, const std::string &out, double seconds) {
  SF_INFO in_info{};
  SNDFILE *in = sf_open(source, SFM_READ, &in_info);
  if (!in) return false;
  std::vector<short> one(static_cast<size_t>(in_info.frames));
  sf_readf_short(in, one.data(), in_info.frames);
  sf_close(in);
  SF_INFO out_info{};
  out_info.samplerate = in_info.samplerate;
  out_info.channels = 1;
  out_info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE *file = sf_open(out.c_str(), SFM_WRITE, &out_info);
  if (!file) return false;
  for (double written = 0; written < seconds * in_info.samplerate;
       written += static_cast<double>(one.size()))
    sf_writef_short(file, one.data(), static_cast<sf_count_t>(one.size()));
  sf_close(file);
  return true;
}

// Writes the mono 16-bit recording at in again as out with white Gaussian noise of its own
// (seed) added at snr_db below the recording's power, both scaled down together so that
// nothing clips; false when either file cannot be opened. Read twice in pieces: the power
// first, then the noise.
inline bool write_noisy_copy(const std::string &in, const std::string &out, double snr_db,
                             uint32_t seed) {
  SF_INFO in_info{};
  SNDFILE *source = sf_open(in.c_str(), SFM_READ, &in_info);
  if (!source) return false;
  std::vector<short> piece(65536);
  double power = 0;
  sf_count_t frames = 0;
  for (sf_count_t got; (got = sf_readf_short(source, piece.data(), 65536)) > 0; frames += got)
    for (sf_count_t i = 0; i < got; ++i)
      power += static_cast<double>(piece[static_cast<size_t>(i)]) * piece[static_cast<size_t>(i)];
  const double sigma =
      std::sqrt(power / std::max<sf_count_t>(1, frames) / std::pow(10.0, snr_db / 10));
  sf_seek(source, 0, SEEK_SET);
  SF_INFO out_info{};
  out_info.samplerate = in_info.samplerate;
  out_info.channels = 1;
  out_info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE *file = sf_open(out.c_str(), SFM_WRITE, &out_info);
  if (!file) {
    sf_close(source);
    return false;
  }
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, sigma);
  // Noise at 4 sigma must fit beside the loudest sample.
  const double scale = 32767 / (32768 + 4 * sigma);
  for (sf_count_t got; (got = sf_readf_short(source, piece.data(), 65536)) > 0;) {
    for (sf_count_t i = 0; i < got; ++i) {
      const double v = (piece[static_cast<size_t>(i)] + noise(random)) * scale;
      piece[static_cast<size_t>(i)] = static_cast<short>(std::clamp(v, -32768.0, 32767.0));
    }
    sf_writef_short(file, piece.data(), got);
  }
  sf_close(file);
  sf_close(source);
  return true;
}
