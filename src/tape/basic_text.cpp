#include "basic_text.h"

#include <cctype>
#include <iterator>

namespace {

// Statements and operators from 0x80 on, then the functions that follow 0xFF, from 0x80 on.
// The CoCo's tables hold Color, Extended and Disk BASIC; each adds to the end of the one
// before, so a smaller machine's program lists the same.
const char *const coco_statements[] = {
    "FOR",    "GO",     "REM",    "'",      "ELSE",   "IF",      "DATA",   "PRINT", "ON",   "INPUT",
    "END",    "NEXT",   "DIM",    "READ",   "RUN",    "RESTORE", "RETURN", "STOP",  "POKE", "CONT",
    "LIST",   "CLEAR",  "NEW",    "CLOAD",  "CSAVE",  "OPEN",    "CLOSE",  "LLIST", "SET",  "RESET",
    "CLS",    "MOTOR",  "SOUND",  "AUDIO",  "EXEC",   "SKIPF",   "TAB(",   "TO",    "SUB",  "THEN",
    "NOT",    "STEP",   "OFF",    "+",      "-",      "*",       "/",      "^",     "AND",  "OR",
    ">",      "=",      "<",      "DEL",    "EDIT",   "TRON",    "TROFF",  "DEF",   "LET",  "LINE",
    "PCLS",   "PSET",   "PRESET", "SCREEN", "PCLEAR", "COLOR",   "CIRCLE", "PAINT", "GET",  "PUT",
    "DRAW",   "PCOPY",  "PMODE",  "PLAY",   "DLOAD",  "RENUM",   "FN",     "USING", "DIR",  "DRIVE",
    "FIELD",  "FILES",  "KILL",   "LOAD",   "LSET",   "MERGE",   "RENAME", "RSET",  "SAVE", "WRITE",
    "VERIFY", "UNLOAD", "DSKINI", "BACKUP", "COPY",   "DSKI$",   "DSKO$",  "DOS"};
const char *const coco_functions[] = {
    "SGN",   "INT",   "ABS",    "USR",     "RND",   "SIN",    "PEEK", "LEN",   "STR$",   "VAL",
    "ASC",   "CHR$",  "EOF",    "JOYSTK",  "LEFT$", "RIGHT$", "MID$", "POINT", "INKEY$", "MEM",
    "ATN",   "COS",   "TAN",    "EXP",     "FIX",   "LOG",    "POS",  "SQR",   "HEX$",   "VARPTR",
    "INSTR", "TIMER", "PPOINT", "STRING$", "CVN",   "FREE",   "LOC",  "LOF",   "MKN$",   "AS"};
const char *const dragon_statements[] = {
    "FOR",   "GO",    "REM",   "'",     "ELSE",  "IF",     "DATA",    "PRINT",  "ON",    "INPUT",
    "END",   "NEXT",  "DIM",   "READ",  "LET",   "RUN",    "RESTORE", "RETURN", "STOP",  "POKE",
    "CONT",  "LIST",  "CLEAR", "NEW",   "DEF",   "CLOAD",  "CSAVE",   "OPEN",   "CLOSE", "LLIST",
    "SET",   "RESET", "CLS",   "MOTOR", "SOUND", "AUDIO",  "EXEC",    "SKIPF",  "DEL",   "EDIT",
    "TRON",  "TROFF", "LINE",  "PCLS",  "PSET",  "PRESET", "SCREEN",  "PCLEAR", "COLOR", "CIRCLE",
    "PAINT", "GET",   "PUT",   "DRAW",  "PCOPY", "PMODE",  "PLAY",    "DLOAD",  "RENUM", "TAB(",
    "TO",    "SUB",   "FN",    "THEN",  "NOT",   "STEP",   "OFF",     "+",      "-",     "*",
    "/",     "^",     "AND",   "OR",    ">",     "=",      "<",       "USING"};
const char *const dragon_functions[] = {
    "SGN", "INT",    "ABS",   "POS",   "RND",    "SQR",     "LOG",  "EXP",   "SIN",
    "COS", "TAN",    "ATN",   "PEEK",  "LEN",    "STR$",    "VAL",  "ASC",   "CHR$",
    "EOF", "JOYSTK", "FIX",   "HEX$",  "LEFT$",  "RIGHT$",  "MID$", "POINT", "INKEY$",
    "MEM", "VARPTR", "INSTR", "TIMER", "PPOINT", "STRING$", "USR"};

struct TokenTable {
  const char *const *statements;
  size_t statement_count;
  const char *const *functions;
  size_t function_count;
  uint8_t to, sub; // the tokens GO must be followed by
  // The statement tokens are 0x80 up to last_statement, and for the CoCo the ranges added by
  // Extended and Disk BASIC after the operators.
  bool (*is_statement)(uint8_t token);
};

// Tokens that are the same on both machines: they decide how the rest of a line is read.
constexpr uint8_t token_go = 0x81, token_rem = 0x82, token_quote = 0x83, token_else = 0x84,
                  token_data = 0x86, function_prefix = 0xFF;

const TokenTable coco_table = {
    coco_statements,
    std::size(coco_statements),
    coco_functions,
    std::size(coco_functions),
    0xA5,
    0xA6,
    [](uint8_t t) { return t <= 0xA3 || (t >= 0xB5 && t <= 0xCB) || (t >= 0xCE && t <= 0xE1); }};
const TokenTable dragon_table = {dragon_statements,
                                 std::size(dragon_statements),
                                 dragon_functions,
                                 std::size(dragon_functions),
                                 0xBC,
                                 0xBD,
                                 [](uint8_t t) { return t <= 0xBA; }};

const TokenTable &table_of(BasicMachine machine) {
  return machine == BasicMachine::coco ? coco_table : dragon_table;
}

const char *keyword(const char *const *table, size_t count, uint8_t token) {
  const size_t i = token - 0x80u;
  return token >= 0x80 && i < count ? table[i] : "!";
}

// The first byte after pos that is not a space; p.size() when there is none.
size_t next_byte(const std::vector<uint8_t> &p, size_t pos) {
  ++pos;
  while (pos < p.size() && p[pos] == ' ')
    ++pos;
  return pos;
}

// Statements that take no argument: "STOP &HFFEF" is the CoCo's POKE read with the Dragon's
// table.
bool takes_nothing(const std::string &statement) {
  for (const char *word : {"END", "STOP", "CONT", "NEW", "RETURN", "RESTORE", "TRON", "TROFF"})
    if (statement == word) return true;
  return false;
}

// Whether what follows the function at pos is what it takes: nothing in brackets for INKEY$,
// MEM and TIMER, a bracket for the rest (USR may have a digit before it).
bool arguments_fit(const std::vector<uint8_t> &p, size_t pos, const std::string &function) {
  size_t next = next_byte(p, pos);
  const bool bracket = next < p.size() && p[next] == '(';
  if (function == "INKEY$" || function == "MEM" || function == "TIMER") return !bracket;
  if (function == "USR" && next < p.size() && std::isdigit(p[next])) {
    next = next_byte(p, next);
    return next < p.size() && p[next] == '(';
  }
  return bracket;
}

// Counts the keywords that cannot stand where they stand when the program is read with
// table: not in the table, a non-statement where a statement starts, a statement right after
// a name, number or ')' (where an operator belongs: "A=1" read with the other table), GO
// without TO or SUB, a statement that takes nothing with something after it, a function
// without its bracket.
size_t misplaced_keywords(const std::vector<uint8_t> &p, const TokenTable &table) {
  size_t misplaced = 0;
  size_t pos = 0;
  while (pos + 4 <= p.size() && (p[pos] | p[pos + 1]) != 0) {
    pos += 4;
    bool statement_start = true, quoted = false, rest_is_text = false;
    uint8_t before = 0; // the last byte that was not a space
    for (; pos < p.size() && p[pos] != 0; ++pos) {
      const uint8_t c = p[pos];
      if (rest_is_text) continue;
      if (c == '"') quoted = !quoted;
      if (quoted) continue;
      if (c == ' ') continue;
      const uint8_t after = before;
      before = c;
      if (c == ':') {
        statement_start = true;
        continue;
      }
      const bool at_start = statement_start;
      statement_start = false;
      if (c < 0x80) continue;
      if (c == function_prefix) {
        if (pos + 1 < p.size() && p[pos + 1] != 0) {
          ++pos;
          const bool known = p[pos] - 0x80u < table.function_count;
          const std::string name = known ? table.functions[p[pos] - 0x80u] : "";
          // TIMER is the one function a statement may start with: TIMER=0.
          misplaced += !known || (at_start && name != "TIMER") || !arguments_fit(p, pos, name);
        }
        continue;
      }
      if (c == token_rem || c == token_quote || c == token_data) {
        rest_is_text = true; // DATA ends at a ':' but its items hold no keywords either way
        continue;
      }
      if (c - 0x80u >= table.statement_count) {
        ++misplaced;
      } else if (at_start && !table.is_statement(c)) {
        ++misplaced;
      } else if (table.is_statement(c) && c != token_go && c != token_else &&
                 (std::isalnum(after) || after == ')' || after == '$')) {
        ++misplaced; // GO stands after a value in ON X GOTO and IF X GOTO
      } else if (c == token_go) {
        const size_t next = next_byte(p, pos);
        misplaced += next >= p.size() || (p[next] != table.to && p[next] != table.sub);
      } else if (takes_nothing(table.statements[c - 0x80u])) {
        const size_t next = next_byte(p, pos);
        misplaced += next < p.size() && p[next] != 0 && p[next] != ':';
      }
      if (c == token_else) statement_start = true;
    }
    ++pos;
  }
  return misplaced;
}

// Appends the line at pos as LIST prints it (a line cut short by the end of the bytes as far as
// it goes); returns where the next line starts, or p.size() + 1 for a line cut short.
size_t list_line(const std::vector<uint8_t> &p, size_t pos, const TokenTable &table,
                 std::string &text) {
  std::string line = std::to_string(p[pos + 2] << 8 | p[pos + 3]) + ' ';
  pos += 4;
  for (;;) {
    if (pos >= p.size()) {
      text += line + '\n';
      return p.size() + 1;
    }
    const uint8_t c = p[pos++];
    if (c == 0) break;
    if (c == function_prefix) {
      // A terminator right after the prefix still ends the line.
      if (pos < p.size() && p[pos] != 0) {
        line += keyword(table.functions, table.function_count, p[pos++]);
      } else {
        line += '!';
      }
    } else if (c >= 0x80) {
      line += keyword(table.statements, table.statement_count, c);
    } else if (c == ':' && pos < p.size() && (p[pos] == token_else || p[pos] == token_quote)) {
      // Typing ELSE or ' stores a ':' before it, and LIST leaves that out again.
    } else {
      line += static_cast<char>(c);
    }
  }
  text += line + '\n';
  return pos;
}

// A line as a damaged program may hold one: a link, a number the machine takes and a closing
// 0x00 within the length of the longest line the machine makes.
struct LineAt {
  bool ok = false;
  size_t end = 0; // where its 0x00 is
  unsigned link = 0;
  long number = 0;
};

LineAt line_at(const std::vector<uint8_t> &p, size_t pos) {
  constexpr size_t longest = 4 + 2 * 256;
  LineAt line;
  if (pos + 4 > p.size() || (p[pos] | p[pos + 1]) == 0) return line;
  line.link = p[pos] << 8 | p[pos + 1];
  line.number = p[pos + 2] << 8 | p[pos + 3];
  line.end = pos + 4;
  while (line.end < p.size() && line.end - pos < longest && p[line.end] != 0)
    ++line.end;
  line.ok = line.end < p.size() && p[line.end] == 0 && line.number <= 63999;
  return line;
}

// Where BASIC puts a program: Color BASIC, Extended BASIC, DragonDOS and Disk BASIC.
bool usual_start(long address) {
  return address == 0x0601 || address == 0x1E01 || address == 0x2401 || address == 0x2601;
}

// Whether the link of the line agrees with what follows it: the end mark, or a line with
// a higher number whose link lies its length further on.
bool chained(const std::vector<uint8_t> &p, const LineAt &line) {
  const size_t next = line.end + 1;
  if (next + 2 <= p.size() && (p[next] | p[next + 1]) == 0) return true;
  const LineAt after = line_at(p, next);
  return after.ok && after.number > line.number && after.link == line.link + (after.end + 1 - next);
}

} // namespace

