// import: a tape recording decoded into an image, with where each block lies in the sound.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <memory>

#include "block_text.h"
#include "command_table.h"
#include "commands.h"
#include "file_io.h"
#include "image_report.h"
#include "tape_import.h"

namespace {

// "2.300 s, sample 101430": seconds to find it by ear, the sample to find it in an editor.
std::string place_text(double samples, int rate) {
  char text[64];
  // Rounding down names the sample that a fractional position falls in: 101430.7 at 44100 Hz
  // prints as 2.300 s, sample 101430.
  std::snprintf(text, sizeof text, "%.3f s, sample %" PRId64, samples / rate,
                static_cast<int64_t>(std::floor(samples)));
  return text;
}

// r.channel counts from 0 and is negative for a mix, so channel 2 of 4 reads "channel 3 of 4".
// Mono is settled first, whatever r.channel holds.
std::string channel_text(const TapeImport &r) {
  if (r.channels == 1) return "mono";
  if (r.channel < 0) return std::to_string(r.channels) + " channels mixed";
  if (r.channels == 2) return r.channel == 0 ? "left channel" : "right channel";
  return "channel " + std::to_string(r.channel + 1) + " of " + std::to_string(r.channels);
}

std::string block_place_line(const CasBlock &block, size_t index, const TapeBlockPlace &p,
                             int rate) {
  std::string line = block_line_with_leader(block, index) + "  " + place_text(p.sync_start, rate) +
                     " to " + place_text(p.end, rate);
  // Only a bad block gets this remark. A negative fault means that no cycle was out of place: each
  // could be read as a bit, yet the block is still bad.
  if (!cas_block_good(block))
    line += p.fault >= 0 ? "; first cycle that fits neither bit at " + place_text(p.fault, rate)
                         : "; every cycle fits a bit";
  return line;
}

} // namespace

