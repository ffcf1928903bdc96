/*
 * Converts between a memory image and two disk file layouts, both with 16-bit fields high byte
 * first. disk_binary writes either one; read_disk_binary tells them apart by their opening bytes
 * and checks the structure before naming a format. Segmented files go through read_segments, which
 * gathers the pieces into one image and reports a gap through problem while still naming the
 * format.
 */
#include "disk_binary.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr uint8_t segment_preamble = 0x00, segment_postamble = 0xFF;
constexpr size_t segment_header = 5;
constexpr size_t segment_most = 0xFFFF; // a preamble's length field
constexpr uint8_t dragondos_start = 0x55, dragondos_end = 0xAA, dragondos_binary = 0x02;
constexpr size_t dragondos_header = 9;

void put16(std::vector<uint8_t> &out, size_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

uint16_t get16(const std::vector<uint8_t> &in, size_t at) {
  return static_cast<uint16_t>(in[at] << 8 | in[at + 1]);
}

std::string hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// Collects into a local image and hands it over only at a valid postamble, so a file that turns
// out to be no such binary leaves image as it was.
BinaryFormat read_segments(const std::vector<uint8_t> &file, MemoryImage &image,
                           std::string &problem) {
  MemoryImage read;
  bool first = true;
  size_t pos = 0;
  while (pos + segment_header <= file.size()) {
    const uint8_t kind = file[pos];
    const size_t length = get16(file, pos + 1);
    const uint16_t address = get16(file, pos + 3);
    // Moved past the header before the checks, so at a postamble pos equals the file size only if
    // nothing follows it.
    pos += segment_header;
    if (kind == segment_postamble) {
      // The postamble's length is zero and it must end the file, or this is no such binary.
      if (length != 0 || pos != file.size() || first) return BinaryFormat::none;
      read.exec = address;
      image = read;
      return BinaryFormat::coco_segments;
    }
    if (kind != segment_preamble || pos + length > file.size()) return BinaryFormat::none;
    // The first segment sets the load address, and each later one must begin where the bytes so
    // far end: 0x100 bytes loaded at 0x2600 want 0x2700 next. Only the first gap is worded, and
    // reading goes on to see whether the file is well formed.
    if (first) {
      read.load = address;
      first = false;
    } else if (address != read.load + read.bytes.size() && problem.empty()) {
      // A tape file loads in one piece from one address; filling the gap would invent bytes.
      problem = "its segments do not follow each other (" +
                hex4(static_cast<unsigned>(read.load + read.bytes.size())) + " then " +
                hex4(address) + "); a tape file loads in one piece";
    }
    read.bytes.insert(read.bytes.end(), file.begin() + pos, file.begin() + pos + length);
    pos += length;
  }
  return BinaryFormat::none;
}

} // namespace

const char *binary_format_name(BinaryFormat format) {
  switch (format) {
  case BinaryFormat::coco_segments:
    return "CoCo disk binary (segments)";
  case BinaryFormat::dragondos:
    return "DragonDOS binary";
  default:
    return "plain binary";
  }
}

std::vector<uint8_t> disk_binary(const MemoryImage &image, BinaryFormat format) {
  std::vector<uint8_t> out;
  if (format == BinaryFormat::dragondos) {
    out = {dragondos_start, dragondos_binary};
    put16(out, image.load);
    put16(out, image.bytes.size());
    put16(out, image.exec);
    out.push_back(dragondos_end);
    out.insert(out.end(), image.bytes.begin(), image.bytes.end());
    return out;
  }
  // A file of 64 KiB needs two segments: one length field holds no more than 0xFFFF.
  size_t done = 0;
  // Runs at least once, so an empty image still gets a segment of length 0; read_segments refuses
  // a postamble that comes first. 0x10000 bytes from address 0 become 0xFFFF bytes at 0 and one at
  // 0xFFFF.
  do {
    const size_t length = std::min(image.bytes.size() - done, segment_most);
    out.push_back(segment_preamble);
    put16(out, length);
    put16(out, image.load + done);
    out.insert(out.end(), image.bytes.begin() + done, image.bytes.begin() + done + length);
    done += length;
  } while (done < image.bytes.size());
  out.push_back(segment_postamble);
  put16(out, 0);
  put16(out, image.exec);
  return out;
}

BinaryFormat read_disk_binary(const std::vector<uint8_t> &file, MemoryImage &image,
                              std::string &problem) {
  problem.clear();
  // The size test comes first so that the header bytes exist to be read; the length field must
  // match what follows the header exactly.
  if (file.size() >= dragondos_header && file[0] == dragondos_start &&
      file[1] == dragondos_binary && file[8] == dragondos_end &&
      get16(file, 4) == file.size() - dragondos_header) {
    image.load = get16(file, 2);
    image.exec = get16(file, 6);
    image.bytes.assign(file.begin() + dragondos_header, file.end());
    return BinaryFormat::dragondos;
  }
  if (!file.empty() && file[0] == segment_preamble) return read_segments(file, image, problem);
  return BinaryFormat::none;
}
