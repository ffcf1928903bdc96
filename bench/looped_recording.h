// A long recording for benchmarks: a real one beside the project written over and over.
#pragma once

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
