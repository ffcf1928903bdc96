// zorvel-cas: list, verify, compare and repair Dragon and CoCo cassette images from the command
// line, go between them and tape recordings, and take files off tapes and put them on.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "command_table.h"
#include "commands.h"

namespace {

// A closed standard stream would lend its number to the next file opened, and a report line
// would land in the image being written. Each closed one is held by /dev/null opened the
// wrong way round, so that writing to it still fails and is reported.
void hold_closed_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
}

// Destructors that run while a failed allocation unwinds may allocate in turn (a JSON tree is
// taken apart with a stack of its own), and a failure there would end the program: memory held
// back for them, given up when an allocation first fails.
char *unwinding_reserve = nullptr;

void give_up_reserve_and_fail() {
  delete[] unwinding_reserve;
  unwinding_reserve = nullptr;
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

int run_command_line(int argc, char **argv);

} // namespace

int main(int argc, char **argv) {
  hold_closed_standard_streams();
  // Past a file size limit a write should fail with a reason and leave no temporary behind,
  // not end the program.
  std::signal(SIGXFSZ, SIG_IGN);
  // Only address space: the pages are never touched.
  unwinding_reserve = new (std::nothrow) char[32 << 20];
  std::set_new_handler(give_up_reserve_and_fail);
  int code = exit_trouble;
  try {
    code = run_command_line(argc, argv);
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "zorvel-cas: %s\n", std::strerror(ENOMEM));
  }
  return finish_output(code);
}

namespace {

// Every command, in the order --help lists them.
const Command commands[] = {
    {"list", "One line per block and how reading ended", list_options},
    {"verify", "One line per file: good, or what is wrong", verify_options},
    {"diff", "Blocks whose data differ between two images", diff_options},
    {"repair", "Builds one image from several recordings of the same tape", repair_options},
    {"resync", "Writes every block found past silence, junk and slipped bits to a new image",
     resync_options},
    {"import", "Decodes a tape recording (WAV, FLAC, ...) into an image", import_options},
    {"export", "Plays an image into a sound file, to load into a real machine", export_options},
    {"plot", "Draws a recording with the blocks read from it, as PNG or SVG", plot_options},
    {"files", "One line per file on each tape", files_options},
    {"extract", "Copies one file off a tape", extract_options},
    {"build", "Makes a tape from host files: machine code, BASIC text, ASCII data", build_options},
};

int run_command_line(int argc, char **argv) {
  CLI::App app{"Lists, verifies, diffs, repairs and resyncs Dragon and CoCo cassette images "
               "(.cas), imports tape recordings into them and draws them, exports images as sound "
               "files, and "
               "lists the files on a tape, extracts them and builds tapes from host files.\n"
               "Exit status: 0 all good, 1 a problem found in the data, 2 a file could not be "
               "read or written or the command line was wrong.",
               "zorvel-cas"};
  app.set_version_flag("--version", "zorvel-cas " ZORVEL_VERSION);
  app.require_subcommand(1);
  app.failure_message([](const CLI::App *, const CLI::Error &e) {
    return std::string("zorvel-cas: ") + e.what() + "\nRun with --help for more information.\n";
  });

  std::vector<std::pair<const CLI::App *, CommandRun>> added;
  for (const Command &c : commands) {
    CLI::App *command = app.add_subcommand(c.name, c.help);
    added.emplace_back(command, c.options(*command));
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError &e) {
    // CLI11 prints the message or the help; only --help and --version are a success.
    return app.exit(e) == 0 ? exit_good : exit_trouble;
  }

  for (const auto &[command, run] : added)
    if (command->parsed()) return run();
  return exit_trouble; // not reached: exactly one command is required
}

} // namespace
