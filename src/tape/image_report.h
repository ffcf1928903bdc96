// What a loaded image says about itself: bad blocks and how reading ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cas_image.h"

struct ImageReport {
  size_t blocks = 0;
  std::vector<size_t> bad_blocks; // indices whose stored and computed checksums differ
  ParseEnd end;                   // as the model recorded it
  uint32_t bytes_not_read = 0;    // from the stop to the end of the file
  bool cue_trailer = false;       // the stop is an emulator's "[CUE" trailer, not damage
  bool ends_with_end_block = false;
  size_t resync_more = 0; // blocks a resync reading finds past the stop, where one was tried
  // Name blocks of files that end with no data block although their file type (BASIC
  // program or machine code) cannot be empty: a block lost on the way to the image.
  std::vector<size_t> empty_files;
  std::vector<uint8_t> empty_file_types; // the file type byte of each
  // Name blocks of files that the next file's name block followed before their end block
  // came: an end block lost between two files. (The last file's is ends_with_end_block.)
  std::vector<size_t> unended_files;
  // Data blocks that come where no file is open (at the start, or after an end block): the
  // name block before them was lost. Only the first of each such stretch.
  std::vector<size_t> nameless_data;

  // No bad checksum, at least one block, the last one an end block, no file that lost its
  // data or its end block, reading ran to the end of the file or to a trailer, and no bytes were
  // skipped as junk.
  bool good() const;
  // Bytes of the stretches of one kind that reading skipped.
  uint64_t skipped_bytes(StretchKind kind) const;

  // Counts the whole block whose bytes (sync to checksum) start at block.
  void add_block(const uint8_t *block);
  // Records how the walk ended in a file of file_size bytes; at_stop holds the bytes from
  // the stop on (as many as are at hand, four suffice) to recognise a trailer.
  void set_end(const ParseEnd &how, uint32_t file_size, const uint8_t *at_stop, size_t at_hand);

private:
  // The file whose name block came last and has not ended yet.
  size_t open_name_ = 0;
  uint8_t open_type_ = 0;
  bool open_needs_data_ = false;
  bool open_has_data_ = false;
  bool open_ = false;
  bool nameless_ = false; // inside a stretch of data blocks with no file open
};

// Goes once through the bytes of a whole file.
ImageReport examine_bytes(const uint8_t *raw, uint32_t length,
                          CasReading reading = CasReading::strict);

// The same for the bytes an image was loaded from.
ImageReport examine(const CasImage &image, CasReading reading = CasReading::strict);

// "clean end of file", "unexpected byte 0x5B at offset 4327 with 154 bytes not read
// (CUE trailer)" or "truncated block at offset 900 with 20 bytes not read".
std::string end_text(const ImageReport &report);

// "12 bytes of silence at offset 0", "20 bytes of junk at offset 900", "4 blocks shifted by
// 3 bits in 160 bytes at offset 122, read realigned", ...
std::string stretch_text(const SkippedStretch &stretch);

// What was skipped, in short: "35 bytes of silence skipped, 4 blocks read realigned"; empty
// when nothing was.
std::string skipped_text(const ImageReport &report);

// The list's closing line: blocks, bad checksums and how reading ended.
std::string summary_text(const ImageReport &report);

// "suspect: file at block 0 (BASIC program) has no data block", or empty when every file
// that needs data has some.
std::string suspect_text(const ImageReport &report);

// "no end block for the file at block 4" (files at blocks 4, 9), or empty when every file but
// perhaps the last was closed by its end block.
std::string unended_text(const ImageReport &report);

// "data block 0 with no name block before it", or empty when every data block is in a file.
std::string nameless_text(const ImageReport &report);

// What import says when the recording did not give every file its end block: the files that
// lost theirs between files, and "no end block at the end" where the tape stops
// without one; empty when nothing is missing.
std::string lost_end_text(const ImageReport &report);

// Whether reading stopped before the end of the file with more than an emulator's trailer
// behind the stop, so that what follows was not read.
bool read_in_part(const ImageReport &report);

// "; --resync finds 4 more blocks", or empty when a resync reading finds none more.
std::string resync_hint(const ImageReport &report);

// verify's text after "FILE: ": "good", "good, CUE trailer ..." or the problems found, and
// "; --resync finds N more blocks" where that is so.
std::string verify_text(const ImageReport &report);
