/*
 * Gives callers a bool and, on failure, a reason fit to show, in place of the outcomes of the
 * image model and the file writer. The two loaders copy image.load_error. Results go through
 * write_output, which hands fill either standard output or a file managed by write_file_safely;
 * write_image only supplies the fill that writes an image.
 */
#include "file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

const char *const exists_reason = "already exists (use --force to replace it)";

ExistingFile existing_for(bool replace) {
  return replace ? ExistingFile::replace : ExistingFile::keep;
}

} // namespace

bool load_image(const std::string &path, CasImage &image, std::string &reason, CasReading reading) {
  if (image.load(path, reading)) return true;
  reason = image.load_error;
  return false;
}

bool output_writable(const std::string &path, bool replace, std::string &reason) {
  const WriteOutcome o = check_output(path, existing_for(replace));
  if (!o.ok) reason = o.exists ? exists_reason : o.reason;
  return o.ok;
}

bool read_image_bytes(const std::string &path, CasImage &image, std::string &reason) {
  if (image.read(path)) return true;
  reason = image.load_error;
  return false;
}

bool is_standard_output(const std::string &path) {
  return path == "-";
}

bool write_output(const std::string &path, bool replace, const FillFile &fill,
                  std::string &reason) {
  if (is_standard_output(path)) {
    // Cleared so that an errno left by some earlier call is not reported as the cause of this
    // failure.
    errno = 0;
    // Text still buffered in stdout has to go out first: fill writes to the descriptor beneath it
    // and would overtake it.
    if (std::fflush(stdout) == 0 && fill(STDOUT_FILENO, reason)) return true;
    // A reason already given is kept; EIO stands in when errno says nothing either.
    if (reason.empty()) reason = std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  const WriteOutcome o = write_file_safely(path, existing_for(replace), fill);
  if (!o.ok) reason = o.exists ? exists_reason : o.reason;
  return o.ok;
}

bool write_image(const CasImage &image, const std::string &path, bool replace,
                 std::string &reason) {
  return write_output(
      path, replace, [&image](int fd, std::string &why) { return image.write_to(fd, why); },
      reason);
}
