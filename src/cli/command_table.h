// The subcommands of zorvel-cas as one table: main adds every entry to the command line and
// runs the one given.
#pragma once

#include <functional>
#include <string>

#include <CLI/CLI.hpp>

#include "sound_file.h"

// Runs a command once its command line is parsed; returns the exit code.
using CommandRun = std::function<int()>;

struct Command {
  const char *name;
  const char *help;                         // its line in zorvel-cas --help
  CommandRun (*options)(CLI::App &command); // adds its arguments and options
};

// The help of every command's --resync flag.
constexpr const char *resync_help =
    "Read on past bytes that stop the usual reading: search for the next block, also in a "
    "stream slipped by a few bits";

// The --channel option of the commands that read a recording (default "auto"), and the choice
// its value stands for.
void add_channel_option(CLI::App &command, std::string &channel);
ChannelChoice channel_choice(const std::string &channel);

CommandRun list_options(CLI::App &command);
CommandRun verify_options(CLI::App &command);
CommandRun diff_options(CLI::App &command);
CommandRun repair_options(CLI::App &command);
CommandRun resync_options(CLI::App &command);
CommandRun import_options(CLI::App &command);
CommandRun export_options(CLI::App &command);
CommandRun plot_options(CLI::App &command);
CommandRun files_options(CLI::App &command);
CommandRun extract_options(CLI::App &command);
CommandRun build_options(CLI::App &command);
