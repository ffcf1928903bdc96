// build: a tape made from host files, each written as the machine's ROM writes a file.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "basic_crunch.h"
#include "command_table.h"
#include "commands.h"
#include "disk_binary.h"
#include "file_io.h"
#include "host_file.h"
#include "tape_build.h"
#include "tape_commands.h"
#include "tape_files.h"

namespace {

struct BuildArgs {
  std::vector<std::string> files;
  std::string out, load, exec, tokenize;
  bool force = false;
};

std::string hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// Text a person typed: printable ASCII in lines, nothing else. A line end is asked for, so
// that machine code that happens to be printable stays machine code.
bool is_text(const std::vector<uint8_t> &bytes) {
  bool line_end = false;
  for (uint8_t c : bytes) {
    if (c == '\n' || c == '\r')
      line_end = true;
    else if ((c < 0x20 || c > 0x7E) && c != '\t')
      return false;
  }
  return line_end;
}

// A BASIC program: every line that is not blank starts with its line number.
bool is_basic_text(const std::string &text) {
  size_t start = 0;
  bool any = false;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const size_t first = text.find_first_not_of(" \t", start);
    if (first < end) {
      if (text[first] < '0' || text[first] > '9') return false;
      any = true;
    }
    start = end + 1;
  }
  return any;
}

// Drops blank lines, which the machine cannot hold in a program.
std::string without_blank_lines(const std::string &text) {
  std::string kept;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    if (text.find_first_not_of(" \t", start) < end) kept += text.substr(start, end - start) + '\n';
    start = end + 1;
  }
  return kept;
}

// What the report adds when a file's kind was taken from its bytes.
const char *const guessed_text = " (guessed from its bytes: printable lines)";
const char *const guessed_basic_text =
    " (guessed from its bytes: every line starts with a line number)";
const char *const guessed_program =
    " (guessed from its bytes: linked lines; --load takes it as machine code)";

// Text as the machine would hold it once typed or loaded: false with the line it refuses.
bool program_from_text(const std::string &text, const BuildArgs &a, TapeFileSpec &recipe,
                       std::string &said, std::string &problem) {
  const BasicMachine machine = a.tokenize == "coco" ? BasicMachine::coco : BasicMachine::dragon;
  const BasicCrunch crunch = basic_crunch(text, machine);
  if (crunch.error.empty() && crunch.lines == 0) problem = "holds no program lines";
  if (!crunch.error.empty()) problem = crunch.error + ", which the machine refuses";
  if (!problem.empty()) return false;
  recipe.type = tape_type_basic;
  if (a.tokenize.empty()) {
    // As the machine saves with CSAVE ,A: an ASCII file with a motor stop around every block.
    // Crunching only checks that the machine can load every line.
    recipe.ascii_flag = recipe.gap_flag = 0xFF;
    recipe.bytes = ascii_file_bytes(without_blank_lines(text));
    said = std::string("BASIC program as an ASCII file") + guessed_basic_text;
  } else {
    // As CSAVE writes a program: its bytes as they stood in memory, without gaps.
    recipe.bytes = crunch.program;
    said = std::to_string(crunch.lines) + (crunch.lines == 1 ? " line" : " lines") +
           " tokenized for the " + basic_machine_name(machine) + guessed_text;
  }
  return true;
}

// How one host file goes on tape; false with a message and exit code when it cannot.
bool spec_for(const std::string &path, const std::vector<uint8_t> &bytes, const BuildArgs &a,
              TapeFileSpec &recipe, std::string &said, std::string &problem, int &code) {
  recipe.name = tape_name_for(path);
  code = exit_problem;
  if (bytes.empty()) {
    problem = "is empty: there is no program to put on tape";
    return false;
  }
  MemoryImage machine_code;
  std::string why;
  const BinaryFormat format = read_disk_binary(bytes, machine_code, why);
  // With --load given a file is machine code, whatever its bytes look like.
  const bool guess = format == BinaryFormat::none && a.load.empty();
  // Asked to tokenize, numbered lines with bytes no keyboard types are refused as text.
  const bool numbered_lines = !a.tokenize.empty() &&
                              is_basic_text(std::string(bytes.begin(), bytes.end())) &&
                              std::find(bytes.begin(), bytes.end(), '\n') != bytes.end();
  if (guess && (is_text(bytes) || numbered_lines)) {
    const std::string text(bytes.begin(), bytes.end());
    if (is_basic_text(text) || !a.tokenize.empty())
      return program_from_text(text, a, recipe, said, problem);
    // Data as PRINT #-1 writes it: an ASCII file with gaps.
    recipe.type = tape_type_data;
    recipe.ascii_flag = recipe.gap_flag = 0xFF;
    recipe.bytes = ascii_file_bytes(text);
    said = std::string("ASCII data file") + guessed_text;
    return true;
  }
  if (guess && is_basic_program(bytes)) {
    // As CSAVE writes a program: its bytes as they stood in memory, without gaps.
    recipe.type = tape_type_basic;
    recipe.bytes = bytes;
    said = std::string("tokenized BASIC program") + guessed_program;
    return true;
  }
  if (!why.empty()) {
    problem = std::string("a ") + binary_format_name(format) + ", but " + why;
    return false;
  }
  if (format == BinaryFormat::none) {
    if (a.load.empty()) {
      problem = "a plain binary needs --load (and --exec if it does not start where it loads)";
      code = exit_trouble;
      return false;
    }
    machine_code.bytes = bytes;
  }
  if (machine_code.bytes.empty()) {
    problem = std::string("a ") + binary_format_name(format) +
              " with no bytes to load: there is no program to put on tape";
    return false;
  }
  uint16_t address = 0;
  if (!a.load.empty() && parse_address(a.load, address)) machine_code.load = address;
  if (!a.exec.empty() && parse_address(a.exec, address))
    machine_code.exec = address;
  else if (format == BinaryFormat::none)
    machine_code.exec = machine_code.load;
  if (machine_code.load + machine_code.bytes.size() > memory_size) {
    problem = std::to_string(machine_code.bytes.size()) + " bytes at " + hex4(machine_code.load) +
              " run past the end of memory";
    return false;
  }
  recipe.type = tape_type_machine_code;
  recipe.load = machine_code.load;
  recipe.exec = machine_code.exec;
  recipe.bytes = machine_code.bytes;
  said = std::string("machine code from a ") + binary_format_name(format) + ", load " +
         hex4(recipe.load) + ", exec " + hex4(recipe.exec);
  return true;
}

