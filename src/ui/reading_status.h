// What a side's status line says about how its file was read, as plain text pieces, and what
// reading left out of the file; no toolkit here, so both are tested as values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cas_image.h"

// The bytes from where reading stopped to the end of the file, and what they look like.
struct UnreadBytes {
  enum class Kind : uint8_t {
    none,    // read to the end
    silence, // nothing but 0x00 bytes
    trailer, // an emulator's "[CUE" trailer
    damage,  // anything else: may hold blocks
  };
  Kind kind = Kind::none;
  uint32_t offset = 0; // where reading stopped
  uint32_t count = 0;  // bytes not read
};
UnreadBytes unread_bytes(const CasImage &image);

// One stretch of the status line; alarm stretches are drawn in red.
struct StatusPiece {
  std::string text;
  bool alarm = false;
};

// "14 blocks, 1 bad" for a file read to its end, followed by "; [CUE trailer of 46 bytes not
// kept]" or "; [silence of ...]" for what reading rightly left; "stopped at offset 7360 (byte
// 0x66): 12,372 bytes not read" when reading stopped short; "could not read: REASON" after a
// failed load. Nothing for a side that has read nothing yet.
std::vector<StatusPiece> reading_status(const CasImage &image);

// 12372 as "12,372".
std::string group_thousands(uint64_t n);
