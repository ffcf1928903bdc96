// Tokenized BASIC programs listed as the machine's own LIST prints them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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
  std::string text;       // one line per program line, each ending in '\n'
  size_t lines = 0;       // program lines listed
  bool complete = true;   // the program ended with its zero link, not with the bytes
  size_t bytes_after = 0; // bytes after the program's end, which the machine never lists
};

// Lists a program as it stood in memory (next-line link, line number, tokens, 0x00) with
// the machine's tokens; a token the machine does not have prints as '!', as LIST does.
BasicListing basic_list(const std::vector<uint8_t> &program, BasicMachine machine);

// Whether bytes are a whole tokenized program and nothing else: lines with a link, rising line
// numbers and a closing 0x00, then the zero link at the very end. Machine code hardly ever
// takes that shape by chance.
bool is_basic_program(const std::vector<uint8_t> &bytes);

// The machine whose tokens make sense of the program: with the wrong table keywords land
// where no keyword can stand (an operator starting a statement, GO not followed by TO or
// SUB). The Dragon when nothing tells them apart.
BasicMachine basic_guess_machine(const std::vector<uint8_t> &program);
