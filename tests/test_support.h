// Small helpers shared by the tests: a scratch folder, whole-file I/O and the real data kept
// beside the project.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

using Bytes = std::vector<uint8_t>;

// A fresh folder under /tmp, removed with everything in it at the end of the test.
class TempDir {
public:
  TempDir() {
    char tmpl[] = "/tmp/zorvel-test-XXXXXX";
    const char *made = ::mkdtemp(tmpl);
    path_ = made ? made : "";
  }
  ~TempDir() {
    if (!path_.empty())
      std::system(("chmod -R u+rwx '" + path_ + "' && rm -rf '" + path_ + "'").c_str());
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

inline void write_file(const std::string &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// In one piece: a byte at a time is slow for the megabytes some tests compare under the
// sanitizers.
inline Bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  Bytes bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0);
  in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

// The names in a folder, sorted: what a test made there and anything a write left behind.
inline std::vector<std::string> folder_entries(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline bool file_exists(const std::string &path) {
  return ::access(path.c_str(), F_OK) == 0;
}

// The real cassette dumps kept beside the project; empty when they are absent.
inline std::string corpus_dir() {
#ifdef ZORVEL_CORPUS
  if (::access(ZORVEL_CORPUS, R_OK) == 0) return ZORVEL_CORPUS;
#endif
  return "";
}

inline std::string corpus_file(const std::string &name) {
  return corpus_dir() + "/" + name;
}

#define NEED_CORPUS()                                                                              \
  if (corpus_dir().empty()) GTEST_SKIP() << "corpus of real images not found beside the project"

// The real tape recordings kept beside the project; empty when they are absent.
inline std::string wav_dir() {
#ifdef ZORVEL_WAV_DIR
  if (::access(ZORVEL_WAV_DIR, R_OK) == 0) return ZORVEL_WAV_DIR;
#endif
  return "";
}

inline std::string wav_file(const std::string &name) {
  return wav_dir() + "/" + name;
}

#define NEED_RECORDINGS()                                                                          \
  if (wav_dir().empty()) GTEST_SKIP() << "real tape recordings not found beside the project"
