// Damaged recordings of real tapes, made the way a worn tape or a bad read damages them.
#pragma once

#include <string>
#include <vector>

#include "cas_image.h"
#include "test_support.h"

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
