// Zorvel: start-up, then the toolkit's event loop until the last window closes.
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <cstdio>
#include <vector>

#include "command_line.h"
#include "file_commands.h"
#include "main_window.h"
#include "open_editor.h"
#include "side.h"
#include "window_identity.h"

namespace {

int command_line_error(const std::string &what) {
  std::fprintf(stderr, "zorvel: %s\nTry 'zorvel --help' for more information.\n", what.c_str());
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  const CommandLine command = parse_command_line({argv + 1, argv + argc});
  switch (command.action) {
  case CommandLine::Action::help:
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  case CommandLine::Action::version:
    std::puts("zorvel " ZORVEL_VERSION);
    return 0;
  case CommandLine::Action::error:
    return command_line_error(command.error);
  case CommandLine::Action::run:
    break;
  }

  // The toolkit sees only its own options: given the files too, it would refuse them and
  // print its list of options instead of opening the window.
  std::vector<char *> toolkit_argv{argv[0]};
  for (const std::string &arg : command.toolkit_args)
    toolkit_argv.push_back(const_cast<char *>(arg.c_str()));
  toolkit_argv.push_back(nullptr);
  const int toolkit_argc = int(toolkit_argv.size()) - 1;
  int next = 0;
  if (Fl::args(toolkit_argc, toolkit_argv.data(), next) < toolkit_argc)
    return command_line_error(
        "the toolkit cannot use " + std::string(toolkit_argv[next]) +
        (next + 1 < toolkit_argc ? " " + std::string(toolkit_argv[next + 1]) : std::string()));

  Fl::visual(0);
  set_colour_map();
  set_window_identity();
  Fl_Double_Window *window = build_main_window();
  build_editor_window();
  window->show(toolkit_argc, toolkit_argv.data());
  if (command.files.size() > 0) load_path(left_side, command.files[0]);
  if (command.files.size() > 1) load_path(right_side, command.files[1]);
  window->redraw();
  return Fl::run();
}
