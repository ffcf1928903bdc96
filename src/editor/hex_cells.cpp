/*
 * Converts between a block's bytes and the texts of the hex grid, and words the lines shown with
 * it. Typed text is cleaned first, then parsed back into the block by commit_texts, which also
 * renews the checksums; format_cell and text_row go the other way. Grid indexes below the block's
 * length mean data, and the index equal to the length means the stored checksum. The functions
 * keep no state between calls, so what they return depends on their arguments alone.
 */
#include "hex_cells.h"

#include <cstdio>
#include <cstring>

namespace {

bool is_upper_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool shown_as_dot(uint8_t byte) {
  return byte < 0x20 || byte > 0x7E || byte == '@';
}

} // namespace

// The order matters: upper-casing first lets the last loop test for capitals only, and cutting
// before that loop keeps dropped characters out of it. "1g7" becomes "1G7", then "1G", then "10".
// Null gives an empty, unchanged text.
CleanedCell clean_cell_text(const char *text) {
  CleanedCell cleaned{text ? text : "", false};
  for (char &c : cleaned.text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
      cleaned.changed = true;
    }
  }
  if (cleaned.text.size() > 2) {
    cleaned.text.resize(2);
    cleaned.changed = true;
  }
  for (char &c : cleaned.text) {
    if (!is_upper_hex(c)) {
      c = '0';
      cleaned.changed = true;
    }
  }
  return cleaned;
}

uint8_t read_cell_byte(const char *text) {
  unsigned value = 0;
  // Masking at each step keeps the last two digits, so "1FF" reads as 0xFF; null skips the loop
  // and gives 0.
  for (const char *p = text; p && hex_digit(*p) >= 0; ++p)
    value = (value * 16 + static_cast<unsigned>(hex_digit(*p))) & 0xFF;
  return static_cast<uint8_t>(value);
}

void format_cell(const CasBlock &block, int index, bool focused, char out[3]) {
  out[0] = '\0';
  // With length 15, cell 14 is the last data byte, cell 15 the checksum, and cell 16 onwards stays
  // empty.
  if (index > block.length) return;
  const unsigned byte = index < block.length ? block.data[index] : block.stored_checksum;
  std::snprintf(out, 3, focused ? "%X" : "%.2X", byte);
}

std::string text_row(const CasBlock &block, int row) {
  std::string text(grid_columns, ' ');
  for (int q = 0; q < grid_columns; ++q) {
    const int i = row * grid_columns + q;
    // For length 20, row 1 fills five characters (16 to 20) and leaves eleven spaces.
    if (i > block.length) break;
    // The data area followed by the stored checksum: past a short block's data this is the
    // zero fill, and only a full block reaches the checksum.
    const uint8_t byte =
        i < static_cast<int>(block.data.size()) ? block.data[i] : block.stored_checksum;
    text[q] = shown_as_dot(byte) ? '.' : static_cast<char>(byte);
  }
  return text;
}

std::string info_line(const CasBlock &block) {
  char line[96];
  if (block.type == cas_name_block) {
    // The length is bounded by the field because a name that fills it has no terminating zero.
    const std::string name(block.name, strnlen(block.name, sizeof block.name));
    const uint8_t *load = block.data.data() + cas_name_load,
                  *exec = block.data.data() + cas_name_exec;
    std::snprintf(line, sizeof line, "Name: %s Size:%i Load: 0x%.2X%.2X Exec: 0x%.2X%.2X",
                  name.c_str(), block.length, load[0], load[1], exec[0], exec[1]);
  } else {
    std::snprintf(line, sizeof line, "Size:%i", block.length);
  }
  return line;
}

void commit_texts(CasBlock &block, const char *const *texts) {
  for (int j = 0; j < block.length; ++j)
    block.data[j] = read_cell_byte(texts[j]);
  // The sum must follow the loop, since it covers the new data; texts needs at least block.length
  // entries.
  const uint8_t sum = cas_checksum(block.type, block.length, block.data.data());
  block.stored_checksum = sum;
  block.computed_checksum = sum;
  if (block.type == cas_name_block) cas_set_name(block);
}

bool comparable_copies(const CasBlock &a, const CasBlock &b) {
  return a.type == b.type && a.length == b.length;
}

bool cell_differs(const CasBlock &a, const CasBlock &b, int index) {
  // Reads b at a's index, so callers check comparable_copies first.
  if (index > a.length) return false;
  return index < a.length ? a.data[index] != b.data[index] : a.stored_checksum != b.stored_checksum;
}

std::string difference_line(int differing, const char *side) {
  const std::string copy = std::string(" from the ") + side + " side's copy";
  if (differing == 0) return "No byte differs" + copy;
  return std::to_string(differing) + (differing == 1 ? " byte differs" : " bytes differ") + copy +
         " (marked); Ctrl+M merges";
}
