// Sound files through libsndfile, kept to what the tape code needs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Which channel of a stereo recording carries the tape.
enum class ChannelChoice { automatic, left, right, mix };

// Takes count samples in [-1, 1], the next piece of a sound; false when they could not be
// taken (the producer stops then).
using SampleSink = std::function<bool(const float *samples, size_t count)>;

// Makes a sound and hands it to put piece by piece, in order; false when put refused one.
// A sound made this way is never held whole in memory.
using SampleSource = std::function<bool(const SampleSink &put)>;

// Writes the samples source makes as a mono file: FLAC when path ends in ".flac", WAV otherwise,
// with bits per sample 8, 16, 24 or 32 (32 is float). False with the reason on failure.
// Samples outside [-1, 1] are clipped. An existing file at path is replaced in one step, or
// left as it was.
bool write_sound_file(const std::string &path, const SampleSource &source, int sample_rate,
                      int bits, std::string &reason);

// The same for samples already in memory.
bool write_sound_file(const std::string &path, const std::vector<float> &samples, int sample_rate,
                      int bits, std::string &reason);

// Whether write_sound_file writes FLAC to path: it ends in ".flac" in any case.
bool flac_path(const std::string &path);

// Why write_sound_file refuses path and bits (FLAC holds no 8 or 32-bit samples), or empty:
// lets a caller refuse before doing the work.
std::string sound_format_problem(const std::string &path, int bits);
