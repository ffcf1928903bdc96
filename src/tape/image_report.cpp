/*
 * Judges a tape image from its blocks as they go by, then words the verdict. add_block must see
 * the blocks in tape order, because it carries the state of the open file from one to the next;
 * set_end then records how the walk stopped. examine_bytes drives both from a single cas_walk. The
 * text functions only read the finished report: summary_text describes it in full, while
 * verify_text says "good" or lists what good() objects to.
 */
#include "image_report.h"

#include <cstring>

#include "cas_walk.h"
#include "tape_files.h"

namespace {

// Emulators append a "[CUE ... CUE]" block of their own after the last tape block.
bool starts_cue_trailer(const uint8_t *at, size_t at_hand) {
  static const char marker[] = "[CUE";
  // The array's size counts the terminating zero, which the file does not hold, so 4 bytes are
  // compared.
  const size_t n = sizeof marker - 1;
  // A null pointer or fewer than 4 bytes at hand means no trailer, and memcmp is not reached.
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

// A CUE trailer stops the walk at an unexpected byte but still counts as read to the end. Of the
// skipped stretches only junk spoils the verdict; silence, mended leaders and realigned blocks do
// not. A condition added here needs its own entry in verify_text.
bool ImageReport::good() const {
  const bool read_to_end = end.stop == ParseStop::clean_end || cue_trailer;
  return blocks > 0 && bad_blocks.empty() && ends_with_end_block && read_to_end &&
         skipped_bytes(StretchKind::junk) == 0 && empty_files.empty() && unended_files.empty() &&
         nameless_data.empty();
}

uint64_t ImageReport::skipped_bytes(StretchKind kind) const {
  uint64_t n = 0;
  for (const SkippedStretch &s : end.skipped)
    if (s.kind == kind) n += s.length;
  return n;
}

// Takes one whole block, laid out as sync, type, length, data, checksum. Until the increment at
// the end, blocks is the number of blocks before this one, and so serves as this block's index in
// the lists.
void ImageReport::add_block(const uint8_t *block) {
  if (!cas_block_good_at(block)) bad_blocks.push_back(blocks);
  const uint8_t type = cas_type_at(block);
  // Overwritten by every block, so after the walk it tells whether the last one was an end block.
  ends_with_end_block = type == cas_end_block;
  // Any other block ends a run of nameless data, so that the next run is reported anew.
  if (type != cas_data_block) nameless_ = false;
  if (type == cas_name_block) {
    // A name block while a file is still open shows that the earlier file lost its end block. The
    // last file on the tape has no name block after it, so it never gets here; ends_with_end_block
    // covers it.
    if (open_) unended_files.push_back(open_name_);
    open_ = true;
    // A name block too short to hold the file type says none.
    const bool says = block[2] > cas_name_file_type;
    open_name_ = blocks;
    open_type_ = says ? block[3 + cas_name_file_type] : 0;
    // Only these two types are expected to hold data; a file of another type, or of none stated,
    // may be empty without being suspect.
    open_needs_data_ =
        says && (open_type_ == tape_type_basic || open_type_ == tape_type_machine_code);
    open_has_data_ = false;
  } else if (type == cas_data_block) {
    open_has_data_ = true;
    // Only the first block of a run is listed: data blocks 5, 6 and 7 with no file open give just
    // 5.
    if (!open_ && !nameless_) nameless_data.push_back(blocks);
    nameless_ = !open_;
  } else if (type == cas_end_block) {
    // Emptiness is judged only at the end block. A file cut off by the next name block goes to
    // unended_files instead, even if it had no data.
    if (open_needs_data_ && !open_has_data_) {
      empty_files.push_back(open_name_);
      empty_file_types.push_back(open_type_);
    }
    // Cleared so that a second end block in a row does not list the same file again.
    open_needs_data_ = false;
    open_ = false;
  }
  ++blocks;
}

// Call it after the last add_block. at_stop points to the at_hand bytes where the walk stopped,
// and may be null after a clean end.
void ImageReport::set_end(const ParseEnd &how, uint32_t file_size, const uint8_t *at_stop,
                          size_t at_hand) {
  end = how;
  bytes_not_read = 0;
  // The offset test keeps the unsigned subtraction from wrapping; a stop at 900 in a file of 1000
  // leaves 100 bytes not read.
  if (end.stop != ParseStop::clean_end && end.offset <= file_size)
    bytes_not_read = file_size - end.offset;
  cue_trailer = end.stop == ParseStop::unexpected_byte && starts_cue_trailer(at_stop, at_hand);
}

ImageReport examine_bytes(const uint8_t *raw, uint32_t length, CasReading reading) {
  ImageReport r;
  const ParseEnd end = cas_walk(
      raw, length, [&](const uint8_t *block, uint32_t, uint32_t) { r.add_block(block); }, reading);
  const bool stopped = end.stop != ParseStop::clean_end;
  r.set_end(end, length, stopped ? raw + end.offset : nullptr, stopped ? length - end.offset : 0);
  return r;
}

ImageReport examine(const CasImage &image, CasReading reading) {
  return examine_bytes(image.raw.get(), image.raw_length, reading);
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

std::string stretch_text(const SkippedStretch &s) {
  const std::string where = " at offset " + std::to_string(s.offset);
  switch (s.kind) {
  case StretchKind::silence:
    return plural(s.length, "byte", "bytes") + " of silence" + where;
  case StretchKind::cue_trailer:
    return "CUE trailer of " + plural(s.length, "byte", "bytes") + where;
  case StretchKind::junk:
    return plural(s.length, "byte", "bytes") + " of junk" + where;
  case StretchKind::damaged_leader:
    return "damaged leader of " + plural(s.length, "byte", "bytes") + where + ", read as leader";
  case StretchKind::shifted:
    return plural(s.blocks, "block", "blocks") + " shifted by " + plural(s.shift, "bit", "bits") +
           " in " + plural(s.length, "byte", "bytes") + where + ", read realigned";
  }
  return "";
}

// Sums up by kind what stretch_text tells of one stretch. Damaged leaders are counted by stretch
// but realigned data by block, so shifted stretches of 3 and 4 blocks give "7 blocks read
// realigned". Empty when nothing was skipped or mended.
std::string skipped_text(const ImageReport &r) {
  uint64_t damaged = 0, realigned = 0;
  for (const SkippedStretch &s : r.end.skipped) {
    damaged += s.kind == StretchKind::damaged_leader;
    realigned += s.kind == StretchKind::shifted ? s.blocks : 0;
  }
  std::vector<std::string> parts;
  if (const uint64_t n = r.skipped_bytes(StretchKind::silence))
    parts.push_back(plural(n, "byte", "bytes") + " of silence skipped");
  if (const uint64_t n = r.skipped_bytes(StretchKind::cue_trailer))
    parts.push_back("CUE trailer of " + plural(n, "byte", "bytes") + " skipped");
  if (const uint64_t n = r.skipped_bytes(StretchKind::junk))
    parts.push_back(plural(n, "byte", "bytes") + " of junk skipped");
  if (damaged > 0)
    parts.push_back(plural(damaged, "damaged leader", "damaged leaders") + " mended");
  if (realigned > 0) parts.push_back(plural(realigned, "block", "blocks") + " read realigned");
  std::string text;
  for (const std::string &p : parts)
    text += (text.empty() ? "" : ", ") + p;
  return text;
}

// Blocks, bad checksums and the end are stated even when the counts are 0; the rest is added only
// where it applies.
std::string summary_text(const ImageReport &r) {
  std::string text = plural(r.blocks, "block", "blocks") + ", " +
                     plural(r.bad_blocks.size(), "bad checksum", "bad checksums") + ", " +
                     end_text(r);
  if (r.end.stop == ParseStop::clean_end && r.end.trailing_leader > 0)
    text += " after " + plural(r.end.trailing_leader, "leader byte", "leader bytes");
  if (r.blocks > 0 && !r.ends_with_end_block) text += ", no end block";
  if (!r.unended_files.empty()) text += ", " + unended_text(r);
  if (!r.nameless_data.empty()) text += ", " + nameless_text(r);
  const std::string skipped = skipped_text(r);
  if (!skipped.empty()) text += ", " + skipped;
  if (!r.empty_files.empty()) text += ", " + suspect_text(r);
  return text;
}

std::string suspect_text(const ImageReport &r) {
  if (r.empty_files.empty()) return "";
  constexpr size_t shown = 8;
  const bool one = r.empty_files.size() == 1;
  std::string text = one ? "suspect: file at block " : "suspect: files at blocks ";
  // add_block appends to empty_files and empty_file_types together, so one index serves both.
  for (size_t i = 0; i < r.empty_files.size() && i < shown; ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(r.empty_files[i]) +
            (r.empty_file_types[i] == 0 ? " (BASIC program)" : " (machine code)");
  }
  if (r.empty_files.size() > shown) text += ", ...";
  return text + (one ? " has no data block" : " have no data block");
}

std::string unended_text(const ImageReport &r) {
  if (r.unended_files.empty()) return "";
  const bool one = r.unended_files.size() == 1;
  return std::string(one ? "no end block for the file at block "
                         : "no end block for the files at blocks ") +
         index_list(r.unended_files);
}

std::string nameless_text(const ImageReport &r) {
  if (r.nameless_data.empty()) return "";
  const bool one = r.nameless_data.size() == 1;
  return std::string(one ? "data block " : "data blocks ") + index_list(r.nameless_data) +
         (one ? " with no name block before it" : " with no name block before them");
}

// Joins the two ways an end block can be missing. For name, data, name, data, unended_files holds
// block 0, and the second file shows only in the missing end block at the end.
std::string lost_end_text(const ImageReport &r) {
  std::string text = unended_text(r);
  if (r.blocks > 0 && !r.ends_with_end_block)
    text += (text.empty() ? "" : ", ") + std::string("no end block at the end");
  return text;
}

// A stop at a CUE trailer does not count as partial reading unless resync_more says there are
// blocks beyond it.
bool read_in_part(const ImageReport &r) {
  return r.end.stop != ParseStop::clean_end && (!r.cue_trailer || r.resync_more > 0);
}

// Brings its own "; " so that callers can append it as it is, empty or not.
std::string resync_hint(const ImageReport &r) {
  return r.resync_more > 0
             ? "; --resync finds " + plural(r.resync_more, "more block", "more blocks")
             : "";
}

std::string verify_text(const ImageReport &r) {
  const std::string skipped = skipped_text(r);
  const std::string hint = resync_hint(r);
  if (r.good()) {
    // The walk stopped where the trailer begins, so bytes_not_read is the trailer's size.
    std::string text = r.cue_trailer
                           ? "good, CUE trailer of " + plural(r.bytes_not_read, "byte", "bytes") +
                                 " after the last block"
                           : "good";
    if (!skipped.empty()) text += ", " + skipped;
    return text + hint;
  }
  // Every condition that makes good() false has an entry below, so the list is not empty here.
  // Skipped silence and mended leaders are listed too, though they alone would not have spoiled
  // the verdict.
  std::vector<std::string> problems;
  if (r.blocks == 0) problems.push_back("no blocks");
  if (!r.bad_blocks.empty())
    problems.push_back(plural(r.bad_blocks.size(), "bad checksum", "bad checksums") + " (block" +
                       (r.bad_blocks.size() == 1 ? " " : "s ") + index_list(r.bad_blocks) + ")");
  if (r.end.stop != ParseStop::clean_end && !r.cue_trailer) problems.push_back(end_text(r));
  if (r.blocks > 0 && !r.ends_with_end_block) problems.push_back("no end block");
  if (!r.unended_files.empty()) problems.push_back(unended_text(r));
  if (!r.nameless_data.empty()) problems.push_back(nameless_text(r));
  if (!skipped.empty()) problems.push_back(skipped);
  if (!r.empty_files.empty()) problems.push_back(suspect_text(r));
  std::string text;
  for (const std::string &p : problems)
    text += (text.empty() ? "" : ", ") + p;
  return text + hint;
}
