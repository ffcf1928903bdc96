// Sound files told from cassette images by their first bytes: every container libsndfile
// writes is a recording whatever its name, and no real image is one.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "audio_support.h"
#include "sound_kind.h"

namespace {

// Every sound is written under a .cas name, so a check that went by the extension would fail for
// each container. Only the container varies: the samples, the rate of 22050 and the check are the
// same for all.
TEST(SoundKind, EveryContainerLibsndfileWritesIsARecordingWhateverItsName) {
  std::vector<float> tone(4000);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = 0.5f * static_cast<float>(std::sin(i * 0.3));
  const struct {
    const char *name;
    int format;
  } cases[] = {
      {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"wavex", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16},
      {"rifx", SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG},
      {"rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
      {"w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16},
      {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
      {"aifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT}, // float samples need AIFF-C
      {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {"caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16},
      {"au", SF_FORMAT_AU | SF_FORMAT_PCM_16},
      {"svx", SF_FORMAT_SVX | SF_FORMAT_PCM_16},
      {"voc", SF_FORMAT_VOC | SF_FORMAT_PCM_16},
      {"nist", SF_FORMAT_NIST | SF_FORMAT_PCM_16},
  };
  TempDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(std::string(c.name) + ".cas");
    // An ASSERT, as the check below means nothing without a file; a container that cannot be
    // written ends the test here instead of being passed over.
    ASSERT_TRUE(write_sound(path, tone, 22050, 1, c.format)) << sf_strerror(nullptr);
    EXPECT_TRUE(is_sound_file(path));
  }
}

TEST(SoundKind, NoRealImageAndNothingUnreadableIsARecording) {
  const std::string corpus = corpus_dir();
  if (corpus.empty()) GTEST_SKIP() << "the cassette corpus is not beside the project";
  size_t images = 0;
  for (const auto &e : std::filesystem::directory_iterator(corpus)) {
    if (e.path().extension() != ".cas") continue;
    ++images;
    EXPECT_FALSE(is_sound_file(e.path().string())) << e.path();
  }
  // Guards the loop above, which would pass without checking anything in a folder that holds no
  // .cas files; at least 11 must have been seen.
  EXPECT_GT(images, 10u);
  TempDir dir;
  write_file(dir.file("RIFF"), Bytes{'R', 'I', 'F', 'F'}); // cut short before its form
  write_file(dir.file("empty.wav"), Bytes{});
  // Four paths with no sound to recognise: four bytes that only begin like a WAV file, an empty
  // file under a sound's name, a path that does not exist, and a folder. Each must give a plain
  // false.
  for (const std::string &path :
       {dir.file("RIFF"), dir.file("empty.wav"), dir.file("missing.wav"), dir.path()})
    EXPECT_FALSE(is_sound_file(path)) << path;
}

} // namespace
