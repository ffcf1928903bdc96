// What a side's status line says about how its file was read, as plain text pieces, and what
// reading left out of the file; no toolkit here, so both are tested as values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cas_image.h"
#include "tape_import.h"

// The bytes reading did not take into blocks (from where the strict reading stopped to the end
// of the file, or the stretches the resync reading read past), and what they look like.
struct UnreadBytes {
  enum class Kind : uint8_t {
    none,    // read to the end
    silence, // nothing but 0x00 silence, read past
    trailer, // an emulator's "[CUE" trailer
    damage,  // anything else: may hold blocks
  };
  Kind kind = Kind::none;
  uint32_t offset = 0; // the first byte not read, silence aside
  uint32_t count = 0;  // bytes not read, silence aside
};
UnreadBytes unread_bytes(const CasImage &image);

// One stretch of the status line; alarm stretches are drawn in red, a link can be clicked.
struct StatusPiece {
  std::string text;
  bool alarm = false;
  bool link = false;    // reads the side again with the resync reading, or with picture:
  bool picture = false; // opens the picture of the side's recording
  // What the piece says in a line too long to show whole, when it can say it shorter.
  std::string brief = {};
};

// The link on a recording's status line that opens its picture.
extern const char *const show_recording_link; // "show the recording"

// "14 blocks, 1 bad" for a file read to its end, then what reading passed over: "; 1,234
// bytes not read" (the resync reading), "; [CUE trailer of 46 bytes not kept]", "; [silence of
// 300 bytes not kept]". "stopped at offset 7360 (byte 0x66): 12,372 bytes not read" when the
// strict reading stopped short, or, when the resync reading finds `more_blocks` there, "48 more
// blocks past offset 4277: " and the link "read them". "could not read: REASON" after a failed
// load; nothing for a side that has read nothing yet.
std::vector<StatusPiece> reading_status(const CasImage &image, size_t more_blocks = 0);

// The load_error Reload leaves when the side never loaded a file: shown as it is, since
// nothing failed to read.
extern const char *const nothing_loaded;

// 12372 as "12,372".
std::string group_thousands(uint64_t n);

// What decoding a recording said beyond its blocks, as import does on the command line, in red:
// "; tape tones with no block at 2.300 s" (and how many more places), "; reading stopped at
// 1.000 s of 2.490 s", "; the recording ends inside block 3, left out", "; no tape blocks found
// in the sound", "; suspect: ...". Taken from the decoding before its image moves on.
struct RecordingNotes {
  std::string channel;            // which channel of a recording with several: "left channel"
  std::vector<StatusPiece> notes; // each behind its own "; " piece
};
RecordingNotes recording_notes(const TapeImport &decoded);

// A side's whole line: reading_status; for a decoded recording (decoded is null for an image)
// "decoded from a recording: 3 blocks, 1 bad", with the channel of a stereo one, the link "show
// the recording", then its notes.
std::vector<StatusPiece> side_status(const CasImage &image, size_t more_blocks,
                                     const RecordingNotes *decoded);
