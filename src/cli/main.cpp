// zorvel-cas: list, verify, compare and repair Dragon cassette images from the command line,
// and go between them and tape recordings.
#include <CLI/CLI.hpp>
#include <csignal>

#include "commands.h"

int main(int argc, char **argv) {
  // Past a file size limit a write should fail with a reason and leave no temporary behind,
  // not end the program.
  std::signal(SIGXFSZ, SIG_IGN);
  CLI::App app{"Lists, verifies, compares and repairs Dragon cassette images (.cas), decodes "
               "tape recordings into them and plays them into sound files.\n"
               "Exit status: 0 all good, 1 a problem found in the data, 2 a file could not be "
               "read or written or the command line was wrong.",
               "zorvel-cas"};
  app.set_version_flag("--version", "zorvel-cas " ZORVEL_VERSION);
  app.require_subcommand(1);
  app.failure_message([](const CLI::App *, const CLI::Error &e) {
    return std::string("zorvel-cas: ") + e.what() + "\nRun with --help for more information.\n";
  });

  std::vector<std::string> files;
  bool json = false, resync = false;
  const char *resync_help =
      "Read on past bytes that stop the usual reading: search for the next block, also in a "
      "stream slipped by a few bits";
  CLI::App *list = app.add_subcommand("list", "One line per block and how reading ended");
  list->add_option("FILE", files, "Images to list")->required();
  list->add_flag("--json", json, "The same as JSON, one array for all files");
  list->add_flag("--resync", resync, resync_help);

  CLI::App *verify = app.add_subcommand("verify", "One line per file: good, or what is wrong");
  verify->add_option("FILE", files, "Images to verify")->required();
  verify->add_flag("--resync", resync, resync_help);

  std::vector<std::string> pair;
  CLI::App *diff = app.add_subcommand("diff", "Blocks whose data differ between two images");
  diff->add_option("A B", pair, "The two images")->required()->expected(2);
  diff->add_flag("--resync", resync, resync_help);

  std::string out;
  bool force = false;
  CLI::App *repair =
      app.add_subcommand("repair", "Builds one image from several recordings of the same tape");
  repair->add_option("RECORDING", files, "Two or more recordings")->required()->expected(2, -1);
  repair->add_option("-o,--output", out, "The image to write")->required();
  repair->add_flag("--force", force, "Replace OUT if it exists");
  repair->add_flag("--resync", resync, resync_help);

  std::string image;
  CLI::App *resync_cmd = app.add_subcommand(
      "resync", "Writes every block found past silence, junk and slipped bits to a new image");
  resync_cmd->add_option("IMAGE", image, "The image to read")->required();
  resync_cmd->add_option("-o,--output", out, "The image to write")->required();
  resync_cmd->add_flag("--force", force, "Replace OUT if it exists");

  std::string recording, channel = "auto";
  CLI::App *import_ =
      app.add_subcommand("import", "Decodes a tape recording (WAV, FLAC, ...) into an image");
  import_->add_option("REC", recording, "The recording")->required();
  import_->add_option("-o,--output", out, "The image to write")->required();
  import_
      ->add_option("--channel", channel,
                   "Which channel of a stereo recording: left, right or mix; by default the "
                   "one with the stronger tape signal")
      ->check(CLI::IsMember({"auto", "left", "right", "mix"}));
  import_->add_flag("--force", force, "Replace OUT if it exists");

  int rate = 44100, bits = 16;
  CLI::App *play =
      app.add_subcommand("export", "Plays an image into a sound file, to load into a real machine");
  play->add_option("IMAGE", image, "The image to play")->required();
  play->add_option("-o,--output", out, "The sound file: FLAC when it ends in .flac, WAV otherwise")
      ->required();
  play->add_option("--rate", rate, "Samples per second")
      ->check(CLI::Range(8000, 192000))
      ->capture_default_str();
  play->add_option("--bits", bits, "Bits per sample: 8, 16, 24 or 32 (float); FLAC 16 or 24")
      ->check(CLI::IsMember({8, 16, 24, 32}))
      ->capture_default_str();
  play->add_flag("--force", force, "Replace OUT if it exists");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError &e) {
    // CLI11 prints the message or the help; only --help and --version are a success.
    return app.exit(e) == 0 ? exit_good : exit_trouble;
  }

  const CasReading reading = resync ? CasReading::resync : CasReading::strict;
  if (list->parsed()) return run_list(files, json, reading);
  if (verify->parsed()) return run_verify(files, reading);
  if (diff->parsed()) return run_diff(pair[0], pair[1], reading);
  if (resync_cmd->parsed()) return run_resync(image, out, force);
  if (import_->parsed()) {
    const ChannelChoice choice = channel == "left"    ? ChannelChoice::left
                                 : channel == "right" ? ChannelChoice::right
                                 : channel == "mix"   ? ChannelChoice::mix
                                                      : ChannelChoice::automatic;
    return run_import(recording, out, choice, force);
  }
  if (play->parsed()) return run_export(image, out, rate, bits, force);
  return run_repair(files, out, force, reading);
}
