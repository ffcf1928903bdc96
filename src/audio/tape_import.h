// A tape recording read from a sound file and decoded into a cassette image.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cas_image.h"
#include "sound_file.h"
#include "tape_decode.h"
#include "tone_watch.h"

struct TapeImport {
  CasImage image;  // the decoded stream, parsed by the model
  TapeDecode tape; // the stream and where each block lies
  int sample_rate = 0;
  int channels = 0;
  int channel = -1;        // the channel decoded, -1 for the mix of all
  int64_t frames = 0;      // frames read
  int64_t frames_said = 0; // frames the header announced (0 when it does not say)
  // Frames read a second time, where the first reading may have lost something.
  int64_t frames_again = 0;
  double strength = 0; // the decoded channel's level in the tape's band, full scale 1
  // Tape tones that ended up in no block: a leader whose sync was never found, a block
  // whose sync was lost, the rest of a block after a dropout. In order, with their level.
  std::vector<SoundStretch> unread;

  // libsndfile stops quietly where a compressed file is damaged: fewer frames than it said.
  bool cut() const { return frames_said > 0 && frames < frames_said; }
  // The sound stops before the tape does: cut, or inside a block.
  bool stopped_early() const { return cut() || tape.ends_inside_block; }
};

// Decodes the recording at path; false with the reason when it cannot be read as sound.
// With ChannelChoice::automatic every channel is read once and the one whose first reading
// gives more good blocks is kept (on a tie, the one with the stronger tape signal); only it is
// read a second time where the first reading lost something.
// progress, when given, hears through the whole decoding how much of the work is done and how
// much there is: the frames read, out of the frames the file says it holds and a quarter more
// for the second reading, which then counts on to the end (the total is 0 when the file does
// not say how long it is); when it answers false the decoding stops and import_recording fails
// with import_stopped as the reason.
using ImportProgress = std::function<bool(int64_t frames_read, int64_t frames_said)>;
bool import_recording(const std::string &path, ChannelChoice choice, TapeImport &result,
                      std::string &reason, const ImportProgress &progress = nullptr);

extern const char *const import_stopped;

// Frames [from, to) of one channel of the recording at path (-1: the mix of all), as far as it
// holds them; empty when it cannot be read.
std::vector<int32_t> recording_part(const std::string &path, int channel, int64_t from,
                                    int64_t to); // "decoding stopped before the end"
