// Tape recordings in the window: loaded on either side (known by content, not by name),
// decoded by import's own code, reloaded, saved as images and never written over.
#include "gui_fixture.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Progress.H>
#include <FL/filename.H>
#include <algorithm>
#include <sndfile.h>

#include "list_view.h"
#include "recording_load.h"
#include "tape_import.h"

namespace {

const std::string real_wav = "dragon32_helloworld_real.wav";
const std::string dropout_wav = "dragon32_helloworld_real_dropout.wav";

// What zorvel-cas import decodes from the recording: the window must show the same.
TapeImport imported(const std::string &path) {
  TapeImport r;
  std::string reason;
  EXPECT_TRUE(import_recording(path, ChannelChoice::automatic, r, reason)) << reason;
  return r;
}

void expect_blocks(const std::vector<CasBlock> &want, const Side &side) {
  ASSERT_EQ(side.image.blocks.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_TRUE(same_block(want[i], side.image.blocks[i])) << "block " << i;
}

// The 16-bit mono samples of a WAV file.
std::vector<short> samples_of(const std::string &path, int &rate) {
  SF_INFO info{};
  SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return {};
  std::vector<short> samples(static_cast<size_t>(info.frames * info.channels));
  samples.resize(static_cast<size_t>(sf_read_short(f, samples.data(), samples.size())));
  sf_close(f);
  rate = info.samplerate;
  return samples;
}

// Writes interleaved 16-bit samples as a WAV file of `channels` channels.
bool write_wav(const std::string &path, const std::vector<short> &samples, int rate, int channels) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  const bool ok = sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size())) ==
                  static_cast<sf_count_t>(samples.size());
  sf_close(f);
  return ok;
}

std::string status_text(const Side &side) {
  return side.status->text();
}

} // namespace

TEST_F(GuiTest, RealRecordingLoadsOnEitherSideAsImportDecodesIt) {
  NEED_RECORDINGS();
  const std::string path = wav_file(real_wav);
  const TapeImport want = imported(path);
  ASSERT_EQ(want.image.blocks.size(), 3u);
  for (Side *side : {&left_side, &right_side}) {
    SCOPED_TRACE(side_name(*side));
    press_with_path(side->load_button, path);
    expect_blocks(want.image.blocks, *side);
    EXPECT_EQ(list_lines(side->list).size(), 4u); // header and three blocks
    EXPECT_EQ(side->path_label->label(), shorten_path(path));
    EXPECT_EQ(side->image.path, path);
    EXPECT_EQ(status_text(*side), "decoded from a recording: 3 blocks; show the recording");
    EXPECT_FALSE(edit_history.changed(side->image));
  }
  EXPECT_TRUE(script.alerts.empty());
}

