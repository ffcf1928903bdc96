// The list command's content as JSON, for scripts.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "cas_image.h"
#include "image_report.h"

// The list's array written piece by piece while the blocks are walked, so that a file of
// millions of tiny blocks needs no record of them: the text is the same as json_text of the
// whole array at once. put receives the text in pieces of some tens of kilobytes.
class ListJsonWriter {
public:
  explicit ListJsonWriter(std::function<void(const std::string &)> put);
  ListJsonWriter(const ListJsonWriter &) = delete;
  ListJsonWriter &operator=(const ListJsonWriter &) = delete;

  // One file: its blocks with the list's columns and the summary, field by field. The blocks
  // are read from the image's bytes as reading reads them; its block list is not used.
  void add_image(const std::string &file, const CasImage &image, const ImageReport &report,
                 CasReading reading);
  // A file that could not be read, as unreadable_json.
  void add(const nlohmann::ordered_json &value);
  // Closes the array and hands over what is left; nothing may be added after it.
  void finish();

private:
  void start_element();
  void write(const nlohmann::ordered_json &value, size_t depth);
  void flush_if_full();

  std::function<void(const std::string &)> put_;
  std::string pending_;
  bool empty_ = true;
};

// A file that could not be read, with the system's reason.
nlohmann::ordered_json unreadable_json(const std::string &file, const std::string &reason);

// Text of the whole array; bytes of a path that are not UTF-8 are replaced, not fatal.
std::string json_text(const nlohmann::ordered_json &value);
