// What a picture of a recording shows, worked out once: the decoding (as import makes it),
// the sound's envelope, and the stretches to colour. The window and the drawn files both
// start from it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tape_envelope.h"
#include "tape_import.h"

enum class SpanKind {
  leader, // the leader before a block
  good,   // a block read with a good checksum
  bad,    // a block read with a bad one
  cut,    // the block the recording stops inside (import leaves it out)
  unread, // tape tones no block was read from
};

struct TapeSpan {
  double start = 0; // in samples
  double end = 0;
  SpanKind kind = SpanKind::good;
  int block = -1;   // the block's number as import lists it, for good and bad blocks
  uint8_t type = 0; // its type
};

struct TapePicture {
  std::string path;
  TapeImport import;
  TapeEnvelope envelope; // of the channel import decoded
  std::vector<TapeSpan> spans;
  int rate() const { return import.sample_rate; }
  double seconds() const { return static_cast<double>(import.frames) / import.sample_rate; }
};

// Decodes path as import does and gathers its envelope in a second pass over the samples.
// False with the reason when it cannot be read as sound.
bool load_tape_picture(const std::string &path, ChannelChoice channel, TapePicture &picture,
                       std::string &reason, const ImportProgress &progress = nullptr);

// For a picture whose path and import are set (a recording decoded before): its stretches and
// its envelope, the samples read once more. False with the reason.
bool gather_picture(TapePicture &picture, std::string &reason);

// The stretches to colour for a decoding: each block's leader and the block, in order, then
// the tape tones with no block.
std::vector<TapeSpan> tape_spans(const TapeImport &import);

struct Rgb {
  double r, g, b;
};
// The colour of each kind of stretch, the same in the files and in the window.
Rgb span_colour(SpanKind kind);
constexpr Rgb wave_colour_rgb{0.13, 0.19, 0.30}; // the sound itself

// "dragon.wav: 2.493 s at 44100 Hz, 3 blocks, 1 bad", and the tape tones with no block.
std::string picture_summary(const TapePicture &picture);

// The round step in seconds between a time axis' ticks, at least min_pixels apart.
double time_step(double pixels_per_second, double min_pixels = 90);
// A tick's label, "2.35 s", with the decimals the step needs.
std::string time_label(double seconds, double step);

// "12 DATA", or the number alone when short is asked.
std::string span_label(const TapeSpan &span, bool short_form);

// Seconds as import prints them: "5.999".
std::string seconds_text(double samples, int rate);

// A block's label placed on a picture: its centre and text.
struct SpanLabel {
  size_t span; // index into the spans
  double x;    // where the text's middle goes
  std::string text;
};

// Labels for the blocks drawn between left and right (x_of gives a sample's place, width a
// text's): each centred on its block, "12 DATA" where the block is at least half as wide, the
// number alone where only that stands clear of the others, none where even that would overlap. Bad
// blocks are placed first, so they keep theirs. In order of x.
std::vector<SpanLabel> place_labels(const std::vector<TapeSpan> &spans,
                                    const std::function<double(double)> &x_of,
                                    const std::function<double(const std::string &)> &width,
                                    double left, double right);
