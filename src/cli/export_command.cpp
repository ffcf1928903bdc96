// export: an image played as sound, for loading into a real machine from a sound file.
#include <cstdio>
#include <memory>

#include "command_table.h"
#include "commands.h"
#include "file_io.h"
#include "image_report.h"
#include "sound_file.h"
#include "tape_encode.h"

namespace {

// A WAV file's sizes are 32-bit: the data must leave room for the header below 4 GiB.
constexpr uint64_t wav_data_limit = 0xFFFFFFFFull - 1024;

std::string sound_text(uint64_t samples, int rate, int bits) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f", static_cast<double>(samples) / rate);
  return std::string(seconds) + " s at " + std::to_string(rate) + " Hz, " + std::to_string(bits) +
         (bits == 32 ? "-bit float" : "-bit");
}

// Bytes of the file after the last block and its trailing leader: never played.
uint64_t bytes_not_played(const CasImage &image) {
  uint64_t played = image.parse_end.trailing_leader;
  for (const CasBlock &b : image.blocks)
    played += b.leader_count + 4u + b.length;
  return image.raw_length - played;
}

std::string not_played_note(const CasImage &image) {
  const uint64_t left = bytes_not_played(image);
  if (left == 0) return "";
  const std::string note = left == 1 ? "note: the byte after the last block is not played"
                                     : "note: the " + std::to_string(left) +
                                           " bytes after the last block are not played";
  const ImageReport report = examine(image);
  if (report.cue_trailer) return note + " (CUE trailer)";
  if (report.end.stop == ParseStop::truncated_block) return note + " (a truncated block)";
  return note;
}

} // namespace

int run_export(const std::string &image_path, const std::string &out, int rate, int bits,
               bool force) {
  // Refuse before any work: the image is never written, and OUT only with --force.
  // A sound file's header gives its length, written after the sound: it needs a file that can
  // seek, which a pipe is not.
  std::string reason = is_standard_output(out)
                           ? "a sound file cannot be written to standard output; name a file"
                           : sound_format_problem(out, bits);
  if (!reason.empty()) {
    report_file_error(out, reason);
    return exit_trouble;
  }
  if (!output_allowed({image_path}, out, force, "is the image being exported; it is never written"))
    return exit_trouble;

  CasImage image;
  if (!load_image(image_path, image, reason)) {
    report_file_error(image_path, reason);
    return exit_trouble;
  }
  if (image.blocks.empty()) {
    put_line("no blocks in " + shown_name(image_path) + "; nothing written");
    return exit_problem;
  }
  const std::string note = not_played_note(image);
  if (!note.empty()) report_file_error(image_path, note);

  const EncodeOptions options{rate};
  const uint64_t length = encoded_length(image, options);
  if (!flac_path(out) && length * static_cast<uint64_t>(bits / 8) > wav_data_limit) {
    report_file_error(out, "too long for a WAV file: " + sound_text(length, rate, bits));
    return exit_trouble;
  }
  // The sound goes to the file piece by piece as it is made: an hour of tape needs no more
  // memory than a second.
  const SampleSource sound = [&](const SampleSink &put) {
    return encode_image(image, options, put);
  };
  const auto write = [&](int fd, std::string &why) {
    return write_sound(fd, out, sound, rate, bits, why);
  };
  if (!write_output(out, force, write, reason)) {
    report_file_error(out, reason);
    return exit_trouble;
  }
  put_line("wrote " + shown_name(out) + ": " + std::to_string(image.blocks.size()) + " blocks, " +
           sound_text(length, rate, bits));
  return exit_good;
}

CommandRun export_options(CLI::App &command) {
  struct Args {
    std::string image, out;
    int rate = 44100, bits = 16;
    bool force = false;
  };
  const auto args = std::make_shared<Args>();
  command.add_option("IMAGE", args->image, "The image to play")->required();
  command
      .add_option("-o,--output", args->out,
                  "The sound file: FLAC when it ends in .flac, WAV otherwise")
      ->required();
  command.add_option("--rate", args->rate, "Samples per second")
      ->check(CLI::Range(8000, 192000))
      ->capture_default_str();
  command
      .add_option("--bits", args->bits, "Bits per sample: 8, 16, 24 or 32 (float); FLAC 16 or 24")
      ->check(CLI::IsMember({8, 16, 24, 32}))
      ->capture_default_str();
  command.add_flag("--force", args->force, "Replace OUT if it exists");
  return [args] { return run_export(args->image, args->out, args->rate, args->bits, args->force); };
}
