// Sound fixtures for the tape tests: the real recordings, recordings made by other programs
// (sox for damage, castool as an encoder independent of ours), and small files written here.
#pragma once

#include <algorithm>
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

// The image played by MAME's castool, an encoder that is not ours.
inline bool castool_recording(const std::string &cas, const std::string &wav) {
  return run_program({"castool", "convert", "coco", cas, wav}) == 0;
}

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

// The blocks a recording of path must give: the image's, where runs of zero bytes (an
// emulator's silence) before and between blocks are not part of the tape signal.
inline CasImage blocks_on_tape(const std::string &path) {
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
  CasImage image;
  image.parse_bytes(out.data(), out.size());
  return image;
}
