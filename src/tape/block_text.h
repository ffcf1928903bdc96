// One block as text, in the same columns and words as the window's block list.
#pragma once

#include <cstddef>
#include <string>

#include "cas_block.h"

// The list's header, without the window's font codes.
extern const char *const block_list_header;

// The same header with the leader column the command-line list adds.
extern const char *const block_list_header_with_leader;

// "NAME", "DATA", "END " or "0x3A": the type column, always four characters.
std::string block_type_text(uint8_t type);

// "NAME  %3u  %3u  %3u %s": type, size, both checksums and the trailing text.
std::string block_columns(const CasBlock &block);

// "%.3u NAME  %3u  %3u  %3u %s": the window's line for block index, without colour codes.
std::string block_line(const CasBlock &block, size_t index);

// block_line with the trailing text padded to its widest ("CRC Mismatch") and the block's
// leader count after it, so the window's line stays a prefix of it.
std::string block_line_with_leader(const CasBlock &block, size_t index);
