// Label text that FLTK draws as it stands.
#pragma once

#include <string>

#include "shown_name.h"

// A lone "@" starts a toolkit symbol and hides the rest of the label; "@@" draws one "@". A
// newline would split the label over two lines: control bytes show as C escapes ("\n").
// Path labels and the editor's info line show user data, so both go through this.
inline std::string literal_label(const std::string &text) {
  std::string label;
  label.reserve(text.size());
  for (char c : escape_controls(text)) {
    label += c;
    if (c == '@') label += '@';
  }
  return label;
}