BasicKeywords basic_keywords(BasicMachine machine) {
  const TokenTable &t = table_of(machine);
  return {t.statements, t.statement_count, t.functions, t.function_count};
}

const char *basic_machine_name(BasicMachine machine) {
  return machine == BasicMachine::coco ? "CoCo" : "Dragon";
}

BasicListing basic_list(const std::vector<uint8_t> &p, BasicMachine machine) {
  const TokenTable &table = table_of(machine);
  BasicListing listing;
  size_t pos = 0;
  for (;;) {
    if (pos + 2 > p.size()) {
      listing.complete = false;
      return listing;
    }
    if ((p[pos] | p[pos + 1]) == 0) break;
    if (pos + 4 > p.size()) {
      listing.complete = false;
      return listing;
    }
    // A line cut short by the end of the file is still shown as far as it goes.
    pos = list_line(p, pos, table, listing.text);
    ++listing.lines;
    if (pos > p.size()) {
      listing.complete = false;
      return listing;
    }
  }
  listing.bytes_after = p.size() - pos - 2;
  return listing;
}

BasicListing basic_list_damaged(const std::vector<uint8_t> &p, BasicMachine machine,
                                const std::vector<std::pair<size_t, size_t>> &bad) {
  const TokenTable &table = table_of(machine);
  BasicListing listing;
  size_t pos = 0;
  long last = -1;  // the last line number listed
  long start = -1; // where the lines read since the last loss stood, from their links
  const auto in_bad_block = [&bad](size_t from, size_t to) {
    for (const auto &[begin, end] : bad)
      if (begin < to && from < end) return true;
    return false;
  };
  for (;;) {
    if (pos + 2 <= p.size() && (p[pos] | p[pos + 1]) == 0) {
      listing.bytes_after = p.size() - pos - 2;
      return listing;
    }
    const LineAt line = line_at(p, pos);
    const long saved_at = static_cast<long>(line.link) - static_cast<long>(line.end + 1);
    // The first line may be believed by where it stood when the one after it is damaged.
    const bool placed = saved_at == start || (pos == 0 && usual_start(saved_at));
    if (!line.ok || line.number <= last || (!placed && !chained(p, line))) {
      // Lost bytes shift the lines after them: read on from the next line whose link agrees
      // with the line after it.
      size_t next = pos + 1;
      while (next + 4 <= p.size() && !(line_at(p, next).ok && line_at(p, next).number > last &&
                                       chained(p, line_at(p, next))))
        ++next;
      const bool found = next + 4 <= p.size();
      const std::string after = last < 0 ? "" : " after " + std::to_string(last);
      const std::string before = found ? " before " + std::to_string(line_at(p, next).number) : "";
      listing.text += "*** lost: the lines" + after +
                      (after.empty() || before.empty() ? "" : " and") + before +
                      " could not be read ***\n";
      ++listing.lost_places;
      if (!found) {
        listing.complete = false;
        return listing;
      }
      pos = next;
      start = -1;
      continue;
    }
    start = saved_at;
    if (in_bad_block(pos, line.end + 1)) {
      listing.text += "*** damaged: the next line lies in a bad block ***\n";
      ++listing.damaged_lines;
    }
    pos = list_line(p, pos, table, listing.text);
    last = line.number;
    ++listing.lines;
  }
}

bool is_basic_program(const std::vector<uint8_t> &p) {
  size_t pos = 0, lines = 0;
  long last = -1;
  while (pos + 4 <= p.size() && (p[pos] | p[pos + 1]) != 0) {
    const long number = p[pos + 2] << 8 | p[pos + 3];
    if (number <= last) return false;
    last = number;
    pos += 4;
    while (pos < p.size() && p[pos] != 0)
      ++pos;
    if (pos == p.size()) return false;
    ++pos;
    ++lines;
  }
  return lines != 0 && pos + 2 == p.size() && p[pos] == 0 && p[pos + 1] == 0;
}

BasicMachine basic_guess_machine(const std::vector<uint8_t> &program) {
  return misplaced_keywords(program, coco_table) < misplaced_keywords(program, dragon_table)
             ? BasicMachine::coco
             : BasicMachine::dragon;
}
