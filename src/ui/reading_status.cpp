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

// "14 blocks, 1 bad".
std::string block_count_text(const CasImage &image) {
  const size_t bad =
      static_cast<size_t>(std::count_if(image.blocks.begin(), image.blocks.end(),
                                        [](const CasBlock &b) { return !cas_block_good(b); }));
  std::string text = count_of(image.blocks.size(), "block", "blocks");
  if (bad > 0) text += ", " + group_thousands(bad) + " bad";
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
  UnreadBytes unread;
  bool any_silence = false, any_junk = false, any_trailer = false;
  const auto take = [&](uint32_t offset, uint32_t length) {
    if (unread.count == 0) unread.offset = offset;
    unread.count += length;
  };
  // What a reading passed over on its way: the resync reading's junk and trailer, and the
  // silence both readings read past.
  for (const SkippedStretch &s : image.parse_end.skipped) {
    switch (s.kind) {
    case StretchKind::silence:
      any_silence = true;
      break;
    case StretchKind::junk:
      any_junk = true;
      take(s.offset, s.length);
      break;
    case StretchKind::cue_trailer:
      any_trailer = true;
      take(s.offset, s.length);
      break;
    case StretchKind::damaged_leader: // read as leader
    case StretchKind::shifted:        // read realigned
      break;
    }
  }
  // Where the strict reading stopped, and everything after it.
  const ParseEnd &end = image.parse_end;
  if (end.stop != ParseStop::clean_end && image.raw && end.offset < image.raw_length) {
    // The report decides what a trailer is, as it does for the command line.
    ImageReport report;
    const uint8_t *at = image.raw.get() + end.offset;
    report.set_end(end, image.raw_length, at, image.raw_length - end.offset);
    take(end.offset, report.bytes_not_read);
    (report.cue_trailer ? any_trailer : any_junk) = true;
  }
  unread.kind = any_junk      ? UnreadBytes::Kind::damage
                : any_trailer ? UnreadBytes::Kind::trailer
                : any_silence ? UnreadBytes::Kind::silence
                              : UnreadBytes::Kind::none;
  return unread;
}

namespace {

// The bytes of one kind of stretch the reading passed over.
uint64_t stretch_bytes(const CasImage &image, StretchKind kind) {
  uint64_t n = 0;
  for (const SkippedStretch &s : image.parse_end.skipped)
    if (s.kind == kind) n += s.length;
  return n;
}

} // namespace

const char *const nothing_loaded = "nothing loaded: Reload reads again the file Load read";

std::vector<StatusPiece> reading_status(const CasImage &image, size_t more_blocks) {
  if (image.load_error == nothing_loaded) return {{nothing_loaded, true}};
  if (!image.load_error.empty()) return {{"could not read: " + image.load_error, true}};
  if (!image.raw && image.blocks.empty()) return {};

  const ParseEnd &end = image.parse_end;
  const bool stopped = end.stop != ParseStop::clean_end;
  const UnreadBytes unread = unread_bytes(image);
  // The list shows the blocks; when reading stopped short the line's room goes to that.
  if (stopped && unread.kind == UnreadBytes::Kind::damage) {
    if (more_blocks > 0)
      return {{count_of(more_blocks, "more block", "more blocks") + " past offset " +
                   std::to_string(end.offset) + ": ",
               true},
              {"read them", false, true}};
    const std::string what = end.stop == ParseStop::truncated_block
                                 ? " (block cut short)"
                                 : " (byte " + hex_byte(end.byte) + ")";
    return {{"stopped at offset " + std::to_string(end.offset) + what + ": " +
                 count_of(unread.count, "byte", "bytes") + " not read",
             true}};
  }

  std::vector<StatusPiece> pieces{{block_count_text(image)}};
  // What the resync reading read past without finding blocks in it may still hold some.
  if (const uint64_t junk = stretch_bytes(image, StretchKind::junk); junk > 0) {
    pieces.push_back({"; "});
    pieces.push_back({count_of(junk, "byte", "bytes") + " not read", true});
  }
  uint64_t trailer = stretch_bytes(image, StretchKind::cue_trailer);
  if (stopped) trailer += unread.count; // the strict reading stops at a trailer
  if (trailer > 0)
    pieces.push_back({"; [CUE trailer of " + count_of(trailer, "byte", "bytes") + " not kept]"});
  if (const uint64_t silence = stretch_bytes(image, StretchKind::silence); silence > 0)
    pieces.push_back({"; [silence of " + count_of(silence, "byte", "bytes") + " not kept]"});
  return pieces;
}

namespace {

std::string seconds_at(double samples, int rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", rate > 0 ? samples / rate : 0.0);
  return text;
}

} // namespace

RecordingNotes recording_notes(const TapeImport &r) {
  RecordingNotes said;
  if (r.channels == 2)
    said.channel = r.channel == 0 ? "left channel" : "right channel";
  else if (r.channels > 2)
    said.channel = r.channel < 0 ? std::to_string(r.channels) + " channels mixed"
                                 : "channel " + std::to_string(r.channel + 1) + " of " +
                                       std::to_string(r.channels);
  const auto note = [&](const std::string &text) {
    said.notes.push_back({"; "});
    said.notes.push_back({text, true});
  };
  if (r.tape.places.empty())
    note(r.frames == 0 && r.cut() ? "the recording could not be decoded"
         : r.strength > 0         ? "no tape blocks found in the sound"
                                  : "no sound in the recording");
  if (!r.unread.empty()) {
    std::string text =
        "tape tones with no block at " + seconds_at(r.unread[0].start, r.sample_rate);
    if (r.unread.size() > 1)
      text += " and " + count_of(r.unread.size() - 1, "more place", "more places");
    note(text);
  }
  // libsndfile stops quietly where a compressed file is damaged (where that is the start, the
  // note above says it all).
  if (r.cut() && r.frames > 0)
    note("reading stopped at " + seconds_at(static_cast<double>(r.frames), r.sample_rate) + " of " +
         seconds_at(static_cast<double>(r.frames_said), r.sample_rate));
  if (r.tape.ends_inside_block)
    note("the recording ends inside block " + std::to_string(r.image.blocks.size()) + ", left out");
  const ImageReport report = examine(r.image);
  if (const std::string suspect = suspect_text(report); !suspect.empty()) note(suspect);
  const std::string lost_end = r.stopped_early() ? unended_text(report) : lost_end_text(report);
  if (!lost_end.empty()) note(lost_end);
  if (const std::string lost_name = nameless_text(report); !lost_name.empty()) note(lost_name);
  return said;
}

const char *const show_recording_link = "show the recording";

std::vector<StatusPiece> side_status(const CasImage &image, size_t more_blocks,
                                     const RecordingNotes *decoded) {
  if (!decoded || !image.load_error.empty()) return reading_status(image, more_blocks);
  // Offsets in the decoded stream mean nothing to someone holding a recording: what reading
  // the sound passed over is in the notes instead.
  const std::string channel = decoded->channel.empty() ? "" : " (" + decoded->channel + ")";
  const std::string count = ": " + block_count_text(image);
  // The path label names the recording already: a narrow line keeps the count and the link.
  std::vector<StatusPiece> line(1);
  line[0].text = "decoded from a recording" + channel + count;
  line[0].brief = decoded->channel.empty() ? block_count_text(image) : decoded->channel + count;
  line.insert(line.end(), decoded->notes.begin(), decoded->notes.end());
  // Last, as every link of the line: a line too long keeps it and cuts what comes before.
  line.push_back({"; "});
  line.push_back({show_recording_link, false, true, true});
  return line;
}
