// Sound fixtures for the tape tests: the real recordings, damage made by sox, and small files
// written here, among them recordings by a plain player that shares no code with our encoder.
#pragma once

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <sndfile.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "cas_image.h"
#include "sound_check.h"
#include "test_support.h"

// Runs a program (no shell) with its output thrown away; its exit code, or -1.
inline int run_program(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (const std::string &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

#ifdef ZORVEL_DEGRADE_SCRIPT
// One of the ways a recording goes wrong (see degrade.sh), written to out.
inline bool degrade(const std::string &variant, const std::string &in, const std::string &out) {
  return run_program({"bash", ZORVEL_DEGRADE_SCRIPT, variant, in, out}) == 0;
}
#endif

// Interleaved samples in [-1, 1] written as path; format is libsndfile's major type and
// encoding, e.g. SF_FORMAT_WAV | SF_FORMAT_PCM_16.
inline bool write_sound(const std::string &path, const std::vector<float> &samples, int rate,
                        int channels, int format) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
  const bool ok = sf_writef_float(f, samples.data(), frames) == frames;
  sf_close(f);
  return ok;
}

// The bytes of an image that are tape signal: runs of zero bytes (an emulator's silence) at
// the start and between leader bytes are not.
inline Bytes tape_bytes(const std::string &path) {
  Bytes in = read_file(path), out;
  size_t i = 0;
  while (i < in.size() && in[i] == 0)
    ++i;
  for (; i < in.size(); ++i) {
    out.push_back(in[i]);
    if (in[i] != 0x55) continue;
    size_t j = i + 1;
    while (j < in.size() && in[j] == 0)
      ++j;
    if (j > i + 1 && j < in.size() && in[j] == 0x55) i = j - 1;
  }
  return out;
}

// The blocks a recording of path must give.
inline CasImage blocks_on_tape(const std::string &path) {
  const Bytes bytes = tape_bytes(path);
  CasImage image;
  image.parse_bytes(bytes.data(), bytes.size());
  return image;
}

// Bytes as one sine cycle a bit at about 1200 and 2400 Hz (whole samples a cycle), least
// significant bit first, with a quarter second of silence before and after: the plainest
// player there is, with none of our encoder's code, pauses or filtering.
inline std::vector<float> played(const Bytes &bytes, int rate) {
  std::vector<float> out(static_cast<size_t>(rate / 4), 0.0f);
  for (uint8_t byte : bytes)
    for (int bit = 0; bit < 8; ++bit) {
      const int length = (byte >> bit) & 1 ? rate / 2400 : rate / 1200;
      for (int i = 0; i < length; ++i)
        out.push_back(static_cast<float>(0.5 * std::sin(2 * M_PI * i / length)));
    }
  out.resize(out.size() + static_cast<size_t>(rate / 4), 0.0f);
  return out;
}

// The tape signal of the image at cas played by that plain player into wav (44.1 kHz, 16 bits).
inline bool plain_recording(const std::string &cas, const std::string &wav) {
  return write_sound(wav, played(tape_bytes(cas), 44100), 44100, 1,
                     SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}
