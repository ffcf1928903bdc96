/*
 * Lays one block out as text in layers: block_columns sets type, size and both checksums before
 * the text from cas_list_text, block_line puts the index in front, and block_line_with_leader pads
 * that line and appends the leader count.
 */
#include "block_text.h"

#include <cstdio>

const char *const block_list_header = "Num Type Size CRCF CRCC";
const char *const block_list_header_with_leader = "Num Type Size CRCF CRCC Name         Leader";

namespace {
constexpr size_t widest_trailing_text = 12; // "CRC Mismatch"; names have at most 8
}

std::string block_type_text(uint8_t type) {
  switch (type) {
  case cas_name_block:
    return "NAME";
  case cas_data_block:
    return "DATA";
  case cas_end_block:
    return "END ";
  // The prefix and two digits fill four characters, the width "END " is padded to, so the columns
  // that follow stay aligned.
  default: {
    char hex[5];
    std::snprintf(hex, sizeof hex, "0x%.02X", static_cast<unsigned>(type));
    return hex;
  }
  }
}

std::string block_columns(const CasBlock &block) {
  char head[48];
  std::snprintf(head, sizeof head, "%s  %3u  %3u  %3u ", block_type_text(block.type).c_str(),
                static_cast<unsigned>(block.length), static_cast<unsigned>(block.stored_checksum),
                static_cast<unsigned>(block.computed_checksum));
  return head + cas_list_text(block);
}

std::string block_line(const CasBlock &block, size_t index) {
  // The index keeps all its digits past 999, as the window's "%.3u" does.
  char number[24];
  std::snprintf(number, sizeof number, "%.3zu ", index);
  return number + block_columns(block);
}

std::string block_line_with_leader(const CasBlock &block, size_t index) {
  const std::string trailing = cas_list_text(block);
  std::string line = block_line(block, index);
  // The sizes are unsigned, so without this test a text longer than 12 would wrap the subtraction
  // into a huge padding; one of 8 gets 4 spaces.
  if (trailing.size() < widest_trailing_text)
    line.append(widest_trailing_text - trailing.size(), ' ');
  char leader[16];
  std::snprintf(leader, sizeof leader, " %6u", static_cast<unsigned>(block.leader_count));
  return line + leader;
}