int run_build(const BuildArgs &a) {
  uint16_t address;
  for (const std::string *option : {&a.load, &a.exec}) {
    if (!option->empty() && !parse_address(*option, address)) {
      std::fflush(stdout);
      std::fprintf(stderr,
                   "zorvel-cas: %s: not an address (0x3000, &H3000 or decimal, 0 to 65535)\n",
                   option->c_str());
      return exit_trouble;
    }
  }
  if (!output_allowed(a.files, a.out, a.force,
                      "is one of the files being put on tape; it is never written"))
    return exit_trouble;

  CasImage image;
  std::vector<std::string> lines, names;
  for (const std::string &path : a.files) {
    std::vector<uint8_t> bytes;
    std::string reason, said;
    if (!read_host_file(path, bytes, reason)) {
      report_file_error(path, reason);
      return exit_trouble;
    }
    TapeFileSpec recipe;
    int code = exit_good;
    if (!spec_for(path, bytes, a, recipe, said, reason, code)) {
      report_file_error(path, reason + "; nothing written");
      return code;
    }
    append_tape_file(image.blocks, recipe);
    lines.push_back(shown_name(path) + ": \"" + recipe.name + "\", " +
                    std::to_string(recipe.bytes.size()) + " bytes, " + said);
    // CLOAD "NAME" finds the first file of a name; a second one is only reached by skipping.
    for (size_t before = 0; before < names.size(); ++before)
      if (names[before] == recipe.name)
        lines.push_back("note: files " + std::to_string(before + 1) + " and " +
                        std::to_string(names.size() + 1) + " are both \"" + recipe.name +
                        "\" on tape; CLOAD \"" + recipe.name + "\" finds file " +
                        std::to_string(before + 1));
    names.push_back(recipe.name);
  }
  std::string reason;
  if (!write_image(image, a.out, a.force, reason)) {
    report_file_error(a.out, reason);
    return exit_trouble;
  }
  for (const std::string &line : lines)
    put_line(line);
  put_line("wrote " + shown_name(a.out) + ": " + std::to_string(a.files.size()) +
           (a.files.size() == 1 ? " file, " : " files, ") + std::to_string(image.blocks.size()) +
           " blocks");
  return exit_good;
}

} // namespace

CommandRun build_options(CLI::App &command) {
  const auto args = std::make_shared<BuildArgs>();
  command
      .add_option("FILE", args->files,
                  "A disk binary (CoCo segments or DragonDOS), a tokenized BASIC program, a "
                  "plain binary with --load, or text (BASIC when every line starts with a line "
                  "number); with --load every FILE is machine code")
      ->required();
  command.add_option("-o,--output", args->out, "The image to write")->required();
  command.add_option("--load", args->load,
                     "Load address of plain binaries (0x3000, &H3000 or decimal); replaces a disk "
                     "binary's own");
  command.add_option("--exec", args->exec,
                     "Exec address of machine code; a plain binary's default is its load address");
  command
      .add_option("--tokenize", args->tokenize,
                  "dragon or coco: put BASIC text on tape as that machine's CSAVE stores a "
                  "program typed in, tokenized (an ASCII file by default)")
      ->check(CLI::IsMember({"dragon", "coco"}));
  command.add_flag("--force", args->force, "Replace OUT if it exists");
  return [args] { return run_build(*args); };
}
