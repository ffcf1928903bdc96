// Sound files read back through libsndfile, and what else a write left in a folder.
#pragma once

#include <algorithm>
#include <sndfile.h>
#include <string>
#include <vector>

#include "test_support.h"

struct ReadBack {
  SF_INFO info{};
  std::vector<float> samples;
  bool opened = false;
};

inline ReadBack read_sound(const std::string &path) {
  ReadBack r;
  SNDFILE *f = sf_open(path.c_str(), SFM_READ, &r.info);
  if (!f) return r;
  r.opened = true;
  r.samples.resize(static_cast<size_t>(r.info.frames * r.info.channels));
  r.samples.resize(
      static_cast<size_t>(sf_readf_float(f, r.samples.data(), r.info.frames) * r.info.channels));
  sf_close(f);
  return r;
}

