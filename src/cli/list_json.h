// The list command's content as JSON, for scripts.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "cas_image.h"
#include "image_report.h"

// One file: its blocks with the list's columns and the summary, field by field. The blocks
// are read from the image's bytes as reading reads them; its block list is not used.
nlohmann::ordered_json image_json(const std::string &file, const CasImage &image,
                                  const ImageReport &report, CasReading reading);

// A file that could not be read, with the system's reason.
nlohmann::ordered_json unreadable_json(const std::string &file, const std::string &reason);

// Text of the whole array; bytes of a path that are not UTF-8 are replaced, not fatal.
std::string json_text(const nlohmann::ordered_json &value);
