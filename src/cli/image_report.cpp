/*
 * Walks the raw bytes of an image once and puts the result into words. examine_bytes passes each
 * block that cas_walk finds to add_block, which counts it and tracks the file still open, then
 * tells set_end how the walk stopped. Together they fill one ImageReport, which good and the text
 * functions only read. Blocks must be added in tape order, because the open file and the type of
 * the last block carry over from one call to the next.
 */
#include "image_report.h"

#include <cstring>

#include "cas_walk.h"

namespace {

// Emulators append a "[CUE ... CUE]" block of their own after the last tape block.
bool starts_cue_trailer(const uint8_t *at, size_t at_hand) {
  static const char marker[] = "[CUE";
  // Leaves out the terminating zero, so 4 bytes are compared, and only if that many are at hand.
  const size_t n = sizeof marker - 1;
  return at && at_hand >= n && std::memcmp(at, marker, n) == 0;
}

std::string plural(size_t n, const char *one, const char *many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "3, 7, 12" with at most a handful of indices; the list command shows them all.
std::string index_list(const std::vector<size_t> &indices) {
  // Ten bad blocks give 8 indices and then ", ...".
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

// A program with no data makes the image bad even when the checksum of each block is right.
bool ImageReport::good() const {
  const bool read_to_end = end.stop == ParseStop::clean_end || cue_trailer;
  return blocks > 0 && bad_blocks.empty() && ends_with_end_block && read_to_end &&
         empty_files.empty();
}

// Until the last line raises it, blocks is the index of this block counted from 0, which is what
// bad_blocks and empty_files store.
void ImageReport::add_block(const uint8_t *raw, uint32_t sync) {
  if (!cas_block_good_at(raw, sync)) bad_blocks.push_back(blocks);
  const uint8_t type = cas_type_at(raw, sync);
  ends_with_end_block = type == 0xFF;
  if (type == 0x00) {
    // The file type is the name block's ninth data byte; a shorter name block says none.
    constexpr uint8_t type_at = 8;
    // The data length is at sync + 2 and the data starts at sync + 3, so the type is at sync + 11
    // and exists only if the length is 9 or more. Without it the type is stored as 0, but no data
    // is asked for.
    const bool says = raw[sync + 2] > type_at;
    open_name_ = blocks;
    open_type_ = says ? raw[sync + 3 + type_at] : 0;
    // Only types 0 and 2, which suspect_text words as BASIC program and machine code, are expected
    // to bring a data block.
    open_needs_data_ = says && (open_type_ == 0 || open_type_ == 2);
    open_has_data_ = false;
  } else if (type == 0x01) {
    open_has_data_ = true;
  } else if (type == 0xFF) {
    // Decided at the end block: name, end with type 0 is listed; name, data, end is not. Another
    // name block before the end starts the question afresh.
    if (open_needs_data_ && !open_has_data_) {
      empty_files.push_back(open_name_);
      empty_file_types.push_back(open_type_);
    }
    // Keeps a second end block in a row from listing the same file twice.
    open_needs_data_ = false;
  }
  ++blocks;
}

void ImageReport::set_end(const ParseEnd &how, uint32_t file_size, const uint8_t *at_stop,
                          size_t at_hand) {
  end = how;
  bytes_not_read = 0;
  // The offset test keeps the unsigned subtraction from wrapping. A stop at 4327 in a file of 4481
  // bytes leaves 154 not read.
  if (end.stop != ParseStop::clean_end && end.offset <= file_size)
    bytes_not_read = file_size - end.offset;
  // A truncated block is never taken for a trailer, whatever bytes it starts with.
  cue_trailer = end.stop == ParseStop::unexpected_byte && starts_cue_trailer(at_stop, at_hand);
}

ImageReport examine_bytes(const uint8_t *raw, uint32_t length) {
  ImageReport r;
  const ParseEnd end =
      cas_walk(raw, length, [&](uint32_t sync, uint32_t) { r.add_block(raw, sync); });
  const bool stopped = end.stop != ParseStop::clean_end;
  // After a clean end there is nothing at the stop, so null and 0 are passed; starts_cue_trailer
  // tests for null first.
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
  if (!r.empty_files.empty()) text += ", " + suspect_text(r);
  return text;
}

std::string suspect_text(const ImageReport &r) {
  if (r.empty_files.empty()) return "";
  constexpr size_t shown = 8;
  const bool one = r.empty_files.size() == 1;
  std::string text = one ? "suspect: file at block " : "suspect: files at blocks ";
  for (size_t i = 0; i < r.empty_files.size() && i < shown; ++i) {
    if (i > 0) text += ", ";
    // add_block appends to both vectors together, so index i means the same file in each.
    text += std::to_string(r.empty_files[i]) +
            (r.empty_file_types[i] == 0 ? " (BASIC program)" : " (machine code)");
  }
  if (r.empty_files.size() > shown) text += ", ...";
  return text + (one ? " has no data block" : " have no data block");
}

std::string verify_text(const ImageReport &r) {
  if (r.good())
    return r.cue_trailer ? "good, CUE trailer of " + plural(r.bytes_not_read, "byte", "bytes") +
                               " after the last block"
                         : "good";
  // The tests below cover the same five conditions as good(), so at least one problem is found and
  // the text is not empty.
  std::vector<std::string> problems;
  if (r.blocks == 0) problems.push_back("no blocks");
  if (!r.bad_blocks.empty())
    problems.push_back(plural(r.bad_blocks.size(), "bad checksum", "bad checksums") + " (block" +
                       (r.bad_blocks.size() == 1 ? " " : "s ") + index_list(r.bad_blocks) + ")");
  if (r.end.stop != ParseStop::clean_end && !r.cue_trailer) problems.push_back(end_text(r));
  if (r.blocks > 0 && !r.ends_with_end_block) problems.push_back("no end block");
  if (!r.empty_files.empty()) problems.push_back(suspect_text(r));
  std::string text;
  for (const std::string &p : problems)
    text += (text.empty() ? "" : ", ") + p;
  return text;
}
