// repair: several recordings (images or sound) in, one image out, and where each block came from.
#include <memory>

#include "block_stream.h"
#include "command_table.h"
#include "commands.h"
#include "file_io.h"
#include "image_report.h"
#include "repair.h"
#include "repair_takes.h"
#include "sound_kind.h"
#include "tape_import.h"

namespace {

// Counts of zero are left out. With 40 good blocks and one lost stretch the text is "40 blocks, 1
// stretch of tape tones with no block": lost tones rule out "all good" even when the blocks
// themselves are fine.
std::string result_text(const RepairPlan &r, const LostReport &lost) {
  std::string text = std::to_string(r.size()) + " blocks";
  if (r.good() && lost.tones == 0) text += ", all good";
  if (r.merged.size() > 0) text += ", " + std::to_string(r.merged.size()) + " merged";
  if (r.heard.size() > 0)
    text += ", " + std::to_string(r.heard.size()) + " read from the takes together";
  if (r.still_bad > 0) text += ", " + std::to_string(r.still_bad) + " still bad";
  if (r.undecided > 0) text += ", " + std::to_string(r.undecided) + " without majority";
  if (lost.tones > 0)
    text += ", " + std::to_string(lost.tones) + (lost.tones == 1 ? " stretch" : " stretches") +
            " of tape tones with no block";
  return text;
}

} // namespace

int run_repair(const std::vector<std::string> &recordings, const std::string &out, bool force,
               CasReading reading) {
  if (!output_allowed(recordings, out, force,
                      "is one of the recordings; the recordings are never written"))
    return exit_trouble;
  std::string reason;

  // Each recording is held as its blocks' bytes, read in place while aligning: a recording of
  // millions of tiny blocks takes memory near its size rather than a record per block.
  std::vector<std::unique_ptr<PackedBlocks>> packed;
  // packed, summaries and times share one index with recordings. A recording that fails to read
  // adds no entry and would shift the later ones, so they may be used only after the check of read
  // below.
  std::vector<std::string> summaries;
  std::vector<TakeTimes> times;
  bool read = true;
  for (const std::string &rec : recordings) {
    // A take is an image or a recording, told by its content; a recording is decoded as
    // import decodes it.
    CasImage image;
    TapeImport take;
    const bool sound = is_sound_file(rec);
    if (sound ? !import_recording(rec, ChannelChoice::automatic, take, reason)
              : !read_image_bytes(rec, image, reason)) {
      report_file_error(rec, reason);
      read = false;
      // Going on to the next recording lets one run report all the unreadable ones.
      continue;
    }
    // From here on an image and a decoded recording take the same path; the other fields of take
    // are still needed for times.
    if (sound) image = std::move(take.image);
    summaries.push_back(summary_text(examine(image, reading)));
    packed.push_back(std::make_unique<PackedBlocks>(image.raw.get(), image.raw_length, reading));
    TakeTimes t{rec,
                sound ? take.sample_rate : 0,
                take.channel,
                std::move(take.tape.places),
                std::move(take.unread),
                {}};
    // Read again with --resync, a recording's blocks may no longer be the ones decoded.
    if (t.places.size() != packed.back()->size()) t.places.clear();
    times.push_back(std::move(t));
  }
  if (!read) return exit_trouble;

  // These pointers are borrowed: packed owns the blocks and stays alive until the function
  // returns.
  std::vector<const PackedBlocks *> blocks;
  for (size_t i = 0; i < packed.size(); ++i) {
    blocks.push_back(packed[i].get());
    put_line("recording " + std::to_string(i + 1) + ": " + shown_name(recordings[i]) + ": " +
             summaries[i]);
  }
  RepairPlan plan = repair_takes(blocks, times);
  // Checked before any output is opened, so an existing OUT is kept even with --force.
  if (plan.size() == 0) {
    put_line("no blocks in any recording; nothing written");
    return exit_problem;
  }

  // One index walks the drops alongside the blocks, which needs plan.dropped in ascending order of
  // before. With values 3, 3 and 5, two lines come ahead of block 3 and one ahead of block 5; a
  // value out of order would hold back all that follow until the loop after this one.
  size_t next_drop = 0;
  for (size_t i = 0; i < plan.size(); ++i) {
    for (; next_drop < plan.dropped.size() && plan.dropped[next_drop].before == i; ++next_drop)
      put_line(dropped_line(plan.dropped[next_drop]));
    put_line(repaired_block_line(plan, i));
  }
  // What remains here are the drops that come after the last block, whose before equals
  // plan.size().
  for (; next_drop < plan.dropped.size(); ++next_drop)
    put_line(dropped_line(plan.dropped[next_drop]));
  const LostReport lost = lost_blocks(plan, times);
  for (const std::string &line : lost.lines)
    put_line(line);

  // The writer gets a count and a function that reads block i, so the repaired blocks need not be
  // gathered in a list first.
  const auto fill = [&](int fd, std::string &why) {
    return cas_write_blocks(
        fd, plan.size(), [&](size_t i, CasBlock &block) { plan.read(i, block); }, why);
  };
  if (!write_output(out, force, fill, reason)) {
    report_file_error(out, reason);
    return exit_trouble;
  }
  put_line("wrote " + shown_name(out) + ": " + result_text(plan, lost));
  // The image is written even when blocks are still bad or tones were lost; the exit status is
  // what tells a script so.
  return plan.good() && lost.tones == 0 ? exit_good : exit_problem;
}

CommandRun repair_options(CLI::App &command) {
  struct Args {
    std::vector<std::string> recordings;
    std::string out;
    bool force = false, resync = false;
  };
  const auto args = std::make_shared<Args>();
  // A maximum of -1 means no upper limit to CLI11, so two or more names are accepted.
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
