#include "reading_status.h"

#include <algorithm>
#include <cstdio>

#include "cas_block.h"
#include "image_report.h"

namespace {

std::string count_of(uint64_t n, const char *one, const char *many) {
  return group_thousands(n) + " " + (n == 1 ? one : many);
}

std::string hex_byte(uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%.2X", static_cast<unsigned>(b));
  return text;
}

} // namespace

std::string group_thousands(uint64_t n) {
  std::string digits = std::to_string(n);
  for (size_t at = digits.size(); at > 3; at -= 3)
    digits.insert(at - 3, ",");
  return digits;
}

UnreadBytes unread_bytes(const CasImage &image) {
  const ParseEnd &end = image.parse_end;
  if (end.stop == ParseStop::clean_end || !image.raw || end.offset >= image.raw_length) return {};
  // The report decides what a trailer is, as it does for the command line.
  ImageReport report;
  const uint8_t *at = image.raw.get() + end.offset;
  report.set_end(end, image.raw_length, at, image.raw_length - end.offset);
  UnreadBytes unread;
  unread.offset = end.offset;
  unread.count = report.bytes_not_read;
  if (report.cue_trailer)
    unread.kind = UnreadBytes::Kind::trailer;
  else if (std::all_of(at, at + unread.count, [](uint8_t b) { return b == 0x00; }))
    unread.kind = UnreadBytes::Kind::silence;
  else
    unread.kind = UnreadBytes::Kind::damage;
  return unread;
}

std::vector<StatusPiece> reading_status(const CasImage &image) {
  if (!image.load_error.empty()) return {{"could not read: " + image.load_error, true}};
  if (!image.raw && image.blocks.empty()) return {};

  const size_t bad =
      static_cast<size_t>(std::count_if(image.blocks.begin(), image.blocks.end(),
                                        [](const CasBlock &b) { return !cas_block_good(b); }));
  std::string counts = count_of(image.blocks.size(), "block", "blocks");
  if (bad > 0) counts += ", " + group_thousands(bad) + " bad";

  const UnreadBytes unread = unread_bytes(image);
  const std::string not_read = count_of(unread.count, "byte", "bytes");
  switch (unread.kind) {
  case UnreadBytes::Kind::none:
    return {{counts}};
  case UnreadBytes::Kind::silence:
    return {{counts + "; "}, {"[silence of " + not_read + " not kept]"}};
  case UnreadBytes::Kind::trailer:
    return {{counts + "; "}, {"[CUE trailer of " + not_read + " not kept]"}};
  case UnreadBytes::Kind::damage:
    break;
  }
  const std::string where = "stopped at offset " + std::to_string(unread.offset);
  const std::string what = image.parse_end.stop == ParseStop::truncated_block
                               ? " (block cut short)"
                               : " (byte " + hex_byte(image.parse_end.byte) + ")";
  // The list shows the blocks; the room on the line goes to what is missing from it.
  return {{where + what + ": " + not_read + " not read", true}};
}
