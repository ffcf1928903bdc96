// resync: an image read past silence, trailers, junk and slipped bits, written out whole.
#include <memory>

#include "command_table.h"
#include "commands.h"
#include "file_io.h"
#include "image_report.h"

int run_resync(const std::string &image_path, const std::string &out, bool force) {
  if (!output_allowed({image_path}, out, force, "is the image read; it is never written"))
    return exit_trouble;
  // Walked from the file's bytes and written as found: no record of the blocks is kept.
  CasImage image;
  std::string reason;
  if (!read_image_bytes(image_path, image, reason)) {
    report_file_error(image_path, reason);
    return exit_trouble;
  }
  // The same resync reading is used here and in the write below, so the report describes the
  // blocks that go into the output.
  const ImageReport report = examine(image, CasReading::resync);
  for (const SkippedStretch &s : report.end.skipped)
    put_line("skipped " + stretch_text(s));
  // Leaving before write_output means a file already at the output path is not replaced by an
  // empty image, even with --force.
  if (report.blocks == 0) {
    put_line("no blocks found; nothing written");
    return exit_problem;
  }
  const auto write = [&image](int fd, std::string &why) {
    return cas_write_walk(fd, image.raw.get(), image.raw_length, CasReading::resync, why);
  };
  if (!write_output(out, force, write, reason)) {
    report_file_error(out, reason);
    return exit_trouble;
  }
  put_line("wrote " + shown_name(out) + ": " + summary_text(report));
  // The exit code judges the blocks, not the writing: an output written in full still ends in
  // exit_problem when the report is not good.
  return report.good() ? exit_good : exit_problem;
}

CommandRun resync_options(CLI::App &command) {
  struct Args {
    std::string image, out;
    bool force = false;
  };
  // The options are bound to these fields and filled during parsing, after this function has
  // returned; the copy of the pointer in the returned lambda keeps them alive until the run.
  const auto args = std::make_shared<Args>();
  command.add_option("IMAGE", args->image, "The image to read")->required();
  command.add_option("-o,--output", args->out, "The image to write")->required();
  command.add_flag("--force", args->force, "Replace OUT if it exists");
  return [args] { return run_resync(args->image, args->out, args->force); };
}
