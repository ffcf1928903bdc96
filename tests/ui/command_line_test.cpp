// zorvel's command line, worked out without a display: which arguments are files, which go to
// the toolkit, and what is refused.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <string>
#include <vector>

#include "command_line.h"

namespace {

using Action = CommandLine::Action;
using Args = std::vector<std::string>;

// One row of the parser's table. Args leaves out the program name, so a row's first word is
// already an option or a file. Rows that expect Action::error leave toolkit and files empty,
// because the test returns before comparing them.
struct Case {
  // Also the source of the test's name, where everything but letters and digits becomes an
  // underscore. Two rows must still differ after that, since googletest wants unique names within
  // a suite.
  const char *what;
  Args args;
  Action action;
  Args toolkit;      // what is handed to the toolkit
  Args files;        // left, then right
  const char *error; // part of the error message, for Action::error
};

// Rows that expect toolkit words list them in the order given, with a geometry possibly rewritten:
// "400x300+5+6" must come out as "+5+6", while "400x300" alone must vanish together with its
// "-geometry".
const Case cases[] = {
    {"nothing", {}, Action::run, {}, {}, ""},
    {"one file goes left", {"a.cas"}, Action::run, {}, {"a.cas"}, ""},
    {"two files go left then right", {"a.cas", "b.cas"}, Action::run, {}, {"a.cas", "b.cas"}, ""},
    {"a third file is refused", {"a", "b", "c"}, Action::error, {}, {}, "too many files: \"c\""},
    {"help", {"--help"}, Action::help, {}, {}, ""},
    {"short help", {"-h"}, Action::help, {}, {}, ""},
    {"version", {"--version"}, Action::version, {}, {}, ""},
    {"help wins over version", {"--version", "--help"}, Action::help, {}, {}, ""},
    {"help beside files", {"a.cas", "--help"}, Action::help, {}, {"a.cas"}, ""},
    {"unknown long option",
     {"a.cas", "--verbose"},
     Action::error,
     {},
     {},
     "unknown option --verbose"},
    {"unknown short option", {"-x"}, Action::error, {}, {}, "unknown option -x"},
    {"ambiguous abbreviation", {"-t", "x"}, Action::error, {}, {}, "unknown option -t"},
    {"toolkit option and its value before files",
     {"-geometry", "+10+20", "-title", "T", "a.cas", "b.cas"},
     Action::run,
     {"-geometry", "+10+20", "-title", "T"},
     {"a.cas", "b.cas"},
     ""},
    {"toolkit options after and between files",
     {"a.cas", "-iconic", "b.cas", "-scheme", "gtk+"},
     Action::run,
     {"-iconic", "-scheme", "gtk+"},
     {"a.cas", "b.cas"},
     ""},
    {"abbreviations and capitals as the toolkit allows",
     {"-g", "+0+0", "-ti", "T", "-DISPLAY", ":1", "-nok", "-bg2", "red", "-background", "blue"},
     Action::run,
     {"-g", "+0+0", "-ti", "T", "-DISPLAY", ":1", "-nok", "-bg2", "red", "-background", "blue"},
     {},
     ""},
    {"the size in a geometry is dropped, its position kept",
     {"-geometry", "400x300+5+6", "-g", "=640X480-0-0"},
     Action::run,
     {"-geometry", "+5+6", "-g", "-0-0"},
     {},
     ""},
    {"a geometry of a size alone is dropped whole",
     {"-geometry", "400x300", "a.cas"},
     Action::run,
     {},
     {"a.cas"},
     ""},
    {"what is not a geometry is left for the toolkit to refuse",
     {"-geometry", "12xz", "-g", "banana"},
     Action::run,
     {"-geometry", "12xz", "-g", "banana"},
     {},
     ""},
    {"a value that looks like an option is still the value",
     {"-title", "--help"},
     Action::run,
     {"-title", "--help"},
     {},
     ""},
    {"toolkit option without its value",
     {"a.cas", "-geometry"},
     Action::error,
     {},
     {},
     "option -geometry needs a value"},
    {"files after -- may start with a dash",
     {"--", "-odd.cas", "--help"},
     Action::run,
     {},
     {"-odd.cas", "--help"},
     ""},
    {"a lone dash is a file", {"-"}, Action::run, {}, {"-"}, ""},
};

// Holds no state; it only lets googletest run each row as a test of its own, so one failing row
// does not hide the others.
class ParseCommandLine : public ::testing::TestWithParam<Case> {};

TEST_P(ParseCommandLine, SaysWhatToDo) {
  const Case &c = GetParam();
  const CommandLine got = parse_command_line(c.args);
  EXPECT_EQ(got.action, c.action);
  // A substring search keeps the rows free of the message's full wording. An empty error in such a
  // row would match any message, so each error row needs some text here.
  if (c.action == Action::error) {
    EXPECT_NE(got.error.find(c.error), std::string::npos) << got.error;
    return;
  }
  // Whole lists are compared, so order and count matter as well as content. Help and version rows
  // get here too: "a.cas --help" must still report a.cas among its files.
  EXPECT_EQ(got.toolkit_args, c.toolkit);
  EXPECT_EQ(got.files, c.files);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseCommandLine, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                           std::string name;
                           // googletest accepts only letters, digits and underscores in these
                           // names, so "files after -- may" becomes "files_after____may". The cast
                           // matters because std::isalnum is undefined for negative char values.
                           for (const char *p = info.param.what; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// How many arguments the toolkit itself takes for `option` (followed by `value`): 0 when it
// refuses it. Fl::arg only records settings here; nothing opens a display.
int toolkit_takes(const std::string &option, const std::string &value) {
  // Fl::arg wants writable char pointers, so the words are copied into local strings that outlive
  // the call.
  std::string program = "zorvel", o = option, v = value;
  char *argv[] = {program.data(), o.data(), v.data(), nullptr};
  // Index 1 steps over the program name. Fl::arg returns the number of words it used: 1 for a bare
  // switch such as -iconic, 2 for an option with its value, 0 for one it does not know.
  int i = 1;
  return Fl::arg(3, argv, i);
}

// Our table of the toolkit's options must take exactly what the toolkit takes, or a file would
// be handed to it as an option's value, or one of its options refused.
TEST(ToolkitOptions, AreRecognisedExactlyAsTheToolkitRecognisesThem) {
  // Full names, abbreviations, capitals and a few near misses. The geometry values are positions
  // without a size, because the parser drops a geometry of a size alone and its count would then
  // be 0 against the toolkit's 2.
  const std::vector<std::pair<std::string, std::string>> spellings = {
      {"-i", "x"},
      {"-iconic", "x"},
      {"-k", "x"},
      {"-kbd", "x"},
      {"-no", "x"},
      {"-nok", "x"},
      {"-nokbd", "x"},
      {"-d", "x"},
      {"-dn", "x"},
      {"-dnd", "x"},
      {"-nod", "x"},
      {"-nodnd", "x"},
      {"-t", "x"},
      {"-to", "x"},
      {"-tooltips", "x"},
      {"-not", "x"},
      {"-notooltips", "x"},
      {"-g", "+1+2"},
      {"-geometry", "+1+2"},
      {"-di", ":7"},
      {"-display", ":7"},
      {"-ti", "T"},
      {"-title", "T"},
      {"-n", "N"},
      {"-na", "N"},
      {"-name", "N"},
      {"-b", "red"},
      {"-bg", "red"},
      {"-bg2", "red"},
      {"-backg", "red"},
      {"-background", "red"},
      {"-background2", "red"},
      {"-f", "red"},
      {"-fg", "red"},
      {"-foreground", "red"},
      {"-s", "plastic"},
      {"-scheme", "plastic"},
      {"-GEOMETRY", "+1+2"},
      {"-Title", "T"},
      {"-iconics", "x"},
      {"-q", "x"},
      {"-x", "x"},
  };
  // The text is copied before the loop because trying -display changes the variable, and the
  // pointer from getenv may not survive that. Afterwards the pointer only tells a variable that
  // was unset from one that was set, even to nothing.
  const char *display = std::getenv("DISPLAY");
  const std::string saved_display = display ? display : "";
  for (const auto &[option, value] : spellings) {
    // The trailing file shows where the option's words end. With "-iconic x file.cas" one word
    // goes to the toolkit and x is a file; with "-title T file.cas" two words go and only file.cas
    // is left.
    const CommandLine ours = parse_command_line({option, value, "file.cas"});
    const int expected = toolkit_takes(option, value);
    // A refused option counts as 0 words, the same number Fl::arg gives for one it does not
    // recognise, so both kinds of answer compare directly.
    const int taken = ours.action == Action::run ? int(ours.toolkit_args.size()) : 0;
    EXPECT_EQ(taken, expected) << option;
    // Refused spellings yield no file list to look at. For the others the last file is checked,
    // not the only one, since a bare switch leaves its "value" as a file before it.
    if (expected > 0) {
      ASSERT_FALSE(ours.files.empty()) << option;
      EXPECT_EQ(ours.files.back(), "file.cas") << option;
    }
  }
  // -display tells the toolkit by the environment.
  if (display)
    setenv("DISPLAY", saved_display.c_str(), 1);
  else
    unsetenv("DISPLAY");
}

// Whether the help shows `option` as a word of its own.
bool names(const std::string &usage, const std::string &option) {
  // Looks at each occurrence in turn, as the first may be the start of a longer option: a search
  // for "-bg" that lands on "-bg2" sees '2' next and goes on.
  for (size_t at = usage.find(" " + option); at != std::string::npos;
       at = usage.find(" " + option, at + 1)) {
    // A match at the very end of the text reads the terminating null, which std::string allows at
    // index size(); it does not count as a word.
    const char after = usage[at + 1 + option.size()];
    if (after == ' ' || after == ',' || after == '\n') return true;
  }
  return false;
}

TEST(Usage, NamesEveryOptionItAccepts) {
  const std::string usage = usage_text();
  // This list is written by hand, so an option added to the parser is checked against the help
  // only once it is added here.
  for (const char *option : {"--help", "--version", "--", "-display", "-geometry", "-title",
                             "-name", "-iconic", "-scheme", "-bg", "-bg2", "-fg", "-kbd", "-nokbd",
                             "-dnd", "-nodnd", "-tooltips", "-notooltips"}) {
    EXPECT_TRUE(names(usage, option)) << option;
    // The extra word serves options that need a value; after a bare switch or "--" it is simply a
    // file. Only refusal is tested here, not where the words end up.
    const CommandLine parsed = parse_command_line({option, "value"});
    EXPECT_NE(parsed.action, Action::error) << option << " is in the help but refused";
  }
}

} // namespace
