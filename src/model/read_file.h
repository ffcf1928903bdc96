// Reading files of the host, the other half of safe_file.h: only regular files are read, and
// opening never waits on a FIFO or a device named by mistake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

// The words for a FIFO, device or socket where a file was expected.
extern const char *const not_a_regular_file;

// A regular file open for reading, closed with the object.
class ReadFile {
public:
  // Opens path; ok() says whether it is open, reason() why not.
  explicit ReadFile(const std::string &path);
  ~ReadFile();
  ReadFile(const ReadFile &) = delete;
  ReadFile &operator=(const ReadFile &) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  uint64_t size() const { return size_; } // when it was opened
  // The system's error number when it is not open; EINVAL for something not a regular file.
  int error() const { return error_; }
  bool not_regular() const { return not_regular_; }
  // Why it is not open, for a person: the system's words or not_a_regular_file.
  const std::string &reason() const { return reason_; }

  // Reads into buf until n bytes or the end of the file, again after a signal: the bytes read
  // (fewer than n only at the end), or -1 with errno set.
  ssize_t read(void *buf, size_t n);
  // Hands the descriptor to a caller that closes it; the object no longer does.
  int release();

private:
  int fd_ = -1;
  uint64_t size_ = 0;
  int error_ = 0;
  bool not_regular_ = false;
  std::string reason_;
};

// Both paths name the same existing file (also through links).
bool same_file(const std::string &a, const std::string &b);
