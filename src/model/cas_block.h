// One cassette block as held in memory, and the checksum rule of the tape format.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The bytes of the tape format: a leader of 0x55 before every block, then the sync byte.
constexpr uint8_t cas_leader_byte = 0x55;
constexpr uint8_t cas_sync_byte = 0x3C;
// Block types.
constexpr uint8_t cas_name_block = 0x00;
constexpr uint8_t cas_data_block = 0x01;
constexpr uint8_t cas_end_block = 0xFF;

// A block type the machine writes.
constexpr bool cas_known_type(uint8_t t) {
  return t == cas_name_block || t == cas_data_block || t == cas_end_block;
}
// Where a name block keeps its fields after the eight bytes of the name; addresses are high
// byte first.
constexpr size_t cas_name_file_type = 8;
constexpr size_t cas_name_ascii_flag = 9;
constexpr size_t cas_name_gap_flag = 10;
constexpr size_t cas_name_exec = 11;
constexpr size_t cas_name_load = 13;

struct CasBlock {
  uint8_t type = 0;                // 0x00 name, 0x01 data, 0xFF end; others carried through
  uint8_t length = 0;              // number of valid bytes in data
  std::array<uint8_t, 255> data{}; // positions from length on stay zero
  uint8_t stored_checksum = 0;     // as read from the file; the byte written back on save
  uint8_t computed_checksum = 0;   // recomputed from type, length and data
  uint32_t leader_count = 0;       // 0x55 bytes read before this block's sync byte
  char name[16] = {};              // name blocks: data bytes 0..7 then NUL; otherwise all zero
};

// (type + length + data[0..length-1]) modulo 256.
uint8_t cas_checksum(uint8_t type, uint8_t length, const uint8_t *data);

// Fills block.name from its data for a name block, clears it for any other type.
void cas_set_name(CasBlock &block);

// What a block list shows after the checksums: the name of a good block (a name block's
// cut at its first control or non-ASCII byte), or "CRC Mismatch".
std::string cas_list_text(const CasBlock &block);

inline bool cas_block_good(const CasBlock &block) {
  return block.stored_checksum == block.computed_checksum;
}