// A dropout spoils a block, and a copy cut off inside a block loses it: both say so in red.
TEST_F(GuiTest, DamagedRecordingsShowBadBlocksInRedAndSayWhatWasLost) {
  NEED_RECORDINGS();
  TempDir dir;
  // The real recording cut 2.2 s in, inside its data block (sync at 2.099 s, end at 2.442 s).
  Bytes cut = read_file(wav_file(real_wav));
  cut.resize(44 + 2 * static_cast<size_t>(2.2 * 44100));
  write_file(dir.file("cut.wav"), cut);

  struct Case {
    std::string path;
    size_t blocks;
    std::vector<size_t> bad;
    std::string status;
  } cases[] = {
      {wav_file(dropout_wav),
       3,
       {1},
       "decoded from a recording: 3 blocks, 1 bad; show the recording"},
      {dir.file("cut.wav"),
       1,
       {},
       "decoded from a recording: 1 block; the recording ends inside block 1, left out; "
       "show the recording"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    press_with_path(right_side.load_button, c.path);
    ASSERT_EQ(right_side.image.blocks.size(), c.blocks);
    const std::vector<std::string> lines = list_lines(right_side.list);
    ASSERT_EQ(lines.size(), c.blocks + 1);
    EXPECT_EQ(lines, normal_lines(right_side.image.blocks));
    for (size_t i = 0; i < c.blocks; ++i) {
      const bool bad = std::find(c.bad.begin(), c.bad.end(), i) != c.bad.end();
      const std::string red = "@f@C" + std::to_string(FL_RED) + "@.";
      EXPECT_EQ(lines[i + 1].rfind(red, 0) == 0, bad) << lines[i + 1];
    }
    EXPECT_EQ(status_text(right_side), c.status);
    EXPECT_EQ(right_side.path_label->label(), shorten_path(c.path));
    // At the side's width the count and the link both show, the line in its short form.
    const std::string shown = right_side.status->shown_text();
    EXPECT_EQ(shown.rfind(std::to_string(c.blocks) + (c.blocks == 1 ? " block" : " blocks"), 0), 0u)
        << shown;
    EXPECT_GT(shown.size(), 18u);
    EXPECT_EQ(shown.substr(shown.size() - 18), show_recording_link) << shown;
  }
  // The line's red is where the trouble is: the last note, before the link.
  const std::vector<StatusPiece> &pieces = right_side.status->pieces();
  ASSERT_GE(pieces.size(), 3u);
  EXPECT_TRUE(pieces.back().link);
  EXPECT_TRUE(pieces[pieces.size() - 3].alarm);
}

// A recording dropped from a file manager loads as one chosen in the dialog.
TEST_F(GuiTest, DroppedRecordingIsDecoded) {
  NEED_RECORDINGS();
  load_dropped(right_side, "file://" + wav_file(dropout_wav) + "\r\n");
  EXPECT_TRUE(right_side.from_recording);
  EXPECT_EQ(status_text(right_side),
            "decoded from a recording: 3 blocks, 1 bad; show the recording");
  EXPECT_EQ(right_side.path_label->label(), shorten_path(wav_file(dropout_wav)));
}

// Load's dialog lists recordings under a filter of their own; Save As offers images only.
TEST(FileDialog, OpenHasATapeRecordingsFilterAndSaveOnlyImages) {
  // Each line of a filter is "name<TAB>pattern".
  const auto filters = [](FileMode mode) {
    std::vector<std::pair<std::string, std::string>> out;
    std::string all = file_dialog_filter(mode), line;
    for (size_t at = 0, end; at < all.size(); at = end + 1) {
      end = all.find('\n', at);
      if (end == std::string::npos) end = all.size();
      line = all.substr(at, end - at);
      const size_t tab = line.find('\t');
      if (tab != std::string::npos) out.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    return out;
  };
  const auto open = filters(FileMode::open);
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0].first, "Dragon CAS files");
  EXPECT_EQ(open[1].first, "Tape recordings");
  for (const char *name : {"tape.wav", "TAPE.WAV", "tape.flac", "tape.aiff", "tape.aif",
                           "tape.aifc", "tape.ogg", "tape.au"})
    EXPECT_TRUE(fl_filename_match(name, open[1].second.c_str())) << name;
  for (const char *name : {"tape.cas", "tape.txt", "wav"})
    EXPECT_FALSE(fl_filename_match(name, open[1].second.c_str())) << name;
  EXPECT_TRUE(fl_filename_match("tape.cas", open[0].second.c_str()));
  const auto save = filters(FileMode::save);
  ASSERT_EQ(save.size(), 1u);
  EXPECT_EQ(save[0].first, "Dragon CAS files");
}

// Of a stereo recording the channel that carries the tape is decoded, whichever it is.
TEST_F(GuiTest, StereoRecordingIsReadFromTheChannelThatCarriesTheTape) {
  NEED_RECORDINGS();
  int rate = 0;
  const std::vector<short> mono = samples_of(wav_file(real_wav), rate);
  ASSERT_FALSE(mono.empty());
  TempDir dir;
  for (int tape_channel : {0, 1}) {
    std::vector<short> stereo(mono.size() * 2, 0);
    for (size_t i = 0; i < mono.size(); ++i)
      stereo[2 * i + tape_channel] = mono[i];
    const std::string path = dir.file("stereo" + std::to_string(tape_channel) + ".wav");
    ASSERT_TRUE(write_wav(path, stereo, rate, 2));
    press_with_path(left_side.load_button, path);
    EXPECT_EQ(status_text(left_side), std::string("decoded from a recording (") +
                                          (tape_channel == 0 ? "left" : "right") +
                                          " channel): 3 blocks; show the recording");
    expect_blocks(imported(wav_file(real_wav)).image.blocks, left_side);
  }
}

