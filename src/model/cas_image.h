// A loaded cassette image: its blocks, the bytes last read, and where they came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cas_block.h"

// Why parsing stopped; the window ignores it, command-line reports use it.
enum class ParseStop : uint8_t {
  clean_end,       // end of file where a leader or sync byte belongs
  unexpected_byte, // a byte that is neither leader nor sync
  truncated_block, // a block whose header, data or checksum runs past the end of the file
};

struct ParseEnd {
  ParseStop stop = ParseStop::clean_end;
  uint32_t offset = 0;          // where the stop happened (the sync byte for a truncated block)
  uint8_t byte = 0;             // the unexpected byte
  uint32_t trailing_leader = 0; // 0x55 bytes after the last block that were dropped
};

struct CasImage {
  std::vector<CasBlock> blocks;   // in file order
  std::unique_ptr<uint8_t[]> raw; // bytes of the file last read
  uint32_t raw_length = 0;        // size of that file
  std::string path;               // path of the last successful load
  ParseEnd parse_end;             // how the last parse ended

  // Reads the whole file and parses it; false when it could not be read whole.
  bool load(const std::string &file_path);
  // Reads the whole file into raw and leaves blocks empty, for a pass that walks the bytes
  // itself; path is left as it was. False when it could not be read whole.
  bool read(const std::string &file_path);
  // Fills blocks from raw.
  void parse();
  // Takes bytes that came from elsewhere than a file (a decoded tape) as raw and parses them;
  // path is left as it was.
  void parse_bytes(const uint8_t *bytes, size_t length);
  // Writes the image as a .cas stream; false when the file could not be written whole.
  // An existing file at that path is replaced in one step, or left as it was.
  bool save(const std::string &file_path) const;
  // Inserts a copy of block in front of the block at index.
  void insert_before(size_t index, const CasBlock &block);
  // Removes the block at index.
  void erase(size_t index);
};
