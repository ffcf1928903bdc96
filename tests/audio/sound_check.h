// Sound files read back through libsndfile, and what else a write left in a folder.
#pragma once

#include <algorithm>
#include <dirent.h>
#include <sndfile.h>
#include <string>
#include <vector>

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

// The names in a folder, sorted, without "." and "..".
inline std::vector<std::string> folder_entries(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = ::opendir(dir.c_str())) {
    while (const dirent *e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.push_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}