// Decodes the recording, prints where each block lies, writes the image and then examines it for
// what the tape seems to have lost. Returns exit_trouble when a file cannot be used or the sound
// cannot be decoded before any block, and exit_problem when no blocks are found or when the image
// was written but something about it is in doubt.
int run_import(const std::string &recording, const std::string &out, ChannelChoice channel,
               bool force) {
  // Asked before decoding, so that a refused output path costs no work and the recording cannot
  // become its own output.
  if (!output_allowed({recording}, out, force, "is the recording; the recording is never written"))
    return exit_trouble;
  std::string reason;
  TapeImport r;
  if (!import_recording(recording, channel, r, reason)) {
    report_file_error(recording, reason);
    return exit_trouble;
  }
  char length[64];
  std::snprintf(length, sizeof length, "%.3f s at %d Hz, ",
                static_cast<double>(r.frames) / r.sample_rate, r.sample_rate);
  put_line(shown_name(recording) + ": " + length + channel_text(r));
  if (r.tape.places.empty() && r.cut()) {
    // Not a silent recording: one whose sound could not be decoded, here from the start.
    char text[160];
    // With no frames decoded there is no position worth quoting. Otherwise frames is how far
    // decoding came and frames_said the length the recording claims.
    if (r.frames == 0)
      std::snprintf(text, sizeof text, "the recording could not be decoded");
    else
      std::snprintf(text, sizeof text,
                    "the recording could not be decoded past %.3f s of %.3f s, and no tape "
                    "blocks came before",
                    static_cast<double>(r.frames) / r.sample_rate,
                    static_cast<double>(r.frames_said) / r.sample_rate);
    report_file_error(recording, std::string(text) + "; nothing written");
    return exit_trouble;
  }
  // The cut case has returned above, so here the sound was read and simply held no block; strength
  // tells a recording with some signal from a silent one.
  if (r.tape.places.empty()) {
    report_file_error(recording, r.strength > 0
                                     ? "no tape blocks found in the sound; nothing written"
                                     : "no sound in the recording; nothing written");
    return exit_problem;
  }

  put_line(std::string(block_list_header_with_leader) + "  Sync to end");
  bool all_good = true;
  // places[i] belongs to blocks[i]. places can hold one entry more, for a block the recording ends
  // inside, so the loop runs over blocks.
  for (size_t i = 0; i < r.image.blocks.size(); ++i) {
    const CasBlock &b = r.image.blocks[i];
    all_good = all_good && cas_block_good(b);
    put_line(block_place_line(b, i, r.tape.places[i], r.sample_rate));
  }
  // libsndfile stops quietly where a compressed file is damaged: say so, since blocks may
  // lie in the part that could not be read.
  const bool cut = r.cut();
  // Blocks read before the cut are still worth keeping, so this is reported and the import goes
  // on; the exit code tells of it at the end.
  if (cut) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "reading stopped at %.3f s of %.3f s: the rest of the recording could not be "
                  "decoded",
                  static_cast<double>(r.frames) / r.sample_rate,
                  static_cast<double>(r.frames_said) / r.sample_rate);
    put_line(text);
  }
  // Tape tones no block came from: a block was lost there, whatever the blocks say.
  constexpr size_t shown = 20;
  // With 23 stretches, 20 are printed and the line after them says "and 3 more".
  for (size_t i = 0; i < r.unread.size() && i < shown; ++i)
    put_line("tape tones with no block read from " + place_text(r.unread[i].start, r.sample_rate) +
             " to " + place_text(r.unread[i].end, r.sample_rate));
  if (r.unread.size() > shown)
    put_line("and " + std::to_string(r.unread.size() - shown) + " more stretches of tape tones");
  // The unfinished block has a place but no entry in blocks, so its index equals the number of
  // blocks: after blocks 0 to 11 it is called block 12, and its place is the last one.
  if (r.tape.ends_inside_block) {
    all_good = false;
    const TapeBlockPlace &p = r.tape.places.back();
    put_line("the recording ends inside block " + std::to_string(r.image.blocks.size()) +
             " (sync at " + place_text(p.sync_start, r.sample_rate) + "); it is left out");
  }

  // Bad blocks do not stop the writing. The closing "wrote" line comes only after this has
  // succeeded.
  if (!write_image(r.image, out, force, reason)) {
    report_file_error(out, reason);
    return exit_trouble;
  }
  // examine walks the raw bytes of the image, not the parsed blocks, so its findings are about the
  // image as a reader would meet it.
  const ImageReport report = examine(r.image);
  const std::string suspect = suspect_text(report);
  if (!suspect.empty()) put_line(suspect);
  // An end block is short enough to vanish in noise that hides its tones too. A recording
  // that stops early has said why its last file has no end block.
  const std::string lost_end = r.stopped_early() ? unended_text(report) : lost_end_text(report);
  if (!lost_end.empty()) put_line(lost_end);
  const std::string lost_name = nameless_text(report);
  if (!lost_name.empty()) put_line(lost_name);
  // The subtraction relies on examine finding the same blocks in the raw bytes as r.image.blocks
  // holds.
  const size_t n = r.image.blocks.size(), good = n - report.bad_blocks.size();
  put_line("wrote " + shown_name(out) + ": " + std::to_string(n) +
           (n == 1 ? " block, " : " blocks, ") + std::to_string(good) + " good");
  // Good means that nothing printed above casts doubt on the image: one bad block, one unread
  // stretch or one lost name is enough for exit_problem, although the file has been written.
  return all_good && !cut && r.unread.empty() && suspect.empty() && lost_end.empty() &&
                 lost_name.empty()
             ? exit_good
             : exit_problem;
}

// The option keeps a reference to channel and fills it during parsing, so the string has to
// outlive this call. "auto" is accepted too, which lets the default be given by name.
void add_channel_option(CLI::App &command, std::string &channel) {
  command
      .add_option("--channel", channel,
                  "Which channel of a stereo recording: left, right or mix; by default the "
                  "one with the stronger tape signal")
      ->check(CLI::IsMember({"auto", "left", "right", "mix"}));
}

// Any other text, "auto" included, means automatic; add_channel_option has turned away unknown
// words by then.
ChannelChoice channel_choice(const std::string &c) {
  return c == "left"    ? ChannelChoice::left
         : c == "right" ? ChannelChoice::right
         : c == "mix"   ? ChannelChoice::mix
                        : ChannelChoice::automatic;
}

CommandRun import_options(CLI::App &command) {
  struct Args {
    std::string recording, out, channel = "auto";
    bool force = false;
  };
  // Parsing fills these fields after this function has returned. The command returned below holds
  // a share of them, which keeps them alive until it runs.
  const auto args = std::make_shared<Args>();
  command.add_option("REC", args->recording, "The recording")->required();
  command.add_option("-o,--output", args->out, "The image to write")->required();
  add_channel_option(command, args->channel);
  command.add_flag("--force", args->force, "Replace OUT if it exists");
  // The channel is converted when the command runs, since during set-up it still holds the
  // default.
  return [args] {
    return run_import(args->recording, args->out, channel_choice(args->channel), args->force);
  };
}
