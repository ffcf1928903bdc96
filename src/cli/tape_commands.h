// The commands about the files on a tape. Each adds itself to the command line and hands
// back what runs it, so that main only asks which one was given.
#pragma once

#include <functional>

#include <CLI/CLI.hpp>

struct Subcommand {
  CLI::App *app;
  std::function<int()> run;
};

Subcommand add_files_command(CLI::App &app);
Subcommand add_extract_command(CLI::App &app);
Subcommand add_build_command(CLI::App &app);

struct TapeFile;

// The help of the --resync flag of files and extract, as the other commands have it.
constexpr const char *tape_resync_help =
    "Read on past bytes that stop the usual reading: search for the next block, also in a "
    "stream slipped by a few bits";

// What is wrong with a file or stray blocks: "bad blocks 003, 007; no end block"; "" when
// nothing is.
std::string damage_text(const TapeFile &file);
