// The list command's content as JSON, for scripts.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cas_image.h"
#include "image_report.h"

// A JSON array written piece by piece, so that a report of millions of entries needs no
// record of them: the text is the same as json_text of the whole array at once. put receives
// the text in pieces of some tens of kilobytes.
class JsonArrayWriter {
public:
  explicit JsonArrayWriter(std::function<void(const std::string &)> put);
  JsonArrayWriter(const JsonArrayWriter &) = delete;
  JsonArrayWriter &operator=(const JsonArrayWriter &) = delete;

  // One element whole (a file that could not be read, as unreadable_json).
  void add(const nlohmann::ordered_json &value);
  // Closes the array and hands over what is left; nothing may be added after it.
  void finish();

  // An element written in pieces: start_element, then text and values, as the whole
  // array's dump has them.
  void start_element();
  void text(const std::string &piece) { pending_ += piece; }
  // A value depth levels into the array's dump.
  void value(const nlohmann::ordered_json &value, size_t depth);
  // An object's fields without its closing brace, for more fields to follow.
  void open_object(const nlohmann::ordered_json &object, size_t depth);
  // Numbers as an array's dump has them, handed over as they go.
  void number_list(const std::vector<uint32_t> &numbers, size_t depth);
  // Hands over what has gathered once it is a piece's worth.
  void flush_if_full();

  // Arrays inside an element, depth levels in, element by element: open_list, then
  // list_item before each element, close_list.
  void open_list() { list_empty_ = true; }
  void list_item(size_t depth);
  void close_list(size_t depth);

private:
  std::function<void(const std::string &)> put_;
  std::string pending_;
  bool empty_ = true;
  bool list_empty_ = true;
};

// The list's array: each file's blocks are walked as they are written.
class ListJsonWriter : public JsonArrayWriter {
public:
  using JsonArrayWriter::JsonArrayWriter;
  // One file: its blocks with the list's columns and the summary, field by field. The blocks
  // are read from the image's bytes as reading reads them; its block list is not used.
  void add_image(const std::string &file, const CasImage &image, const ImageReport &report,
                 CasReading reading);
};

// How reading ended, as the list's summary gives it: the stop, where and why, and what was
// skipped.
nlohmann::ordered_json end_json(const ImageReport &report);

// A file that could not be read, with the system's reason.
nlohmann::ordered_json unreadable_json(const std::string &file, const std::string &reason);

// Text of the whole array; bytes of a path that are not UTF-8 are replaced, not fatal.
std::string json_text(const nlohmann::ordered_json &value);
