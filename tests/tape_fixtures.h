// Small tapes built byte by byte for the tests: blocks, files and the damage real images show.
#pragma once

#include <string>

#include "cas_block.h"
#include "test_support.h"

inline Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Bytes run(size_t n, uint8_t byte) {
  return Bytes(n, byte);
}

// leader 0x55 bytes, then sync, type, length, data and checksum (the good one unless given).
inline Bytes block(uint32_t leader, uint8_t type, const Bytes &data, int checksum = -1) {
  Bytes b = run(leader, 0x55);
  b.insert(b.end(), {0x3C, type, static_cast<uint8_t>(data.size())});
  b.insert(b.end(), data.begin(), data.end());
  b.push_back(checksum >= 0 ? static_cast<uint8_t>(checksum)
                            : cas_checksum(type, static_cast<uint8_t>(data.size()), data.data()));
  return b;
}

// A small file as the machine writes it: name block, two data blocks, end block, with a
// full leader before the name and the data and two leader bytes between blocks.
inline Bytes tape_file(const char *name, uint8_t seed) {
  Bytes header(name, name + 8);
  header.insert(header.end(), {0x02, 0x00, 0x00, 0x3F, 0x00, 0x3F, 0x00});
  Bytes d1, d2;
  for (int i = 0; i < 40; ++i)
    d1.push_back(static_cast<uint8_t>(seed + i * 7));
  for (int i = 0; i < 9; ++i)
    d2.push_back(static_cast<uint8_t>(seed ^ (i * 31)));
  return block(16, 0x00, header) + block(16, 0x01, d1) + block(2, 0x01, d2) + block(2, 0xFF, {});
}

// bytes as the tape sends them (least significant bit first), k one-bits early: every byte
// now starts k bits into a byte of the result. The last byte is filled with one-bits.
inline Bytes slipped(const Bytes &bytes, unsigned k) {
  Bytes out;
  uint32_t acc = (1u << k) - 1;
  unsigned bits = k;
  for (uint8_t b : bytes) {
    acc |= uint32_t{b} << bits;
    out.push_back(static_cast<uint8_t>(acc));
    acc >>= 8;
  }
  out.push_back(static_cast<uint8_t>(acc | (0xFFu << bits)));
  return out;
}
