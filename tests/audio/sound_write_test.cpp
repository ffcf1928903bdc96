// Sound files as another program reads them back through libsndfile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "audio/sound_check.h"
#include "sound_file.h"
#include "test_support.h"

namespace {

TEST(SoundWrite, EveryWidthAndFormatReadsBackWithinItsQuantisation) {
  // A ramp past both ends, the ends themselves, and a NaN, which is written as silence.
  std::vector<float> samples;
  // 1001 values 0.0025 apart: i = 100 gives -1 and i = 900 gives 1, so the 100 at either end lie
  // out of range and must come back clamped.
  for (int i = 0; i <= 1000; ++i)
    samples.push_back(-1.25f + 2.5f * static_cast<float>(i) / 1000.0f);
  // The 0.5 after the NaN shows that the samples following it are still written in their places.
  samples.insert(samples.end(), {-1.0f, 1.0f, 0.0f, NAN, 0.5f});

  // The mixed-case names show that the extension's case does not matter, and tape.flac.wav that
  // the last extension decides the format. A step of 0 holds the float format to the 1e-9 of slack
  // alone.
  const struct {
    const char *name;
    int bits, rate, format;
    double step; // one quantisation step
  } cases[] = {
      {"a.wav", 8, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1.0 / 128},
      {"b.wav", 16, 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0 / 32768},
      {"c.WAV", 24, 192000, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1.0 / 8388608},
      {"d.wav", 32, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0},
      {"e.flac", 16, 22050, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1.0 / 32768},
      {"f.Flac", 24, 96000, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.0 / 8388608},
      {"tape.flac.wav", 16, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0 / 32768},
  };
  TempDir dir;
  for (const auto &c : cases) {
    const std::string path = dir.file(c.name);
    std::string reason;
    ASSERT_TRUE(write_sound_file(path, samples, c.rate, c.bits, reason)) << c.name << reason;
    const ReadBack r = read_sound(path);
    ASSERT_TRUE(r.opened) << c.name << ": " << sf_strerror(nullptr);
    EXPECT_EQ(r.info.format, c.format) << c.name;
    EXPECT_EQ(r.info.samplerate, c.rate) << c.name;
    EXPECT_EQ(r.info.channels, 1) << c.name;
    ASSERT_EQ(r.samples.size(), samples.size()) << c.name;
    // Integer formats scale by 2^(n-1) - 1 and read back by 2^(n-1): up to one step and a
    // half of rounding between them.
    for (size_t i = 0; i < samples.size(); ++i) {
      const float s = samples[i];
      // NaN is picked out first because clamping would hand it back as NaN, and no comparison with
      // that can succeed.
      const double want = std::isnan(s) ? 0.0 : std::clamp(s, -1.0f, 1.0f);
      // At 8 bits, for example, 1.0 is stored as 127 and reads back as 127/128, one whole step
      // low; rounding to an integer can add the other half.
      ASSERT_NEAR(r.samples[i], want, 1.5 * c.step + 1e-9) << c.name << " sample " << i;
    }
  }
  // Nothing but the files asked for.
  EXPECT_EQ(folder_entries(dir.path()).size(), std::size(cases));
}

// Each refusal is asked for twice, from the check alone and from the write, and both must give the
// same text. The three bytes already at the path show whether a refused write touched it.
TEST(SoundWrite, RefusedCombinationsSayWhyAndLeaveTheFileAlone) {
  const struct {
    const char *name;
    int bits;
    const char *reason;
  } cases[] = {
      {"a.flac", 8, "FLAC holds 16 or 24 bits per sample, not 8"},
      {"a.FLAC", 32, "FLAC holds 16 or 24 bits per sample, not 32"},
      {"a.wav", 12, "bits per sample must be 8, 16, 24 or 32, not 12"},
  };
  TempDir dir;
  for (const auto &c : cases) {
    const std::string path = dir.file(c.name);
    write_file(path, {1, 2, 3});
    std::string reason;
    EXPECT_EQ(sound_format_problem(path, c.bits), c.reason);
    EXPECT_FALSE(write_sound_file(path, {0.0f, 0.5f}, 44100, c.bits, reason)) << c.name;
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(read_file(path), (Bytes{1, 2, 3})) << c.name;
  }
  // Capitals sort before small letters, so a.FLAC comes first. The two names must be separate
  // files, which takes a case-sensitive file system.
  EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"a.FLAC", "a.flac", "a.wav"}));

  std::string reason;
  // Here the format is fine and the folder is missing, so the reason is the system's own error
  // text.
  EXPECT_FALSE(write_sound_file(dir.file("missing/a.wav"), {0.0f}, 44100, 16, reason));
  EXPECT_EQ(reason, "No such file or directory");
}

TEST(SoundWrite, AnExistingFileIsReplacedWholeAndKeepsItsMode) {
  TempDir dir;
  const std::string path = dir.file("tape.wav");
  write_file(path, Bytes(100000, 7));
  ::chmod(path.c_str(), 0640);
  std::string reason;
  ASSERT_TRUE(write_sound_file(path, std::vector<float>(10, 0.25f), 8000, 16, reason)) << reason;
  const ReadBack r = read_sound(path);
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(r.samples.size(), 10u);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and keeps the permissions with the set-id and
  // sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"tape.wav"});
}

// The size limit is set in a forked child because it holds for a whole process and would otherwise
// bind the tests that follow. The child reports through its exit status, and the parent looks at
// the folder only once the child has ended.
TEST(SoundWrite, AWriteThatFailsHalfwayLeavesTheOldFileAndNoTrace) {
  TempDir dir;
  const std::string path = dir.file("tape.wav");
  write_file(path, {1, 2, 3});
  // A child process that may not write files past 64 KiB: the sound needs about 2 MB.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // 65536 bytes, against 2097152 for 1 << 20 samples of two bytes. Going past the limit raises
    // SIGXFSZ, which ends a process by default; with it ignored, the write fails with an error the
    // code can report.
    const rlimit limit = {64 << 10, 64 << 10};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);
    std::string reason;
    // The child leaves through _exit whatever the result, so it neither runs the remaining tests
    // nor destroys its copy of dir, whose folder the parent still needs.
    const bool ok = write_sound_file(path, std::vector<float>(1 << 20, 0.5f), 44100, 16, reason);
    ::_exit(ok ? 1 : reason == "File too large" ? 0 : 2);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write succeeded, 2: it failed for another reason";
  EXPECT_EQ(read_file(path), (Bytes{1, 2, 3}));
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"tape.wav"});
}

} // namespace
