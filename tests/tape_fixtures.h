// Small tapes built byte by byte for the tests: blocks, files and the damage real images show.
#pragma once

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "cas_image.h"
#include "test_support.h"

inline Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Bytes run(size_t n, uint8_t byte) {
  return Bytes(n, byte);
}

inline Bytes leader(size_t n) {
  return run(n, 0x55);
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes &p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

// leader 0x55 bytes, then sync, type, length, data and checksum (the good one unless given).
inline Bytes block(uint32_t leader, uint8_t type, const Bytes &data, int checksum = -1) {
  Bytes b = run(leader, 0x55);
  // Byte by byte: g++ 12 at -O3 takes a range insert here for an overrun and warns.
  b.push_back(0x3C);
  b.push_back(type);
  b.push_back(static_cast<uint8_t>(data.size()));
  for (uint8_t d : data)
    b.push_back(d);
  b.push_back(checksum >= 0 ? static_cast<uint8_t>(checksum)
                            : cas_checksum(type, static_cast<uint8_t>(data.size()), data.data()));
  return b;
}

// Sync, type, length, data and the good checksum, with no leader.
inline Bytes block(uint8_t type, const Bytes &data) {
  return block(0, type, data);
}

// A name block's data: name, file type 2 (machine code), binary, the gap flag, addresses.
inline Bytes name_data(const char *name, uint8_t gap_flag) {
  Bytes d(8, ' ');
  std::memcpy(d.data(), name, std::min<size_t>(std::strlen(name), 8));
  for (uint8_t b : {0x02, 0x00, static_cast<int>(gap_flag), 0x3F, 0x00, 0x3F, 0x00})
    d.push_back(b);
  return d;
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

// ---- Damaged recordings of real tapes, made the way a worn tape or a bad read damages them ----

// Blocks of a corpus image; empty (and the test should skip) when the corpus is absent.
inline std::vector<CasBlock> corpus_blocks(const std::string &name) {
  const std::string dir = corpus_dir();
  CasImage image;
  if (dir.empty() || !image.load(dir + "/" + name)) return {};
  return image.blocks;
}

// A wrong checksum byte: the data are intact, the tape no longer vouches for them.
inline void spoil_checksum(std::vector<CasBlock> &blocks, size_t i) {
  blocks[i].stored_checksum ^= 0x01;
}

// A data byte read wrong; the stored checksum no longer matches.
inline void spoil_data(std::vector<CasBlock> &blocks, size_t i, size_t byte = 7) {
  blocks[i].data[byte] ^= 0x40;
  blocks[i].computed_checksum =
      cas_checksum(blocks[i].type, blocks[i].length, blocks[i].data.data());
}

// A different block that still carries a good checksum: a misread that happens to sum right.
inline void rewrite_data(std::vector<CasBlock> &blocks, size_t i) {
  CasBlock &b = blocks[i];
  b.data[0] ^= 0x10;
  b.data[1] ^= 0x01;
  b.stored_checksum = b.computed_checksum = cas_checksum(b.type, b.length, b.data.data());
}

inline void drop_block(std::vector<CasBlock> &blocks, size_t i) {
  blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(i));
}

inline void double_block(std::vector<CasBlock> &blocks, size_t i) {
  blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(i), blocks[i]);
}

// Writes blocks as a .cas file through the model and returns the bytes written.
inline Bytes write_recording(const std::string &path, const std::vector<CasBlock> &blocks) {
  CasImage image;
  image.blocks = blocks;
  image.save(path);
  return read_file(path);
}
