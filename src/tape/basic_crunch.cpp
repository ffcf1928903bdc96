#include "basic_crunch.h"

#include <cstring>
#include <map>

namespace {

constexpr uint8_t token_rem = 0x82, token_quote = 0x83, token_else = 0x84, token_data = 0x86,
                  token_print = 0x87, function_prefix = 0xFF;
// The 32K machine's memory ends at 0x7FFF and BASIC keeps 200 bytes for strings after CLEAR's
// default; a program must end below that.
constexpr long memory_top = 0x8000 - 200;

// A run of one table that the ROM searches as one: the CoCo searches Color BASIC's statements,
// its functions, then Extended BASIC's statements and functions. Disk BASIC's keywords are
// left out: a cassette machine types them as names.
struct KeywordRun {
  bool function;
  uint8_t first, last; // tokens from 0x80
};
const KeywordRun coco_runs[] = {
    {false, 0x80, 0xB4}, {true, 0x80, 0x93}, {false, 0xB5, 0xCD}, {true, 0x94, 0xA1}};
const KeywordRun dragon_runs[] = {{false, 0x80, 0xCD}, {true, 0x80, 0xA1}};

bool is_letter(char c) {
  return c >= 'A' && c <= 'Z';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The first keyword, in the ROM's search order, that text starts with at pos; its length and
// its bytes (0xFF first for a function), or 0 when none does.
size_t match_keyword(const std::string &text, size_t pos, BasicMachine machine,
                     std::vector<uint8_t> &bytes) {
  const BasicKeywords k = basic_keywords(machine);
  const bool coco = machine == BasicMachine::coco;
  const KeywordRun *runs = coco ? coco_runs : dragon_runs;
  const size_t run_count = coco ? std::size(coco_runs) : std::size(dragon_runs);
  for (size_t r = 0; r < run_count; ++r) {
    for (unsigned token = runs[r].first; token <= runs[r].last; ++token) {
      const char *word = runs[r].function ? k.functions[token - 0x80] : k.statements[token - 0x80];
      if (word[0] != text[pos]) continue;
      const size_t length = std::strlen(word);
      if (text.compare(pos, length, word) != 0) continue;
      bytes.clear();
      if (runs[r].function) bytes.push_back(function_prefix);
      bytes.push_back(static_cast<uint8_t>(token));
      return length;
    }
  }
  return 0;
}

// Copies text from pos to the end of the line or to the byte stop, which is copied too.
size_t copy_until(const std::string &text, size_t pos, char stop, std::vector<uint8_t> &out) {
  while (pos < text.size()) {
    const char c = text[pos++];
    out.push_back(static_cast<uint8_t>(c));
    if (c == stop) break;
  }
  return pos;
}

std::string line_error(size_t text_line, const std::string &why) {
  return "text line " + std::to_string(text_line) + ": " + why;
}

} // namespace

std::vector<uint8_t> basic_crunch_line(const std::string &text, BasicMachine machine) {
  std::vector<uint8_t> out, keyword;
  bool name = false, data = false;
  size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (name && (is_letter(c) || is_digit(c))) {
      out.push_back(static_cast<uint8_t>(c));
      ++pos;
      continue;
    }
    name = false;
    if (c == '"') {
      out.push_back('"');
      pos = copy_until(text, pos + 1, '"', out);
      continue;
    }
    if (c == ' ' || data || (c >= '0' && c <= ';')) {
      out.push_back(static_cast<uint8_t>(c));
      ++pos;
      if (c == ':') data = false;
      continue;
    }
    if (c == '?') {
      out.push_back(token_print);
      ++pos;
      continue;
    }
    if (c == '\'') {
      out.insert(out.end(), {':', token_quote});
      copy_until(text, pos + 1, '\0', out);
      break;
    }
    const size_t length = match_keyword(text, pos, machine, keyword);
    if (length == 0) {
      // Not a keyword: a name when it starts with a letter, and the rest of it goes along.
      out.push_back(static_cast<uint8_t>(c));
      ++pos;
      name = is_letter(c);
      continue;
    }
    pos += length;
    if (keyword.size() == 1 && keyword[0] == token_else) out.push_back(':');
    out.insert(out.end(), keyword.begin(), keyword.end());
    if (keyword.size() == 1 && keyword[0] == token_rem) {
      copy_until(text, pos, '\0', out);
      break;
    }
    data = keyword.size() == 1 && keyword[0] == token_data;
  }
  return out;
}

uint16_t basic_saved_start(const std::vector<uint8_t> &p) {
  if (p.size() < 4 || (p[0] | p[1]) == 0) return 0;
  size_t end = 4;
  while (end < p.size() && p[end] != 0)
    ++end;
  const long link = p[0] << 8 | p[1], start = link - static_cast<long>(end + 1);
  return end < p.size() && start > 0 ? static_cast<uint16_t>(start) : 0;
}

BasicCrunch basic_crunch(const std::string &text, BasicMachine machine, uint16_t start) {
  BasicCrunch result;
  std::map<long, std::vector<uint8_t>> lines;
  size_t text_line = 0, from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    from = end + 1;
    ++text_line;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (char c : line) {
      const auto byte = static_cast<uint8_t>(c);
      if (byte == 0 || byte >= 0x80 || c == '\r') {
        result.error = line_error(text_line, "holds a byte the machine's keyboard cannot type");
        return result;
      }
    }
    size_t pos = line.find_first_not_of(' ');
    if (pos == std::string::npos) continue; // a blank line: the machine does nothing with it
    if (line.size() > basic_typed_line_limit) {
      result.error = line_error(
          text_line, std::to_string(line.size()) + " characters, more than the " +
                         std::to_string(basic_typed_line_limit) + " the machine takes in one line");
      return result;
    }
    if (!is_digit(line[pos])) {
      result.error = line_error(text_line, "no line number");
      return result;
    }
    // The ROM skips spaces between the digits of a line number as it reads them.
    long number = 0;
    for (; pos < line.size() && (is_digit(line[pos]) || line[pos] == ' '); ++pos) {
      if (line[pos] == ' ') continue;
      number = number * 10 + (line[pos] - '0');
      if (number > basic_last_line_number) {
        result.error =
            line_error(text_line, "line number over " + std::to_string(basic_last_line_number));
        return result;
      }
    }
    pos = line.find_first_not_of(' ', pos);
    if (pos == std::string::npos) {
      lines.erase(number); // a number alone deletes its line
      continue;
    }
    lines[number] = basic_crunch_line(line.substr(pos), machine);
  }

  std::vector<uint8_t> &p = result.program;
  for (const auto &[number, body] : lines) {
    const size_t next = p.size() + 4 + body.size() + 1;
    if (start + next + 2 > memory_top) {
      result.error = "line " + std::to_string(number) +
                     " and those after it do not fit in a 32K machine's memory";
      p.clear();
      return result;
    }
    const long link = start + static_cast<long>(next);
    p.insert(p.end(), {static_cast<uint8_t>(link >> 8), static_cast<uint8_t>(link),
                       static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number)});
    p.insert(p.end(), body.begin(), body.end());
    p.push_back(0);
  }
  p.insert(p.end(), {0, 0});
  result.lines = lines.size();
  return result;
}
