#include "file_io.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const exists_reason = "already exists (use --force to replace it)";

// Why a path that exists could still not be loaded.
std::string reason_for(const std::string &path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (static_cast<uint64_t>(st.st_size) > UINT32_MAX) return std::strerror(EFBIG);
  return "could not be read whole";
}

ExistingFile existing_for(bool replace) {
  return replace ? ExistingFile::replace : ExistingFile::keep;
}

} // namespace

bool load_image(const std::string &path, CasImage &image, std::string &reason, CasReading reading) {
  if (path.empty()) {
    reason = std::strerror(ENOENT);
    return false;
  }
  errno = 0;
  if (image.load(path, reading)) return true;
  reason = errno != 0 ? std::strerror(errno) : reason_for(path);
  return false;
}

bool output_writable(const std::string &path, bool replace, std::string &reason) {
  const WriteOutcome o = check_output(path, existing_for(replace));
  if (!o.ok) reason = o.exists ? exists_reason : o.reason;
  return o.ok;
}

bool write_output(const std::string &path, bool replace, const FillFile &fill,
                  std::string &reason) {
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

bool same_file(const std::string &a, const std::string &b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}
