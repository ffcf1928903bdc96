// Tokenized BASIC programs listed as the machine's own LIST prints them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The Dragon and the CoCo share keywords but number them differently.
enum class BasicMachine : uint8_t { dragon, coco };

// A machine's keywords in token order: statements and operators from 0x80, then the
// functions that follow 0xFF, from 0x80.
struct BasicKeywords {
  const char *const *statements;
  size_t statement_count;
  const char *const *functions;
  size_t function_count;
};
BasicKeywords basic_keywords(BasicMachine machine);

// "Dragon" or "CoCo".
const char *basic_machine_name(BasicMachine machine);

struct BasicListing {
  std::string text;         // one line per program line, each ending in '\n'
  size_t lines = 0;         // program lines listed
  bool complete = true;     // the program ended with its zero link, not with the bytes
  size_t bytes_after = 0;   // bytes after the program's end, which the machine never lists
  size_t damaged_lines = 0; // lines marked as lying in a bad block
  size_t lost_places = 0;   // marks where lines could not be read
};

// Lists a program as it stood in memory (next-line link, line number, tokens, 0x00) with
// the machine's tokens; a token the machine does not have prints as '!', as LIST does.
BasicListing basic_list(const std::vector<uint8_t> &program, BasicMachine machine);

// Lists what can be read of a program from a damaged file, whose bytes in the ranges bad came
// from bad blocks and which may have lost blocks: every line whose link agrees with where the
// next line stands is listed, after a line "*** damaged: ... ***" when it lies in a bad
// range; where lines cannot be read (lost blocks shift the lines after them) a line
// "*** lost: the lines after N and before M could not be read ***" stands for them.
BasicListing basic_list_damaged(const std::vector<uint8_t> &program, BasicMachine machine,
                                const std::vector<std::pair<size_t, size_t>> &bad);

// Whether bytes are a whole tokenized program and nothing else: lines with a link, rising line
// numbers and a closing 0x00, then the zero link at the very end. Machine code hardly ever
// takes that shape by chance.
bool is_basic_program(const std::vector<uint8_t> &bytes);

// The machine whose tokens make sense of the program: with the wrong table keywords land
// where no keyword can stand (an operator starting a statement, GO not followed by TO or
// SUB). The Dragon when nothing tells them apart.
BasicMachine basic_guess_machine(const std::vector<uint8_t> &program);
