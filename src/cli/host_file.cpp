/*
 * Moves plain bytes between host files and memory, and turns command-line text into an address or
 * a tape name. Reading and writing report failure as false with a reason, while parse_address
 * gives a bare false and leaves address as it was. The functions share no state.
 */
#include "host_file.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "read_file.h"

bool read_host_file(const std::string &path, std::vector<uint8_t> &bytes, std::string &reason) {
  bytes.clear();
  ReadFile file(path);
  if (!file.ok()) {
    reason = file.reason();
    return false;
  }
  // Refuses an oversized file before reading any of it; the loop tests again as the bytes come in.
  if (file.size() > host_file_limit) {
    reason = "too large for a tape file (" + std::to_string(file.size()) + " bytes)";
    return false;
  }
  uint8_t chunk[1 << 16];
  for (;;) {
    const ssize_t got = file.read(chunk, sizeof chunk);
    if (got < 0) {
      reason = std::strerror(errno);
      return false;
    }
    if (bytes.size() + static_cast<size_t>(got) > host_file_limit) {
      reason = "too large for a tape file"; // the file grew while being read
      return false;
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
    // A read shorter than the chunk, zero included, is taken as the end: 100 bytes need one read,
    // exactly 65536 need a second that returns nothing.
    if (static_cast<size_t>(got) < sizeof chunk) return true;
  }
}

bool write_host_file(int fd, const std::vector<uint8_t> &bytes, std::string &reason) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    // A write that takes nothing sets no errno, so it is reported as EIO instead of being retried
    // for ever.
    if (put <= 0) {
      reason = std::strerror(put < 0 ? errno : EIO);
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

bool parse_address(const std::string &text, uint16_t &address) {
  int base = 10;
  size_t start = 0;
  // A bare "0x" or "&H" is too short to count as a prefix, so it is read as decimal and refused at
  // its first non-digit.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    start = 2;
  } else if (text.size() > 2 && text[0] == '&' && (text[1] == 'H' || text[1] == 'h')) {
    base = 16;
    start = 2;
  }
  if (start >= text.size()) return false;
  unsigned long value = 0;
  for (size_t i = start; i < text.size(); ++i) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return false;
    value = value * base + digit;
    // Tested after each digit, so value is at most 0xFFFF before the next multiplication and long
    // input cannot overflow it: "65536" fails at its last digit.
    if (value > 0xFFFF) return false;
  }
  address = static_cast<uint16_t>(value);
  return true;
}

std::string tape_name_for(const std::string &path) {
  const size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // Searching from index 1 keeps a leading dot: ".profile" becomes ".PROFILE", while "game.tar.gz"
  // is cut at its first dot to "GAME".
  const size_t dot = base.find('.', 1);
  if (dot != std::string::npos) base.resize(dot);
  std::string name;
  for (char c : base) {
    if (name.size() == 8) break;
    if (c >= 0x20 && c < 0x7F)
      name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return name;
}
