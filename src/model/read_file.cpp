// Opening and reading regular files without blocking.
#include "read_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char *const not_a_regular_file = "Not a regular file";

ReadFile::ReadFile(const std::string &path) {
  // O_NONBLOCK keeps a FIFO from hanging the open; what it is decides whether it is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error_ = errno;
    reason_ = std::strerror(error_);
    return;
  }
  // Asked of the open descriptor, not the path, so the answer holds for the very file that will be
  // read.
  struct stat st;
  if (::fstat(fd, &st) != 0)
    error_ = errno;
  else if (S_ISDIR(st.st_mode))
    error_ = EISDIR;
  else if (!S_ISREG(st.st_mode)) {
    error_ = EINVAL;
    not_regular_ = true;
  }
  if (error_ != 0) {
    reason_ = not_regular_ ? not_a_regular_file : std::strerror(error_);
    ::close(fd);
    return;
  }
  // Set only once the checks have passed, so ok() means a regular file is open.
  fd_ = fd;
  size_ = static_cast<uint64_t>(st.st_size);
}

ReadFile::~ReadFile() {
  if (fd_ >= 0) ::close(fd_);
}

ssize_t ReadFile::read(void *buf, size_t n) {
  size_t got = 0;
  // One read may give fewer bytes than asked for: with n 10 and a first read of 6, the next asks
  // for 4 at buf + 6.
  while (got < n) {
    const ssize_t r = ::read(fd_, static_cast<char *>(buf) + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

int ReadFile::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

// Device and inode number together identify a file; a path that cannot be examined gives false.
bool same_file(const std::string &a, const std::string &b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}
