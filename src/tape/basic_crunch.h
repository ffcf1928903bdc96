// BASIC text turned into the program the machine would hold after the lines were typed in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "basic_text.h"

// Where BASIC puts a program with the graphics pages it keeps by default (PCLEAR 4).
constexpr uint16_t basic_program_start = 0x1E01;
// The highest line number the machine takes.
constexpr long basic_last_line_number = 63999;
// The most characters the machine takes in one typed line (its input buffer less the end).
constexpr size_t basic_typed_line_limit = 249;

struct BasicCrunch {
  std::vector<uint8_t> program; // as CSAVE stores it: the lines, then the zero link
  size_t lines = 0;             // program lines kept
  std::string error;            // which text line the machine would refuse and why; "" if none
};

// One line's text after its line number, crunched as the ROM crunches a typed line: keywords
// (upper case only) become tokens, ELSE and ' get a ':' before them, '?' is PRINT, the rest of
// a line after REM or ' and DATA up to a ':' outside quotes stay as typed, quoted text stays,
// a name that starts with a letter beginning no keyword is copied whole.
std::vector<uint8_t> basic_crunch_line(const std::string &body, BasicMachine machine);

// A whole program typed line by line: lines sorted by number, a later line replacing an
// earlier one with its number and a number alone deleting its line; blank lines are passed
// over. A line without a number, with a number over 63999, longer than the machine's input
// buffer or with a byte the keyboard cannot type is an error, as is a program that does not
// fit between 0x1E01 and the top of a 32K machine's memory less the string space. The links
// are those of the program standing at start (the machine relinks a program it loads).
BasicCrunch basic_crunch(const std::string &text, BasicMachine machine,
                         uint16_t start = basic_program_start);

// Where the program stood when it was saved, from its first link; 0 when it does not say.
uint16_t basic_saved_start(const std::vector<uint8_t> &program);
