// What zorvel's own command line asks for, worked out before the toolkit or a display is touched.
#pragma once

#include <string>
#include <vector>

struct CommandLine {
  enum class Action { run, help, version, error };
  Action action = Action::run;
  std::vector<std::string> toolkit_args; // the toolkit's own options and their values, in order
  std::vector<std::string> files;        // at most two: the left side's, then the right side's
  std::string error;                     // what was wrong, for Action::error
};

// Reads the arguments that follow the program name. The toolkit's options are recognised as
// the toolkit itself recognises them (any unambiguous abbreviation, any case) and handed to it
// untouched, but for the size in a -geometry (the window's size is fixed); anything else that
// starts with '-' before a "--" is an error.
CommandLine parse_command_line(const std::vector<std::string> &args);

// What --help prints.
std::string usage_text();
