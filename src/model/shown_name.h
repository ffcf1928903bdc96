// A file name as a person is shown it, in a report line or a window's label.
#pragma once

#include <string>

// Bytes below 0x20 and 0x7F as C escapes ("\n", "\033"), so that no name can end a line and
// fake the next one, or split a label over two lines; every other byte as it is.
std::string escape_controls(const std::string &name);
