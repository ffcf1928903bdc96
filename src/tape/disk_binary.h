// Machine code as the disk systems keep it: the CoCo's segment format (each segment a
// preamble with length and address, a postamble with the exec address) and DragonDOS's
// binary file (a 9-byte header with load address, length and exec address).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Bytes that load at one address and start at another.
struct MemoryImage {
  std::vector<uint8_t> bytes;
  uint16_t load = 0;
  uint16_t exec = 0;
};

enum class BinaryFormat : uint8_t { none, coco_segments, dragondos };

// "CoCo disk binary (segments)" and so on, for messages.
const char *binary_format_name(BinaryFormat format);

// The largest file either format holds in one piece: what fits from address 0 to 0xFFFF.
constexpr size_t memory_size = 0x10000;

// The file for image in format; image.load + its size must not pass memory_size.
std::vector<uint8_t> disk_binary(const MemoryImage &image, BinaryFormat format);

// Recognises a file in one of the formats and reads it into image. Returns the format, or
// none for a file in neither. A file that is in a format but cannot be one tape file
// (segments with a gap between them) returns its format and sets problem.
BinaryFormat read_disk_binary(const std::vector<uint8_t> &file, MemoryImage &image,
                              std::string &problem);
