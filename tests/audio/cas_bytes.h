// .cas byte streams spelled out by hand, for tests that need a tape of a particular shape.
#pragma once

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "test_support.h"

inline Bytes leader(size_t n) {
  return Bytes(n, 0x55);
}

// Sync, type, length, data and checksum.
inline Bytes block(uint8_t type, const Bytes &data) {
  Bytes b = {0x3C, type, static_cast<uint8_t>(data.size())};
  // Byte by byte: g++ 12 at -O3 takes a range insert here for an overrun and warns.
  for (uint8_t d : data)
    b.push_back(d);
  unsigned sum = type + data.size();
  for (uint8_t d : data)
    sum += d;
  b.push_back(static_cast<uint8_t>(sum));
  return b;
}

// A name block's data: name, file type 2 (machine code), binary, the gap flag, addresses.
inline Bytes name_data(const char *name, uint8_t gap_flag) {
  Bytes d(8, ' ');
  std::memcpy(d.data(), name, std::min<size_t>(std::strlen(name), 8));
  for (uint8_t b : {0x02, 0x00, static_cast<int>(gap_flag), 0x3F, 0x00, 0x3F, 0x00})
    d.push_back(b);
  return d;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes &p : parts)
    for (uint8_t b : p)
      all.push_back(b);
  return all;
}
