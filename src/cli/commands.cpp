// list, verify and diff: read each file once and print what the model found.
#include "commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "block_diff.h"
#include "block_stream.h"
#include "block_text.h"
#include "command_table.h"
#include "file_io.h"
#include "file_pass.h"
#include "image_report.h"
#include "list_json.h"
#include "read_file.h"
#include "shown_name.h"

namespace {

int output_error = 0; // of the first write to standard output that failed
// Where reports go: standard error once standard output carries the file written (-o -).
FILE *report_stream = stdout;

void note_output_error() {
  if (output_error == 0) output_error = errno != 0 ? errno : EIO;
}

} // namespace

void put_line(const std::string &text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), report_stream) != text.size() ||
      std::fputc('\n', report_stream) == EOF)
    note_output_error();
}

void put_text(const std::string &text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), report_stream) != text.size()) note_output_error();
}

std::string shown_name(const std::string &name) {
  return escape_controls(name);
}

int finish_output(int code) {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) note_output_error();
  errno = 0;
  if (std::fclose(stdout) != 0) note_output_error();
  if (output_error == 0) return code;
  std::fprintf(stderr, "zorvel-cas: standard output: %s\n", std::strerror(output_error));
  return exit_trouble;
}

namespace {

// Folds one file's outcome into the command's exit code: trouble outranks problems.
int worse(int code, int other) {
  return std::max(code, other);
}

// Printed as the walk goes: no record of the blocks is kept.
void print_list(const std::string &file, const CasImage &image, const ImageReport &report,
                CasReading reading) {
  put_line(shown_name(file));
  put_line(block_list_header_with_leader);
  for_each_block(
      image.raw.get(), image.raw_length, reading,
      [](const CasBlock &block, size_t index) { put_line(block_line_with_leader(block, index)); });
  // The strict reading skips only silence, which the summary counts; the resync reading
  // says where it went past something.
  if (reading == CasReading::resync)
    for (const SkippedStretch &s : report.end.skipped)
      put_line("skipped " + stretch_text(s));
  put_line(summary_text(report));
}

// How many more blocks the resync reading finds in a file the strict reading stopped in.
size_t resync_more(const std::string &path) {
  CasImage image;
  std::string reason;
  return load_image(path, image, reason) ? image.resync_more_blocks() : 0;
}

} // namespace

void report_file_error(const std::string &file, const std::string &reason) {
  errno = 0;
  if (std::fflush(stdout) != 0) note_output_error(); // keeps the order on a shared terminal
  std::fprintf(stderr, "zorvel-cas: %s: %s\n", shown_name(file).c_str(), reason.c_str());
}

bool output_allowed(const std::vector<std::string> &inputs, const std::string &out, bool force,
                    const char *is_input) {
  if (is_standard_output(out)) {
    report_stream = stderr; // the report must not run into the bytes written
    return true;
  }
  for (const std::string &in : inputs) {
    if (same_file(in, out)) {
      report_file_error(out, is_input);
      return false;
    }
  }
  std::string reason;
  if (!output_writable(out, force, reason)) {
    report_file_error(out, reason);
    return false;
  }
  return true;
}

int run_list(const std::vector<std::string> &files, bool json, CasReading reading) {
  int code = exit_good;
  ListJsonWriter writer(put_text);
  bool first = true;
  for (const std::string &file : files) {
    CasImage image;
    std::string reason;
    if (!read_image_bytes(file, image, reason)) {
      report_file_error(file, reason);
      if (json) writer.add(unreadable_json(file, reason));
      code = worse(code, exit_trouble);
      continue;
    }
    const ImageReport report = examine(image, reading);
    code = worse(code, report.good() ? exit_good : exit_problem);
    if (json) {
      writer.add_image(file, image, report, reading);
    } else {
      if (!first) put_line("");
      first = false;
      print_list(file, image, report, reading);
    }
  }
  if (json) {
    writer.finish();
    put_line("");
  }
  return code;
}

