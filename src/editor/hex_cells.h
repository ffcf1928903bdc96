// The hex editor's steps that need no window: cleaning what was typed into a cell, reading the
// grid back into a block, and the texts shown beside and under the grid.
#pragma once

#include <cstdint>
#include <string>

#include "cas_block.h"

constexpr int grid_cells = 256;  // 255 data bytes at most, then the checksum
constexpr int grid_columns = 16; // cells per row, and characters per text row
constexpr int grid_rows = grid_cells / grid_columns;

// A cell's text after cleaning, and whether cleaning had to change it.
struct CleanedCell {
  std::string text;
  bool changed = false;
};

// Upper-cases ASCII letters, keeps the first two bytes and turns every byte that is not a
// hexadecimal digit into "0"; the bytes of a non-ASCII character count as invalid.
CleanedCell clean_cell_text(const char *text);

// A cell's text read as hexadecimal up to its first non-digit; empty reads as 0, and only the
// low 8 bits are kept.
uint8_t read_cell_byte(const char *text);

// What grid cell `index` shows: a data byte, the stored checksum right after the data, or
// nothing beyond it. The focused cell drops its leading zero so typing into it is not fought.
void format_cell(const CasBlock &block, int index, bool focused, char out[3]);

// The 16 characters beside grid row `row`: printable bytes as themselves, "." for control
// bytes, bytes above 0x7E and "@" (the label would take it for a symbol), spaces past the
// checksum.
std::string text_row(const CasBlock &block, int row);

// The line under the grid: name, size and addresses of a name block, the size of any other.
std::string info_line(const CasBlock &block);

// The other side's copy of a block can be compared cell by cell: same type and length.
bool comparable_copies(const CasBlock &a, const CasBlock &b);

// Whether grid cell `index` (a data byte or the stored checksum) holds another byte in b.
bool cell_differs(const CasBlock &a, const CasBlock &b, int index);

// The info line's second line beside the other side's copy: "3 bytes differ from the right
// side's copy (marked); Ctrl+M merges".
std::string difference_line(int differing, const char *side);

// Takes the first `length` cell texts into the block's data and recomputes both checksums;
// a name block also takes its name from the new data. Texts past the data are not read.
void commit_texts(CasBlock &block, const char *const *texts);
