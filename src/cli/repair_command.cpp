// repair: several recordings in, one image out, and where each block came from.
#include <memory>

#include "command_table.h"
#include "commands.h"
#include "file_io.h"
#include "image_report.h"
#include "repair.h"

namespace {

std::string result_text(const RepairResult &r) {
  std::string text = std::to_string(r.blocks.size()) + " blocks";
  if (r.good()) return text + ", all good";
  if (r.still_bad > 0) text += ", " + std::to_string(r.still_bad) + " still bad";
  if (r.undecided > 0) text += ", " + std::to_string(r.undecided) + " without majority";
  return text;
}

} // namespace

int run_repair(const std::vector<std::string> &recordings, const std::string &out, bool force,
               CasReading reading) {
  if (!output_allowed(recordings, out, force,
                      "is one of the recordings; the recordings are never written"))
    return exit_trouble;
  std::string reason;

  std::vector<std::unique_ptr<CasImage>> images;
  bool read = true;
  for (const std::string &rec : recordings) {
    images.push_back(std::make_unique<CasImage>());
    if (!load_image(rec, *images.back(), reason, reading)) {
      report_file_error(rec, reason);
      read = false;
    }
  }
  if (!read) return exit_trouble;

  std::vector<const std::vector<CasBlock> *> blocks;
  for (size_t i = 0; i < images.size(); ++i) {
    blocks.push_back(&images[i]->blocks);
    put_line("recording " + std::to_string(i + 1) + ": " + shown_name(recordings[i]) + ": " +
             summary_text(examine(*images[i], reading)));
  }
  RepairResult result = repair_recordings(blocks);
  if (result.blocks.empty()) {
    put_line("no blocks in any recording; nothing written");
    return exit_problem;
  }

  size_t next_drop = 0;
  for (size_t i = 0; i < result.blocks.size(); ++i) {
    for (; next_drop < result.dropped.size() && result.dropped[next_drop].before == i; ++next_drop)
      put_line(dropped_line(result.dropped[next_drop]));
    put_line(repaired_block_line(result, i));
  }
  for (; next_drop < result.dropped.size(); ++next_drop)
    put_line(dropped_line(result.dropped[next_drop]));

  const std::string outcome = result_text(result);
  const bool good = result.good();
  CasImage image;
  image.blocks = std::move(result.blocks); // a second copy of every block costs as much again
  if (!write_image(image, out, force, reason)) {
    report_file_error(out, reason);
    return exit_trouble;
  }
  put_line("wrote " + shown_name(out) + ": " + outcome);
  return good ? exit_good : exit_problem;
}

CommandRun repair_options(CLI::App &command) {
  struct Args {
    std::vector<std::string> recordings;
    std::string out;
    bool force = false, resync = false;
  };
  const auto args = std::make_shared<Args>();
  command.add_option("RECORDING", args->recordings, "Two or more recordings")
      ->required()
      ->expected(2, -1);
  command.add_option("-o,--output", args->out, "The image to write")->required();
  command.add_flag("--force", args->force, "Replace OUT if it exists");
  command.add_flag("--resync", args->resync, resync_help);
  return [args] {
    return run_repair(args->recordings, args->out, args->force, reading_for(args->resync));
  };
}
