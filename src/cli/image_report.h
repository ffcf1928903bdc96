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

  // No bad checksum, at least one block, the last one an end block, and reading ran to
  // the end of the file or to a trailer.
  bool good() const;
};

ImageReport examine(const CasImage &image);

// "clean end of file", "unexpected byte 0x5B at offset 4327 with 154 bytes not read
// (CUE trailer)" or "truncated block at offset 900 with 20 bytes not read".
std::string end_text(const ImageReport &report);

// The list's closing line: blocks, bad checksums and how reading ended.
std::string summary_text(const ImageReport &report);

// verify's text after "FILE: ": "good", "good, CUE trailer ..." or the problems found.
std::string verify_text(const ImageReport &report);
