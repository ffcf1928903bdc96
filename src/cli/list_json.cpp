/*
 * Turns image reports into the JSON that list prints, partly as small ordered_json trees and
 * partly as text streamed straight out. JsonArrayWriter gathers text in pending_ and gives it to
 * put_ in large pieces; ListJsonWriter::add_image uses it to write one file's element, with a
 * small tree for each block and the keys and brackets between them written by hand. Those
 * hand-written parts must keep the two-space layout json_text gives. The flags empty_ and
 * list_empty_ decide whether a comma is due, so start_element must precede an element's pieces and
 * open_list its items, and finish must come last to hand over the rest.
 */
#include "list_json.h"

#include "block_stream.h"
#include "block_text.h"

namespace {

const char *stop_name(ParseStop stop) {
  switch (stop) {
  case ParseStop::clean_end:
    return "clean_end";
  case ParseStop::unexpected_byte:
    return "unexpected_byte";
  case ParseStop::truncated_block:
    return "truncated_block";
  }
  return "";
}

// The type column without the padding that keeps "END " as wide as the others.
std::string type_word(uint8_t type) {
  std::string text = block_type_text(type);
  // back() needs at least one character, so block_type_text must not return an empty text for any
  // type.
  if (text.back() == ' ') text.pop_back();
  return text;
}

// ordered_json keeps the order of insertion, so the order of the pairs here is the order in the
// output.
nlohmann::ordered_json block_json(const CasBlock &b, size_t index) {
  return {
      {"index", index},
      {"type", b.type},
      {"type_text", type_word(b.type)},
      {"length", b.length},
      {"stored_checksum", b.stored_checksum},
      {"computed_checksum", b.computed_checksum},
      {"good", cas_block_good(b)},
      {"leader", b.leader_count},
      {"text", cas_list_text(b)},
  };
}

const char *kind_name(StretchKind kind) {
  switch (kind) {
  case StretchKind::silence:
    return "silence";
  case StretchKind::cue_trailer:
    return "cue_trailer";
  case StretchKind::junk:
    return "junk";
  case StretchKind::damaged_leader:
    return "damaged_leader";
  case StretchKind::shifted:
    return "shifted";
  }
  return "";
}

nlohmann::ordered_json stretch_json(const SkippedStretch &s) {
  nlohmann::ordered_json j = {
      {"offset", s.offset}, {"length", s.length}, {"kind", kind_name(s.kind)}};
  if (s.kind == StretchKind::shifted) {
    j["shift"] = s.shift;
    j["blocks"] = s.blocks;
  }
  // Added after the optional fields so that text stays the last key for all kinds.
  j["text"] = stretch_text(s);
  return j;
}

} // namespace

// Which keys are present depends on stop, so a reader of the JSON has to look at that first: a
// clean end has trailing_leader, the other stops have offset and bytes_not_read.
nlohmann::ordered_json end_json(const ImageReport &report) {
  nlohmann::ordered_json end = {{"stop", stop_name(report.end.stop)}, {"text", end_text(report)}};
  if (report.end.stop == ParseStop::clean_end) {
    end["trailing_leader"] = report.end.trailing_leader;
  } else {
    end["offset"] = report.end.offset;
    end["bytes_not_read"] = report.bytes_not_read;
  }
  if (report.end.stop == ParseStop::unexpected_byte) {
    end["byte"] = report.end.byte;
    end["cue_trailer"] = report.cue_trailer;
  }
  // Only where something was skipped, so that the output for a plain image stays as it was.
  if (!report.end.skipped.empty()) {
    nlohmann::ordered_json skipped = nlohmann::ordered_json::array();
    for (const SkippedStretch &s : report.end.skipped)
      skipped.push_back(stretch_json(s));
    end["skipped"] = std::move(skipped);
  }
  return end;
}

namespace {

nlohmann::ordered_json summary_json(const ImageReport &report) {
  nlohmann::ordered_json summary = {{"blocks", report.blocks},
                                    {"bad_checksums", report.bad_blocks.size()},
                                    {"bad_blocks", report.bad_blocks},
                                    {"ends_with_end_block", report.ends_with_end_block},
                                    {"end", end_json(report)}};
  // Only where it applies, so that the output of every other image stays as it was.
  if (!report.empty_files.empty()) summary["files_without_data"] = report.empty_files;
  if (!report.unended_files.empty()) summary["files_without_end_block"] = report.unended_files;
  if (!report.nameless_data.empty()) summary["data_without_name_block"] = report.nameless_data;
  summary["good"] = report.good();
  summary["text"] = summary_text(report);
  return summary;
}

// The text of value as the whole array's dump has it depth levels in: every line after the
// first indented two spaces a level (strings in JSON hold no raw line ends).
std::string dump_at(const nlohmann::ordered_json &value, size_t depth) {
  // At depth 2 an object with one field gets its field line at 2 + 4 = 6 spaces and its closing
  // brace at 4.
  std::string text = json_text(value);
  const std::string indent(2 * depth, ' ');
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    out += c;
    if (c == '\n') out += indent;
  }
  return out;
}

