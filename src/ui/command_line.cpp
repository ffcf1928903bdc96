// The command line: our two options, the toolkit's options, and up to two files.
#include "command_line.h"

#include <cctype>

namespace {

// One of the toolkit's options: its full name, how many of its letters it needs at least,
// and whether the next argument is its value. The toolkit tries them in this order.
struct ToolkitOption {
  const char *name;
  size_t shortest;
  bool takes_value;
};

constexpr ToolkitOption toolkit_options[] = {
    {"iconic", 1, false},      {"kbd", 1, false},        {"nokbd", 3, false},
    {"dnd", 2, false},         {"nodnd", 3, false},      {"tooltips", 2, false},
    {"notooltips", 3, false},  {"geometry", 1, true},    {"display", 2, true},
    {"title", 2, true},        {"name", 2, true},        {"bg2", 3, true},
    {"background2", 11, true}, {"bg", 2, true},          {"background", 10, true},
    {"fg", 2, true},           {"foreground", 10, true}, {"scheme", 1, true},
};

// Whether `word` (without its dash) abbreviates `option` as the toolkit matches it: a prefix of
// at least option.shortest letters, the word's capitals counting as small letters.
bool abbreviates(const std::string &word, const ToolkitOption &option) {
  const std::string name = option.name;
  if (word.size() < option.shortest || word.size() > name.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(word[i])) != name[i]) return false;
  return true;
}

const ToolkitOption *toolkit_option(const std::string &arg) {
  if (arg.size() < 2 || arg[0] != '-' || arg[1] == '-') return nullptr;
  for (const ToolkitOption &option : toolkit_options)
    if (abbreviates(arg.substr(1), option)) return &option;
  return nullptr;
}

// The window's layout is fixed, but the toolkit would stretch it to a size given with -geometry:
// keep only the position. Nothing is left of a size alone; a value that is not a geometry is
// left for the toolkit to refuse.
std::string without_size(const std::string &geometry) {
  size_t i = geometry.size() > 0 && geometry[0] == '=' ? 1 : 0;
  const size_t width_at = i;
  while (i < geometry.size() && std::isdigit(static_cast<unsigned char>(geometry[i])))
    ++i;
  if (i == width_at || i == geometry.size() || (geometry[i] != 'x' && geometry[i] != 'X'))
    return geometry;
  const size_t height_at = ++i;
  while (i < geometry.size() && std::isdigit(static_cast<unsigned char>(geometry[i])))
    ++i;
  if (i == height_at) return geometry;
  return geometry.substr(i);
}

CommandLine failure(std::string why) {
  CommandLine result;
  result.action = CommandLine::Action::error;
  result.error = std::move(why);
  return result;
}

} // namespace

CommandLine parse_command_line(const std::vector<std::string> &args) {
  CommandLine result;
  bool only_files = false; // after "--" even "-x" is a file name
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    // A lone "-" is a file name, as it is for the toolkit.
    const bool is_option = !only_files && arg.size() > 1 && arg[0] == '-';
    if (!is_option) {
      if (result.files.size() == 2)
        return failure("too many files: \"" + arg + "\" (at most two, LEFT and RIGHT)");
      result.files.push_back(arg);
    } else if (arg == "--") {
      only_files = true;
    } else if (arg == "--help" || arg == "-h") {
      result.action = CommandLine::Action::help;
    } else if (arg == "--version") {
      if (result.action != CommandLine::Action::help) result.action = CommandLine::Action::version;
    } else if (const ToolkitOption *option = toolkit_option(arg)) {
      if (!option->takes_value) {
        result.toolkit_args.push_back(arg);
        continue;
      }
      if (i + 1 == args.size()) return failure("option " + arg + " needs a value");
      std::string value = args[++i];
      if (std::string(option->name) == "geometry") {
        value = without_size(value);
        if (value.empty()) continue;
      }
      result.toolkit_args.push_back(arg);
      result.toolkit_args.push_back(value);
    } else {
      return failure("unknown option " + arg);
    }
  }
  return result;
}

std::string usage_text() {
  return "Usage: zorvel [OPTION]... [LEFT [RIGHT]]\n"
         "Shows two Dragon or CoCo cassette images (.cas) side by side to compare, repair and\n"
         "merge them. LEFT and RIGHT are loaded into the left and the right side at start, as\n"
         "Load would load them. Each is an image or a tape recording (WAV, FLAC, AIFF, ...),\n"
         "told apart by content; a recording is decoded into an image.\n"
         "\n"
         "Options:\n"
         "  -h, --help           print this help and exit\n"
         "  --version            print the version and exit\n"
         "  --                   what follows is a file, even when it starts with '-'\n"
         "\n"
         "Window options of the toolkit (FLTK), also abbreviated as it allows (-g, -ti, ...):\n"
         "  -display HOST:D.S    the X display to use\n"
         "  -geometry +X+Y       where the window goes (its size is fixed: a WxH is ignored)\n"
         "  -title TEXT          the window's title\n"
         "  -name CLASS          the window's class (zorvel otherwise)\n"
         "  -iconic              start iconified\n"
         "  -scheme NAME         none, plastic, gtk+ or gleam\n"
         "  -bg COLOUR, -bg2 COLOUR, -fg COLOUR\n"
         "                       background, text field background and text colour\n"
         "  -kbd, -nokbd         show or hide the keyboard focus\n"
         "  -dnd, -nodnd         allow or refuse dragging text\n"
         "  -tooltips, -notooltips\n"
         "                       show or hide tooltips\n"
         "\n"
         "Exit status: 0 when the window was closed, or after --help or --version; 1 when the\n"
         "display cannot be opened; 2 when the command line is wrong.\n";
}
