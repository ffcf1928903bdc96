// Reading images and writing results with the system's reason when something fails.
#pragma once

#include <functional>
#include <string>

#include "cas_image.h"

// Loads path into image; on failure returns false and sets reason ("No such file or
// directory", "Is a directory", ...).
bool load_image(const std::string &path, CasImage &image, std::string &reason,
                CasReading reading = CasReading::strict);

// Reads the bytes of path into image.raw without parsing them (blocks stay empty), with the
// same reasons as load_image.
bool read_image_bytes(const std::string &path, CasImage &image, std::string &reason);

// Nothing is at path yet (not even a dangling link); otherwise false with the reason.
bool output_free(const std::string &path, std::string &reason);

// Writes the file at a path it is given and replaces what is there in one step, or leaves it
// as it was; false with the reason on failure.
using WriteStep = std::function<bool(const std::string &path, std::string &reason)>;

// Puts a file at path through write. Without replace an existing path (file, folder or link)
// is never replaced, even one that appears while writing. Returns false with the reason.
bool write_output(const std::string &path, bool replace, const WriteStep &write,
                  std::string &reason);

// Writes image to path. Without replace an existing path (file, folder or link) is never
// replaced, even one that appears while writing. Returns false with the reason on failure.
bool write_image(const CasImage &image, const std::string &path, bool replace, std::string &reason);

// Both paths name the same existing file (also through links).
bool same_file(const std::string &a, const std::string &b);