// A threshold, not a limit: a piece can be longer, by whatever the last append put past it.
constexpr size_t piece_size = 64 * 1024;

} // namespace

JsonArrayWriter::JsonArrayWriter(std::function<void(const std::string &)> put)
    : put_(std::move(put)) {}

void JsonArrayWriter::start_element() {
  pending_ += empty_ ? "[\n  " : ",\n  ";
  empty_ = false;
}

void JsonArrayWriter::value(const nlohmann::ordered_json &value, size_t depth) {
  pending_ += dump_at(value, depth);
}

void JsonArrayWriter::open_object(const nlohmann::ordered_json &object, size_t depth) {
  // The dump ends in a line end, the indent and "}".
  const std::string text = dump_at(object, depth);
  // At depth 2 the part cut off is a line end, 4 spaces and the brace, 6 characters. The object
  // needs at least one field: an empty one dumps as "{}" without a line end, and the subtraction
  // would wrap.
  pending_.append(text, 0, text.size() - (2 * depth + 2));
}

void JsonArrayWriter::number_list(const std::vector<uint32_t> &numbers, size_t depth) {
  if (numbers.empty()) {
    pending_ += "[]";
    return;
  }
  pending_ += '[';
  for (size_t i = 0; i < numbers.size(); ++i) {
    pending_ += i == 0 ? "\n" : ",\n";
    pending_.append(2 * (depth + 1), ' ');
    pending_ += std::to_string(numbers[i]);
    // Checked after each number, so a long list does not pile up in pending_.
    flush_if_full();
  }
  pending_ += '\n';
  pending_.append(2 * depth, ' ');
  pending_ += ']';
}

void JsonArrayWriter::flush_if_full() {
  if (pending_.size() < piece_size) return;
  // A piece may end anywhere in the JSON, so the receiver can only join pieces, not parse them one
  // by one.
  put_(pending_);
  pending_.clear();
}

void JsonArrayWriter::add(const nlohmann::ordered_json &value) {
  start_element();
  this->value(value, 1);
  flush_if_full();
}

// depth is the item's own level: 3 puts it behind 6 spaces. One flag serves all lists, so a second
// list must not be opened inside an open one.
void JsonArrayWriter::list_item(size_t depth) {
  pending_ += list_empty_ ? "\n" : ",\n";
  pending_.append(2 * depth, ' ');
  list_empty_ = false;
}

// Takes the same depth as list_item and puts the bracket one level further out; without items it
// follows "[" directly, giving "[]" as a dump does.
void JsonArrayWriter::close_list(size_t depth) {
  if (!list_empty_) {
    pending_ += '\n';
    pending_.append(2 * (depth - 1), ' ');
  }
  pending_ += ']';
}

void JsonArrayWriter::finish() {
  pending_ += empty_ ? "[]" : "\n]";
  put_(pending_);
  pending_.clear();
}

void ListJsonWriter::add_image(const std::string &file, const CasImage &image,
                               const ImageReport &report, CasReading reading) {
  start_element();
  text("{\n    \"file\": ");
  value(file, 2);
  text(",\n    \"size\": " + std::to_string(image.raw_length) + ",\n    \"blocks\": [");
  open_list();
  // Each block's tree is gone once its text is in pending_, so memory does not grow with the
  // number of blocks.
  for_each_block(image.raw.get(), image.raw_length, reading,
                 [&](const CasBlock &block, size_t index) {
                   list_item(3);
                   value(block_json(block, index), 3);
                   flush_if_full();
                 });
  close_list(3);
  text(",\n    \"summary\": ");
  value(summary_json(report), 2);
  text("\n  }");
  flush_if_full();
}

nlohmann::ordered_json unreadable_json(const std::string &file, const std::string &reason) {
  return {{"file", file}, {"error", reason}};
}

std::string json_text(const nlohmann::ordered_json &value) {
  // The indent of 2 is what dump_at, open_object and the hand-written pieces count on; changing it
  // here alone would break the layout.
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