int run_verify(const std::vector<std::string> &files, CasReading reading) {
  // One pass over each file in pieces: no blocks are kept, so a large image costs no more
  // memory than a small one. The resync reading searches across the whole file at once.
  int code = exit_good;
  FilePass pass;
  ImageReport report;
  for (const std::string &file : files) {
    std::string reason;
    bool read = false;
    if (reading == CasReading::resync) {
      CasImage image;
      read = read_image_bytes(file, image, reason);
      if (read) report = examine(image, reading);
    } else {
      read = pass.examine(file, report, reason);
      if (read && report.end.stop != ParseStop::clean_end) report.resync_more = resync_more(file);
    }
    if (!read) {
      report_file_error(file, reason);
      code = worse(code, exit_trouble);
      continue;
    }
    code = worse(code, report.good() ? exit_good : exit_problem);
    put_line(shown_name(file) + ": " + verify_text(report));
  }
  return code;
}

int run_diff(const std::string &a, const std::string &b, CasReading reading) {
  // A is walked block by block beside B's blocks packed as bytes: neither side is held as a
  // record per block.
  CasImage image_a, image_b;
  std::string reason;
  bool read = true;
  if (!read_image_bytes(a, image_a, reason)) {
    report_file_error(a, reason);
    read = false;
  }
  if (!read_image_bytes(b, image_b, reason)) {
    report_file_error(b, reason);
    read = false;
  }
  if (!read) return exit_trouble;

  put_line("A: " + shown_name(a));
  put_line("B: " + shown_name(b));
  const PackedBlocks blocks_b(image_b.raw.get(), image_b.raw_length, reading);
  image_b.raw.reset();
  CasBlock block_b;
  BlockDifference d;
  size_t differing = 0, count_a = 0;
  for_each_block(image_a.raw.get(), image_a.raw_length, reading,
                 [&](const CasBlock &block_a, size_t i) {
                   count_a = i + 1;
                   if (i < blocks_b.size()) {
                     blocks_b.read(i, block_b);
                     if (!blocks_differ(block_a, block_b, i, d)) return;
                     put_line(difference_line(d, &block_a, &block_b));
                   } else {
                     put_line(difference_line(only_on_one_side(i, true), &block_a, nullptr));
                   }
                   ++differing;
                 });
  for (size_t i = count_a; i < blocks_b.size(); ++i, ++differing) {
    blocks_b.read(i, block_b);
    put_line(difference_line(only_on_one_side(i, false), nullptr, &block_b));
  }
  const size_t total = std::max(count_a, blocks_b.size());
  if (differing == 0) {
    put_line("no differences in " + std::to_string(total) + " blocks");
    return exit_good;
  }
  put_line(std::to_string(differing) + " of " + std::to_string(total) + " blocks differ");
  return exit_problem;
}

CommandRun list_options(CLI::App &command) {
  struct Args {
    std::vector<std::string> files;
    bool json = false, resync = false;
  };
  const auto args = std::make_shared<Args>();
  command.add_option("FILE", args->files, "Images to list")->required();
  command.add_flag("--json", args->json, "The same as JSON, one array for all files");
  command.add_flag("--resync", args->resync, resync_help);
  return [args] { return run_list(args->files, args->json, reading_for(args->resync)); };
}

CommandRun verify_options(CLI::App &command) {
  struct Args {
    std::vector<std::string> files;
    bool resync = false;
  };
  const auto args = std::make_shared<Args>();
  command.add_option("FILE", args->files, "Images to verify")->required();
  command.add_flag("--resync", args->resync, resync_help);
  return [args] { return run_verify(args->files, reading_for(args->resync)); };
}

CommandRun diff_options(CLI::App &command) {
  struct Args {
    std::vector<std::string> pair;
    bool resync = false;
  };
  const auto args = std::make_shared<Args>();
  command.add_option("A B", args->pair, "The two images")->required()->expected(2);
  command.add_flag("--resync", args->resync, resync_help);
  return [args] { return run_diff(args->pair[0], args->pair[1], reading_for(args->resync)); };
}
