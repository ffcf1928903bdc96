/*
 * Copies a name byte by byte, turning control bytes into C escapes.
 */
#include "shown_name.h"

#include <cstdio>

std::string escape_controls(const std::string &name) {
  std::string shown;
  shown.reserve(name.size());
  for (const char ch : name) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the test below.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7F) {
      shown += ch;
      continue;
    }
    switch (c) {
    case '\a':
      shown += "\\a";
      break;
    case '\b':
      shown += "\\b";
      break;
    case '\t':
      shown += "\\t";
      break;
    case '\n':
      shown += "\\n";
      break;
    case '\v':
      shown += "\\v";
      break;
    case '\f':
      shown += "\\f";
      break;
    case '\r':
      shown += "\\r";
      break;
    default: {
      char octal[8];
      // Padded to three digits, so a digit following in the name stays apart: 0x01 then '7' gives
      // \0017.
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      shown += octal;
    }
    }
  }
  return shown;
}
