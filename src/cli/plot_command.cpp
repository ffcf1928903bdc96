// plot: a picture of a recording with the blocks read from it, and a close view of where
// each bad block's reading failed.
#include <cstdio>
#include <memory>

#include "command_table.h"
#include "commands.h"
#include "file_io.h"
#include "host_file.h"
#include "tape_plot.h"

// The name checks come before the recording is loaded, so a wrong output name fails at once, and
// the file is written after the drawing has succeeded, so a failed drawing leaves an existing
// picture alone.
int run_plot(const std::string &recording, const std::string &out, ChannelChoice channel,
             const PlotRequest &request, bool force) {
  if (!output_allowed({recording}, out, force, "is the recording; the recording is never written"))
    return exit_trouble;
  PlotFormat format;
  if (!plot_format_for(out, format)) {
    report_file_error(out, "the picture's name must end in .png or .svg");
    return exit_trouble;
  }
  std::string reason;
  TapePicture picture;
  if (!load_tape_picture(recording, channel, picture, reason)) {
    report_file_error(recording, reason);
    return exit_trouble;
  }
  std::string bytes;
  if (!draw_tape_plot(picture, request, format, bytes, reason)) {
    report_file_error(out, reason);
    return exit_trouble;
  }
  // fill refers to this vector rather than holding a copy, so it has to live until write_output
  // returns.
  const std::vector<uint8_t> picture_bytes(bytes.begin(), bytes.end());
  const auto fill = [&picture_bytes](int fd, std::string &why) {
    return write_host_file(fd, picture_bytes, why);
  };
  if (!write_output(out, force, fill, reason)) {
    report_file_error(out, reason);
    return exit_trouble;
  }
  const TapeImport &r = picture.import;
  size_t bad = 0;
  for (const CasBlock &b : r.image.blocks)
    bad += cas_block_good(b) ? 0 : 1;
  // Zero blocks print as "0 blocks, 0 bad" but still end in exit_problem, since the verdict asks
  // for at least one block. The picture has been written by then in either case.
  const size_t n = r.image.blocks.size();
  put_line("wrote " + shown_name(out) + ": " + std::to_string(n) +
           (n == 1 ? " block, " : " blocks, ") + std::to_string(bad) + " bad");
  // The same verdict as import's on the blocks: the picture shows what is wrong.
  return n > 0 && bad == 0 && r.unread.empty() && !r.stopped_early() ? exit_good : exit_problem;
}

CommandRun plot_options(CLI::App &command) {
  struct Args {
    std::string recording, out, channel = "auto";
    PlotRequest request;
    bool force = false;
  };
  // The options store into these fields when the command line is parsed, after this function has
  // returned; the shared pointer held by the returned function keeps them alive until then.
  const auto args = std::make_shared<Args>();
  command.add_option("REC", args->recording, "The recording")->required();
  command.add_option("-o,--output", args->out, "The picture to write: .png or .svg")->required();
  command.add_option("--from", args->request.from, "Draw from this second on")
      ->check(CLI::NonNegativeNumber);
  command.add_option("--to", args->request.to, "Draw up to this second")
      ->check(CLI::NonNegativeNumber);
  command
      .add_option("--block", args->request.block,
                  "Look closely at this block (its number as import lists it) instead of "
                  "at every bad block")
      ->check(CLI::NonNegativeNumber);
  // The help text spells out the limits, so it has to change together with the constants in the
  // check.
  command.add_option("--width", args->request.width, "The picture's width in pixels, 1200 to 8000")
      ->check(CLI::Range(smallest_plot_width, largest_plot_side));
  command
      .add_option("--height", args->request.height,
                  "The picture's height in pixels, 300 to 8000; by default as the close views "
                  "need")
      ->check(CLI::Range(smallest_plot_height, largest_plot_side));
  add_channel_option(command, args->channel);
  command.add_flag("--force", args->force, "Replace OUT if it exists");
  // The channel's name is converted when the command runs, because before parsing args still holds
  // the default "auto".
  return [args] {
    return run_plot(args->recording, args->out, channel_choice(args->channel), args->request,
                    args->force);
  };
}
