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
  if (text.back() == ' ') text.pop_back();
  return text;
}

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
  j["text"] = stretch_text(s);
  return j;
}

} // namespace

nlohmann::ordered_json image_json(const std::string &file, const CasImage &image,
                                  const ImageReport &report, CasReading reading) {
  nlohmann::ordered_json blocks = nlohmann::ordered_json::array();
  for_each_block(
      image.raw.get(), image.raw_length, reading,
      [&](const CasBlock &block, size_t index) { blocks.push_back(block_json(block, index)); });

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

  nlohmann::ordered_json summary = {{"blocks", report.blocks},
                                    {"bad_checksums", report.bad_blocks.size()},
                                    {"bad_blocks", report.bad_blocks},
                                    {"ends_with_end_block", report.ends_with_end_block},
                                    {"end", std::move(end)}};
  // Only where it applies, so that the output of every other image stays as it was.
  if (!report.empty_files.empty()) summary["files_without_data"] = report.empty_files;
  summary["good"] = report.good();
  summary["text"] = summary_text(report);
  return {{"file", file},
          {"size", image.raw_length},
          {"blocks", std::move(blocks)},
          {"summary", std::move(summary)}};
}

nlohmann::ordered_json unreadable_json(const std::string &file, const std::string &reason) {
  return {{"file", file}, {"error", reason}};
}

std::string json_text(const nlohmann::ordered_json &value) {
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