// What a file is comes from its bytes: a .cas named x.wav is an image, a recording named
// x.cas a recording, and a file that only starts like a recording fails as one.
TEST_F(GuiTest, ContentNotNameTellsARecordingFromAnImage) {
  NEED_RECORDINGS();
  TempDir dir;
  const Bytes wav = read_file(wav_file(real_wav));
  const Bytes cas = encode({make_block(0x00, 15, 0x20), make_block(0x01, 4, 7)}, 2);
  Bytes wav_head(wav.begin(), wav.begin() + 12); // RIFF, a size, WAVE and nothing more
  Bytes low_rate = wav;
  low_rate[24] = 0xA0; // 4000 Hz
  low_rate[25] = 0x0F;
  struct Case {
    std::string name;
    Bytes bytes;
    bool recording;
    std::string status;
  } cases[] = {
      {"image.wav", cas, false, "2 blocks"},
      {"tape.cas", wav, true, "decoded from a recording: 3 blocks; show the recording"},
      {"tape", wav, true, "decoded from a recording: 3 blocks; show the recording"},
      {"head.cas", wav_head, false, "could not read: not a sound file libsndfile reads"},
      {"slow.cas", low_rate, false,
       "could not read: sample rate of 4000 Hz is too low for a tape signal (at least 8000 Hz)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.file(c.name), c.bytes);
    press_with_path(left_side.load_button, dir.file(c.name));
    EXPECT_EQ(left_side.from_recording, c.recording);
    EXPECT_EQ(status_text(left_side).substr(0, c.status.size()), c.status);
    const bool loaded = c.status.rfind("could not", 0) != 0;
    EXPECT_EQ(left_side.path_label->label(),
              loaded ? shorten_path(dir.file(c.name)) : std::string("(Empty)"));
  }
}

// Reload decodes the recording again, after the same question as for an image.
TEST_F(GuiTest, ReloadDecodesTheRecordingAgain) {
  NEED_RECORDINGS();
  TempDir dir;
  const std::string path = dir.file("tape.wav");
  write_file(path, read_file(wav_file(real_wav)));
  press_with_path(left_side.load_button, path);
  left_side.list->value(3);
  press(left_side.delete_button);
  ASSERT_EQ(left_side.image.blocks.size(), 2u);
  EXPECT_EQ(status_text(left_side),
            "unsaved: decoded from a recording: 2 blocks; show the recording");

  // The recording changed on disk meanwhile: Reload shows what is there now.
  write_file(path, read_file(wav_file(dropout_wav)));
  script.question_answers = {true};
  press(left_side.reload_button);
  ASSERT_EQ(script.questions.size(), 1u);
  EXPECT_NE(script.questions[0].find("left image has changes"), std::string::npos);
  expect_blocks(imported(wav_file(dropout_wav)).image.blocks, left_side);
  EXPECT_EQ(status_text(left_side),
            "decoded from a recording: 3 blocks, 1 bad; show the recording");
  EXPECT_EQ(left_side.image.path, path);
}

// Save As writes the decoded image as a .cas; onto a recording (told by its bytes) it refuses
// with a message naming the file and leaves the recording as it was.
TEST_F(GuiTest, SaveAsWritesAnImageAndRefusesToWriteOverARecording) {
  NEED_RECORDINGS();
  TempDir dir;
  const std::string path = dir.file("tape.wav");
  const Bytes wav = read_file(wav_file(real_wav));
  write_file(path, wav);
  write_file(dir.file("other.cas"), read_file(wav_file(dropout_wav)));
  press_with_path(left_side.load_button, path);

  for (const std::string &target : {path, dir.file("other.cas")}) {
    SCOPED_TRACE(target);
    const Bytes before = read_file(target);
    script.alerts.clear();
    press_with_path(left_side.save_button, target);
    ASSERT_EQ(script.alerts.size(), 1u);
    EXPECT_NE(script.alerts[0].find("\"" + target + "\" is a tape recording"), std::string::npos)
        << script.alerts[0];
    EXPECT_TRUE(script.questions.empty()) << "refused with no question before";
    EXPECT_EQ(read_file(target), before);
  }

  script.alerts.clear();
  const std::string out = dir.file("saved.cas");
  press_with_path(left_side.save_button, out);
  EXPECT_TRUE(script.alerts.empty());
  EXPECT_FALSE(edit_history.changed(left_side.image));
  // The bytes import writes for the same recording.
  const TapeImport want = imported(path);
  std::string reason;
  ASSERT_TRUE(want.image.save(dir.file("imported.cas"), ExistingFile::keep, reason)) << reason;
  EXPECT_EQ(read_file(out), read_file(dir.file("imported.cas")));
  EXPECT_EQ(read_file(path), wav);
}

namespace {

// What the progress box showed, and when to press its Cancel.
struct Watch {
  std::vector<float> values;
  bool always_shown = true;
  bool always_modal = true;
  size_t cancel_at = 0; // 0: never
  bool load_refused = true;
};
Watch watch;

void watch_box(const ProgressBox &box) {
  watch.values.push_back(box.bar->value());
  watch.always_shown = watch.always_shown && box.window->shown();
  watch.always_modal = watch.always_modal && Fl::modal() == box.window;
  if (watch.values.size() == 1) {
    // A drop or a load from elsewhere while decoding is refused: the side is about to change.
    const SideSnapshot before = snapshot(right_side);
    load_path(right_side, wav_file(real_wav));
    watch.load_refused = snapshot(right_side).label == before.label;
  }
  if (watch.values.size() == watch.cancel_at) box.cancel->do_callback();
}

// A recording of the real tape played over and over, long enough to take a while.
std::string long_recording(const TempDir &dir) {
  int rate = 0;
  const std::vector<short> once = samples_of(wav_file(real_wav), rate);
  std::vector<short> many;
  for (int i = 0; i < 12; ++i)
    many.insert(many.end(), once.begin(), once.end());
  const std::string path = dir.file("long.wav");
  return write_wav(path, many, rate, 1) ? path : "";
}

struct ProgressSetting {
  ProgressSetting() {
    progress_delay = 0;
    progress_hook = watch_box;
    watch = Watch{};
  }
  ~ProgressSetting() {
    progress_delay = 0.25;
    progress_hook = nullptr;
  }
};

} // namespace

TEST_F(GuiTest, LongDecodingShowsProgressAndTheWindowTakesNoOtherLoad) {
  NEED_RECORDINGS();
  TempDir dir;
  const std::string path = long_recording(dir);
  ASSERT_FALSE(path.empty());
  ProgressSetting setting;
  press_with_path(left_side.load_button, path);

  ASSERT_GE(watch.values.size(), 2u); // the first piece and the last are always shown
  EXPECT_TRUE(watch.always_shown);
  EXPECT_TRUE(watch.always_modal);
  EXPECT_TRUE(std::is_sorted(watch.values.begin(), watch.values.end()));
  EXPECT_EQ(watch.values.back(), 1.0f);
  EXPECT_TRUE(watch.load_refused);
  EXPECT_EQ(status_text(left_side), "decoded from a recording: 36 blocks; show the recording");
  EXPECT_EQ(right_side.path_label->label(), std::string("(Empty)"));
  EXPECT_EQ(Fl::modal(), nullptr); // the box is gone
}

TEST_F(GuiTest, CancelledDecodingLeavesTheSideAsItWas) {
  NEED_RECORDINGS();
  TempDir dir;
  const std::string path = long_recording(dir);
  ASSERT_FALSE(path.empty());
  press_with_path(left_side.load_button, wav_file(dropout_wav));
  const SideSnapshot before = snapshot(left_side);
  const std::string status_before = status_text(left_side);

  ProgressSetting setting;
  watch.cancel_at = 2;
  press_with_path(left_side.load_button, path);
  EXPECT_EQ(watch.values.size(), 2u); // nothing more after the Cancel
  expect_unchanged(before, left_side, "load cancelled");
  EXPECT_EQ(status_text(left_side), status_before);
  EXPECT_TRUE(script.alerts.empty());
  EXPECT_EQ(Fl::modal(), nullptr);

  // Reload of a recording cancelled the same way keeps what the side held.
  watch = Watch{};
  watch.cancel_at = 1;
  press(left_side.reload_button);
  EXPECT_EQ(watch.values.size(), 1u);
  expect_unchanged(before, left_side, "reload cancelled");
}
