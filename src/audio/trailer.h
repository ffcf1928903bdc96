// The byte after a block's checksum: the ROM always writes a 0x55 there, so a reading that hears
// it there read the block in step. The crossing decoder and the second reading judge it alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Bits of the byte after the checksum that may be misheard: a slip of one bit reads that 0x55
// as 0xAA or 0xAB, seven or eight bits off.
constexpr int trailer_errors = 2;

// Whether that byte, heard bits of it with errors wrong, is the 0x55. A slip gets nearly every
// bit wrong; a recording may stop inside the byte, or before it (nothing to tell a slip by).
constexpr bool trailer_fits(int errors, int heard) {
  return heard == 0 || (errors <= trailer_errors && 2 * errors < heard);
}

// How many of the bits from bits[from] on (one to an element, lowest first, as far as they go,
// eight at most) differ from those of value.
inline int bits_off(const std::vector<uint8_t> &bits, size_t from, uint8_t value) {
  int off = 0;
  for (size_t k = 0; k < 8 && from + k < bits.size(); ++k)
    off += bits[from + k] != ((value >> k) & 1) ? 1 : 0;
  return off;
}
