#include "dropped_files.h"

#include <unistd.h>

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%20" and the like; false for a "%" not followed by two hexadecimal digits, or for an
// escaped NUL, which no path can hold.
bool percent_decode(const std::string &in, std::string &out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    if (i + 2 >= in.size()) return false;
    const int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

bool is_this_host(const std::string &host) {
  if (host.empty() || host == "localhost") return true;
  char name[256] = {};
  return ::gethostname(name, sizeof name - 1) == 0 && host == name;
}

} // namespace

bool first_dropped_path(const std::string &dropped, std::string &path, std::string &refused) {
  // text/uri-list: lines end in CR LF (some senders use LF alone), "#" starts a comment.
  std::string item;
  size_t at = 0;
  while (at < dropped.size() && item.empty()) {
    size_t end = dropped.find('\n', at);
    if (end == std::string::npos) end = dropped.size();
    std::string line = dropped.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != '#') item = line;
  }
  refused = item;
  if (item.empty()) return false;
  if (item[0] == '/') {
    path = item;
    return item.find('\0') == std::string::npos;
  }
  const std::string scheme = "file://";
  if (item.compare(0, scheme.size(), scheme) != 0) return false;
  const size_t slash = item.find('/', scheme.size());
  if (slash == std::string::npos) return false;
  if (!is_this_host(item.substr(scheme.size(), slash - scheme.size()))) return false;
  if (!percent_decode(item.substr(slash), path)) return false;
  return true;
}
