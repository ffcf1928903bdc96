// Files put on tape the way the machine's ROM writes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cas_block.h"

// The 0x55 bytes the ROM writes after every motor start.
constexpr uint32_t rom_leader = 128;

struct TapeFileSpec {
  std::string name; // up to 8 characters; padded with spaces
  uint8_t type = 0;
  uint8_t ascii_flag = 0;
  uint8_t gap_flag = 0;
  uint16_t exec = 0;
  uint16_t load = 0;
  std::vector<uint8_t> bytes;
};

// Appends a name block, data blocks of up to 255 bytes and an end block to blocks, with the
// leaders the ROM leaves between them: a full leader after every motor start (before the name
// block, before the first data block, before every block of a file with gaps) and the 0x55
// that ends one block and the one that starts the next counted with the leader.
void append_tape_file(std::vector<CasBlock> &blocks, const TapeFileSpec &recipe);

// Host text as an ASCII file's bytes: every line ends in 0x0D, as the machine writes text.
std::vector<uint8_t> ascii_file_bytes(const std::string &text);

// The lines of an ASCII file as host text, each ending in '\n'.
std::string ascii_file_text(const std::vector<uint8_t> &bytes);
