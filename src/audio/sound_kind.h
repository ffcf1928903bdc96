// Telling a sound file from a cassette image by its first bytes, never by its name: a file
// manager hands over whatever the user picked, and names lie (a WAV saved as x.cas).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Bytes enough for every container sound_magic knows.
constexpr size_t sound_magic_bytes = 20;

// Whether a file that starts with these bytes is a sound container libsndfile reads: WAV
// (RIFF, RIFX, RF64, BW64, Sony Wave64), FLAC, AIFF and AIFF-C, Ogg, CAF, AU, IFF 8SVX and
// 16SV, VOC, NIST SPHERE, or MP3 behind an ID3 tag. A .cas image starts with leader (0x55), silence
// (0x00) or a sync (0x3C), none of which begins any of these.
bool sound_magic(const uint8_t *head, size_t length);

// sound_magic of the file at path; false when it cannot be read, so that the image reader
// gets to say why.
bool is_sound_file(const std::string &path);
