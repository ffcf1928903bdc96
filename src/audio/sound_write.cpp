// Writing samples to a WAV or FLAC file through libsndfile.
#include "sound_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// libsndfile's format code for path and bits; 0 for a combination that is not written.
int format_for(const std::string &path, int bits) {
  if (flac_path(path)) {
    if (bits == 16) return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    if (bits == 24) return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    return 0;
  }
  switch (bits) {
  case 8: // 8-bit WAV data are unsigned by definition
    return SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
  case 16:
    return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  case 24:
    return SF_FORMAT_WAV | SF_FORMAT_PCM_24;
  case 32:
    return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  default:
    return 0;
  }
}

std::string directory_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The mode the file at path has, or a new file's mode when there is none.
mode_t mode_for(const std::string &path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// libsndfile's reason, its system errors worded as the system's own ("File too large").
std::string sndfile_reason(SNDFILE *file) {
  std::string reason = sf_strerror(file);
  const std::string system = "System error : ";
  if (reason.compare(0, system.size(), system) == 0) {
    reason.erase(0, system.size());
    if (!reason.empty() && reason.back() == '.') reason.pop_back();
  }
  return reason;
}

// Writes every sample source makes to the open file, clipped to [-1, 1]; false when the file
// took fewer.
bool write_samples(SNDFILE *file, const SampleSource &source) {
  // The integer formats clip in libsndfile; float would keep values out of range, and a NaN
  // would become noise. Clipping here treats every width the same.
  constexpr size_t chunk = 8192;
  float buffer[chunk];
  return source([&](const float *samples, size_t count) {
    for (size_t done = 0; done < count;) {
      const size_t n = std::min(chunk, count - done);
      for (size_t i = 0; i < n; ++i) {
        const float s = samples[done + i];
        buffer[i] = s == s ? std::clamp(s, -1.0f, 1.0f) : 0.0f;
      }
      if (sf_writef_float(file, buffer, static_cast<sf_count_t>(n)) != static_cast<sf_count_t>(n))
        return false;
      done += n;
    }
    return true;
  });
}

} // namespace

bool flac_path(const std::string &path) {
  const char suffix[] = ".flac";
  const size_t n = sizeof suffix - 1;
  if (path.size() < n) return false;
  return std::equal(path.end() - n, path.end(), suffix, [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

std::string sound_format_problem(const std::string &path, int bits) {
  if (format_for(path, bits) != 0) return "";
  if (flac_path(path) && (bits == 8 || bits == 32))
    return "FLAC holds 16 or 24 bits per sample, not " + std::to_string(bits);
  return "bits per sample must be 8, 16, 24 or 32, not " + std::to_string(bits);
}

bool write_sound_file(const std::string &path, const std::vector<float> &samples, int sample_rate,
                      int bits, std::string &reason) {
  const auto all = [&](const SampleSink &put) { return put(samples.data(), samples.size()); };
  return write_sound_file(path, all, sample_rate, bits, reason);
}

bool write_sound_file(const std::string &path, const SampleSource &source, int sample_rate,
                      int bits, std::string &reason) {
  reason = sound_format_problem(path, bits);
  if (!reason.empty()) return false;
  if (path.empty()) {
    reason = std::strerror(ENOENT);
    return false;
  }
  SF_INFO info{};
  info.samplerate = sample_rate;
  info.channels = 1;
  info.format = format_for(path, bits);
  if (!sf_format_check(&info)) {
    reason = "no such sound file: " + std::to_string(sample_rate) + " Hz, " + std::to_string(bits) +
             "-bit";
    return false;
  }

  // Write beside the target and rename over it, so a failure at any point leaves the file
  // that was there untouched.
  std::string tmp = directory_of(path) + "/.zorvel-sound-XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  bool ok = ::fchmod(fd, mode_for(path)) == 0;
  if (!ok) reason = std::strerror(errno);

  SNDFILE *file = ok ? sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE) : nullptr;
  if (ok && !file) {
    reason = sndfile_reason(nullptr);
    ok = false;
  }
  if (file) {
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    ok = write_samples(file, source);
    if (!ok) reason = sndfile_reason(file);
    // Closing writes the header's sizes: it can fail, too.
    const int closed = sf_close(file);
    if (ok && closed != 0) {
      reason = sf_error_number(closed);
      ok = false;
    }
  }
  if (ok && ::fsync(fd) != 0) {
    reason = std::strerror(errno);
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    reason = std::strerror(errno);
    ok = false;
  }
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    reason = std::strerror(errno);
    ok = false;
  }
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}
