// What a file manager hands over when files are dropped on the window: a list of URIs, one a
// line, or plain paths. No toolkit here, so the decoding is tested as a function.
#pragma once

#include <string>

// The first dropped item as a local path: "file:///home/me/a%20b.cas" and
// "file://localhost/..." become "/home/me/a b.cas", a plain absolute path stays as it is.
// Anything else (another host, another scheme, a broken escape, nothing at all) gives false
// and `refused` says what was dropped.
bool first_dropped_path(const std::string &dropped, std::string &path, std::string &refused);
