#include "cas_block.h"

#include <cstring>

uint8_t cas_checksum(uint8_t type, uint8_t length, const uint8_t *data) {
  // Summing in eight bits drops the carries as the tape format does, and lets the compiler
  // add sixteen bytes at a time.
  uint8_t sum = static_cast<uint8_t>(type + length);
  for (unsigned i = 0; i < length; ++i)
    sum = static_cast<uint8_t>(sum + data[i]);
  return sum;
}

void cas_set_name(CasBlock &block) {
  std::memset(block.name, 0, sizeof block.name);
  if (block.type == cas_name_block) std::memcpy(block.name, block.data.data(), 8);
}

std::string cas_list_text(const CasBlock &block) {
  if (!cas_block_good(block)) return "CRC Mismatch";
  std::string text;
  for (char c : block.name) {
    const auto u = static_cast<unsigned char>(c);
    if (u == 0) break;
    if (block.type == cas_name_block && (u < 0x20 || u >= 0x80)) break;
    text += c;
  }
  return text;
}
