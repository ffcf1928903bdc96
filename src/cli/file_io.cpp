#include "file_io.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const exists_reason = "already exists (use --force to replace it)";

std::string directory_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// ".flac" of "tapes/jaws.flac"; empty when the file name has no dot after its first letter.
std::string suffix_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= name) return "";
  return path.substr(dot);
}

// Why a path that exists could still not be loaded.
std::string reason_for(const std::string &path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (static_cast<uint64_t>(st.st_size) > UINT32_MAX) return std::strerror(EFBIG);
  return "could not be read whole";
}

} // namespace

// Runs read (a load or a read of path) and says why it failed.
template <typename Read>
bool read_with_reason(const std::string &path, std::string &reason, Read read) {
  if (path.empty()) {
    reason = std::strerror(ENOENT);
    return false;
  }
  errno = 0;
  if (read()) return true;
  reason = errno != 0 ? std::strerror(errno) : reason_for(path);
  return false;
}

bool load_image(const std::string &path, CasImage &image, std::string &reason, CasReading reading) {
  return read_with_reason(path, reason, [&] { return image.load(path, reading); });
}

bool read_image_bytes(const std::string &path, CasImage &image, std::string &reason) {
  return read_with_reason(path, reason, [&] { return image.read(path); });
}

bool output_free(const std::string &path, std::string &reason) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return true;
  reason = exists_reason;
  return false;
}

bool write_output(const std::string &path, bool replace, const WriteStep &write,
                  std::string &reason) {
  if (replace) return write(path, reason);
  if (!output_free(path, reason)) return false;
  // Write under a fresh name beside the target, then link it to the target: a link never
  // replaces a file, so one that appeared meanwhile is kept.
  // The placeholder ends like the target, for writers that choose the format by the name.
  const std::string suffix = suffix_of(path);
  std::string tmp = directory_of(path) + "/.zorvel-cas-XXXXXX" + suffix;
  const int fd = ::mkstemps(tmp.data(), static_cast<int>(suffix.size()));
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  // Writers keep the mode of the file they replace: give the placeholder a new file's mode.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  if (!write(tmp, reason)) {
    ::unlink(tmp.c_str());
    return false;
  }
  struct stat st;
  bool ok = ::link(tmp.c_str(), path.c_str()) == 0;
  if (!ok && (errno == EPERM || errno == EOPNOTSUPP)) {
    // File systems without hard links: check again and rename, a much smaller window.
    if (::lstat(path.c_str(), &st) == 0)
      errno = EEXIST;
    else
      ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  }
  if (!ok) reason = errno == EEXIST ? exists_reason : std::strerror(errno);
  const int saved = errno;
  ::unlink(tmp.c_str());
  errno = saved;
  return ok;
}

bool write_image(const CasImage &image, const std::string &path, bool replace,
                 std::string &reason) {
  return write_output(
      path, replace,
      [&image](const std::string &target, std::string &why) {
        if (image.save(target)) return true;
        why = std::strerror(errno);
        return false;
      },
      reason);
}

bool same_file(const std::string &a, const std::string &b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}
