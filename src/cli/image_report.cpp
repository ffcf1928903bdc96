#include "image_report.h"

#include <cstring>

#include "cas_walk.h"

namespace {

// Emulators append a "[CUE ... CUE]" block of their own after the last tape block.
bool starts_cue_trailer(const uint8_t *at, size_t at_hand) {
  static const char marker[] = "[CUE";
  const size_t n = sizeof marker - 1;
  return at && at_hand >= n && std::memcmp(at, marker, n) == 0;
}

std::string plural(size_t n, const char *one, const char *many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "3, 7, 12" with at most a handful of indices; the list command shows them all.
std::string index_list(const std::vector<size_t> &indices) {
  constexpr size_t shown = 8;
  std::string text;
  for (size_t i = 0; i < indices.size() && i < shown; ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(indices[i]);
  }
  if (indices.size() > shown) text += ", ...";
  return text;
}

} // namespace

bool ImageReport::good() const {
  const bool read_to_end = end.stop == ParseStop::clean_end || cue_trailer;
  return blocks > 0 && bad_blocks.empty() && ends_with_end_block && read_to_end;
}

void ImageReport::add_block(const uint8_t *raw, uint32_t sync) {
  if (!cas_block_good_at(raw, sync)) bad_blocks.push_back(blocks);
  ends_with_end_block = cas_type_at(raw, sync) == 0xFF;
  ++blocks;
}

void ImageReport::set_end(const ParseEnd &how, uint32_t file_size, const uint8_t *at_stop,
                          size_t at_hand) {
  end = how;
  bytes_not_read = 0;
  if (end.stop != ParseStop::clean_end && end.offset <= file_size)
    bytes_not_read = file_size - end.offset;
  cue_trailer = end.stop == ParseStop::unexpected_byte && starts_cue_trailer(at_stop, at_hand);
}

ImageReport examine_bytes(const uint8_t *raw, uint32_t length) {
  ImageReport r;
  const ParseEnd end =
      cas_walk(raw, length, [&](uint32_t sync, uint32_t) { r.add_block(raw, sync); });
  const bool stopped = end.stop != ParseStop::clean_end;
  r.set_end(end, length, stopped ? raw + end.offset : nullptr, stopped ? length - end.offset : 0);
  return r;
}

ImageReport examine(const CasImage &image) {
  return examine_bytes(image.raw.get(), image.raw_length);
}

std::string end_text(const ImageReport &r) {
  char hex[8];
  switch (r.end.stop) {
  case ParseStop::clean_end:
    return "clean end of file";
  case ParseStop::unexpected_byte:
    std::snprintf(hex, sizeof hex, "0x%.02X", static_cast<unsigned>(r.end.byte));
    return std::string("unexpected byte ") + hex + " at offset " + std::to_string(r.end.offset) +
           " with " + plural(r.bytes_not_read, "byte", "bytes") + " not read" +
           (r.cue_trailer ? " (CUE trailer)" : "");
  case ParseStop::truncated_block:
    return "truncated block at offset " + std::to_string(r.end.offset) + " with " +
           plural(r.bytes_not_read, "byte", "bytes") + " not read";
  }
  return "";
}

std::string summary_text(const ImageReport &r) {
  std::string text = plural(r.blocks, "block", "blocks") + ", " +
                     plural(r.bad_blocks.size(), "bad checksum", "bad checksums") + ", " +
                     end_text(r);
  if (r.end.stop == ParseStop::clean_end && r.end.trailing_leader > 0)
    text += " after " + plural(r.end.trailing_leader, "leader byte", "leader bytes");
  if (r.blocks > 0 && !r.ends_with_end_block) text += ", no end block";
  return text;
}

std::string verify_text(const ImageReport &r) {
  if (r.good())
    return r.cue_trailer ? "good, CUE trailer of " + plural(r.bytes_not_read, "byte", "bytes") +
                               " after the last block"
                         : "good";
  std::vector<std::string> problems;
  if (r.blocks == 0) problems.push_back("no blocks");
  if (!r.bad_blocks.empty())
    problems.push_back(plural(r.bad_blocks.size(), "bad checksum", "bad checksums") + " (block" +
                       (r.bad_blocks.size() == 1 ? " " : "s ") + index_list(r.bad_blocks) + ")");
  if (r.end.stop != ParseStop::clean_end && !r.cue_trailer) problems.push_back(end_text(r));
  if (r.blocks > 0 && !r.ends_with_end_block) problems.push_back("no end block");
  std::string text;
  for (const std::string &p : problems)
    text += (text.empty() ? "" : ", ") + p;
  return text;
}
