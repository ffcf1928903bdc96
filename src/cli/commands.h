// The commands of zorvel-cas. Each prints its report on standard output, problems with
// files on standard error, and returns the exit code.
#pragma once

#include <string>
#include <vector>

#include "cas_image.h"
#include "sound_file.h"

enum ExitCode : int {
  exit_good = 0,    // everything read and nothing wrong in the data
  exit_problem = 1, // a problem found in the data
  exit_trouble = 2, // a file could not be read or written, or the command line was wrong
};

// The reading a --resync flag asks for.
inline CasReading reading_for(bool resync) {
  return resync ? CasReading::resync : CasReading::strict;
}

// reading: strict, or resync to read on past what stops the strict reading.
int run_list(const std::vector<std::string> &files, bool json,
             CasReading reading = CasReading::strict);
int run_verify(const std::vector<std::string> &files, CasReading reading = CasReading::strict);
int run_diff(const std::string &a, const std::string &b, CasReading reading = CasReading::strict);
int run_repair(const std::vector<std::string> &recordings, const std::string &out, bool force,
               CasReading reading = CasReading::strict);
// Writes to out every block the resync reading finds in image, and says what it skipped;
// exit 1 when blocks are bad or bytes could not be read as blocks.
int run_resync(const std::string &image, const std::string &out, bool force);
int run_import(const std::string &recording, const std::string &out, ChannelChoice channel,
               bool force);
// Plays image into the sound file out (FLAC when it ends in .flac, WAV otherwise); exit 1 when
// the image has no blocks, so nothing is written.
int run_export(const std::string &image, const std::string &out, int rate, int bits, bool force);

// One line of a report on standard output. A failure to write it is remembered and turns the
// exit code into exit_trouble at the end (finish_output).
void put_line(const std::string &text);
// Text without a line end, for a report written in pieces; failures as put_line.
void put_text(const std::string &text);

// A file name as a report shows it: bytes below 0x20 and 0x7F as C escapes ("\n", "\033"),
// so that no name can end a line and fake the next one. Every name in a put_line goes
// through it.
std::string shown_name(const std::string &name);

// "zorvel-cas: FILE: reason" on standard error, the name shown as shown_name shows it.
void report_file_error(const std::string &file, const std::string &reason);

// Standard output flushed and closed at the end of every command: code, or exit_trouble with
// "zorvel-cas: standard output: reason" on standard error when anything written was lost.
int finish_output(int code);

// Whether out may be written, checked before any work: never one of the inputs (refused with
// is_input as the reason), and an existing file only with force. Reports a refusal. For "-"
// (standard output) the report goes to standard error from here on.
bool output_allowed(const std::vector<std::string> &inputs, const std::string &out, bool force,
                    const char *is_input);
