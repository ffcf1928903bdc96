// Reading images and writing results with the system's reason when something fails.
#pragma once

#include <functional>
#include <string>

#include "cas_image.h"

// Loads path into image; on failure returns false and sets reason ("No such file or
// directory", "Is a directory", ...).
bool load_image(const std::string &path, CasImage &image, std::string &reason,
                CasReading reading = CasReading::strict);

// Nothing is at path yet (not even a dangling link), or with replace a regular file that may
// be replaced is; otherwise false with the reason.
bool output_writable(const std::string &path, bool replace, std::string &reason);

// Reads the bytes of path into image.raw without parsing them (blocks stay empty), with the
// same reasons as load_image.
bool read_image_bytes(const std::string &path, CasImage &image, std::string &reason);

// "-": the output is standard output, written in order as a stream.
bool is_standard_output(const std::string &path);

// Puts a file at path through fill (or into standard output for "-"). Without replace an existing
// path (file, folder or link) is never replaced, even one that appears while writing; with it any
// regular file is, as `cp -f` would, but never a folder, device or FIFO. Returns false with the
// reason.
bool write_output(const std::string &path, bool replace, const FillFile &fill, std::string &reason);

// Writes image to path as write_output does.
bool write_image(const CasImage &image, const std::string &path, bool replace, std::string &reason);
