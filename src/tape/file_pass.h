// One pass over a file in pieces through a buffer that is reused from file to file, so that
// checking a large image or thousands of small ones costs no more memory than one piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "image_report.h"

class FilePass {
public:
  // capacity is the piece size; it is raised to hold at least a whole block and then some.
  explicit FilePass(size_t capacity = size_t{1} << 17);

  // Reads path once and fills report exactly as examine_bytes over the whole file would;
  // false with the system's reason when the file cannot be read.
  bool examine(const std::string &path, ImageReport &report, std::string &reason);

private:
  std::unique_ptr<uint8_t[]> buffer_;
  size_t capacity_;
};
