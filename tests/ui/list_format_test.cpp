// The pure text pieces of the window: list lines for every block type and path labels.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "file_commands.h"
#include "list_view.h"
#include "literal_label.h"

namespace {

// Readable test names from each case's description.
template <typename Case> std::string case_name(const ::testing::TestParamInfo<Case> &info) {
  // GoogleTest allows only letters, digits and underscores, so "name cut at 0x0D" becomes
  // name_cut_at_0x0D. Two descriptions that differ only in punctuation would clash. The cast is
  // needed because isalnum is undefined for negative values.
  std::string name;
  for (const char *p = info.param.what; *p; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

// A block as the list sees it; the checksums are given, not computed, so a case can be bad.
CasBlock block(uint8_t type, uint8_t length, const std::string &data, uint8_t stored,
               uint8_t computed) {
  CasBlock b;
  b.type = type;
  b.length = length;
  // Copies by the string's own size, so zero bytes inside it are kept. The string must not be
  // longer than the block's data array, and `length` is not checked against it.
  std::memcpy(b.data.data(), data.data(), data.size());
  b.stored_checksum = stored;
  b.computed_checksum = computed;
  cas_set_name(b);
  return b;
}

struct LineCase {
  const char *what;
  CasBlock block;
  unsigned index;
  // Any value but no_background puts "@B" and the number in front of the line, so 16 gives
  // "@B16@f@C56...".
  int background;
  std::string expected;
};

void PrintTo(const LineCase &c, std::ostream *os) {
  *os << c.what;
}

class FormatBlockLine : public ::testing::TestWithParam<LineCase> {};

// The table fixes the rules of a line: the index is padded to three digits but never cut, so 12345
// stays whole, and unequal checksums change the colour code from 56 to 88 and put "CRC Mismatch"
// where the name would stand.
TEST_P(FormatBlockLine, MatchesTheListFormat) {
  const LineCase &c = GetParam();
  EXPECT_EQ(format_block_line(c.block, c.index, c.background), c.expected);
}

// Eight letters and seven more bytes make 15. The zeros are added as single characters because a
// literal holding them would end at the first one when turned into a string. Only the first eight
// bytes appear in the expected line.
const std::string name15 = std::string("SNAKEY  ") + '\x02' + '\0' + '\0' + "\x25\x66\x1f\x41";

// In an FLTK browser "@." ends the formatting codes, so what follows is printed as it is. That is
// why the name "A@B@.C  " is expected without any doubled @.
INSTANTIATE_TEST_SUITE_P(
    EveryType, FormatBlockLine,
    ::testing::Values(LineCase{"name", block(0x00, 15, name15, 0x9B, 0x9B), 0, no_background,
                               "@f@C56@.000 NAME   15  155  155 SNAKEY  "},
                      LineCase{"name cut at 0x0D", block(0x00, 8, "HELLO\rAB", 0x45, 0x45), 1,
                               no_background, "@f@C56@.001 NAME    8   69   69 HELLO"},
                      LineCase{"name cut at a byte above 0x7F",
                               block(0x00, 8, "AB\xC3\xA9XYZW", 3, 3), 2, no_background,
                               "@f@C56@.002 NAME    8    3    3 AB"},
                      LineCase{"name with @ shown literally", block(0x00, 8, "A@B@.C  ", 7, 7), 3,
                               no_background, "@f@C56@.003 NAME    8    7    7 A@B@.C  "},
                      LineCase{"bad name block", block(0x00, 8, "SNAKEY  ", 1, 2), 4, no_background,
                               "@f@C88@.004 NAME    8    1    2 CRC Mismatch"},
                      LineCase{"good data block has no trailing text",
                               block(0x01, 255, std::string(255, '\x01'), 0, 0), 5, no_background,
                               "@f@C56@.005 DATA  255    0    0 "},
                      LineCase{"bad data block", block(0x01, 2, "\xAA\xBB", 0x69, 0x68), 6,
                               no_background, "@f@C88@.006 DATA    2  105  104 CRC Mismatch"},
                      LineCase{"end block", block(0xFF, 0, "", 0xFF, 0xFF), 12, no_background,
                               "@f@C56@.012 END     0  255  255 "},
                      LineCase{"other type in upper-case hex", block(0x3A, 1, "x", 0xB2, 0xB2), 7,
                               no_background, "@f@C56@.007 0x3A    1  178  178 "},
                      LineCase{"other type, bad", block(0xAB, 0, "", 0, 0xAB), 8, no_background,
                               "@f@C88@.008 0xAB    0    0  171 CRC Mismatch"},
                      LineCase{"index past three digits", block(0x01, 0, "", 1, 1), 12345,
                               no_background, "@f@C56@.12345 DATA    0    1    1 "},
                      LineCase{"equal counterpart", block(0x01, 0, "", 1, 1), 0, 16,
                               "@B16@f@C56@.000 DATA    0    1    1 "},
                      LineCase{"different counterpart, bad name", block(0x00, 8, "ABCDEFGH", 0, 1),
                               1, 17, "@B17@f@C88@.001 NAME    8    0    1 CRC Mismatch"},
                      LineCase{"no counterpart", block(0xFF, 0, "", 0xFF, 0xFF), 2, 7,
                               "@B7@f@C56@.002 END     0  255  255 "},
                      LineCase{"other type with background", block(0x3A, 0, "", 0x3A, 0x3A), 3, 17,
                               "@B17@f@C56@.003 0x3A    0   58   58 "}),
    case_name<LineCase>);

struct PathCase {
  const char *what;
  std::string path;
  std::string expected;
};

void PrintTo(const PathCase &c, std::ostream *os) {
  *os << c.what;
}

class ShortenPath : public ::testing::TestWithParam<PathCase> {};

// The limit counts bytes and includes the three dots. It is an upper bound: when the cut would
// split a UTF-8 character, the rest of that character goes too and the label gets shorter.
TEST_P(ShortenPath, KeepsAtMostFortyBytes) {
  const PathCase &c = GetParam();
  const std::string shown = shorten_path(c.path);
  EXPECT_EQ(shown, c.expected);
  EXPECT_LE(shown.size(), 40u);
}

const std::string tail37 = "/tapes/dragon/snakey-second-copy1.cas"; // 37 bytes
const std::string e_acute = "\xC3\xA9";                             // two-byte character
const std::string euro = "\xE2\x82\xAC";                            // three-byte character
// Twenty two-byte characters make exactly 40 bytes, the longest path that is shown whole; counted
// in characters it would have only 20.
std::string repeat(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += s;
  return out;
}
// Built from tail37, so these must stay below it: constants at namespace scope are initialised in
// the order in which they are written.
const std::string tail36 = tail37.substr(1), tail35 = tail37.substr(2);

// The four cut cases are 41 bytes long. For "/xx", a two-byte character and tail36, the last 37
// bytes would begin with that character's second byte; it is dropped, leaving 3 + 36 = 39. With
// the three-byte character before tail35 two stray bytes go, leaving 38.
INSTANTIATE_TEST_SUITE_P(
    Table, ShortenPath,
    ::testing::Values(
        PathCase{"empty", "", ""},
        PathCase{"forty bytes shown whole", "/ab" + tail37, "/ab" + tail37},
        PathCase{"forty-one bytes lose their head", "/abc" + tail37, "..." + tail37},
        PathCase{"long path", std::string(200, 'x') + tail37, "..." + tail37},
        PathCase{"forty bytes of two-byte characters", repeat(e_acute, 20), repeat(e_acute, 20)},
        PathCase{"cut lands on a character's start", "/xyz" + e_acute + tail35,
                 "..." + e_acute + tail35},
        PathCase{"cut inside a two-byte character", "/xx" + e_acute + tail36, "..." + tail36},
        PathCase{"cut on the second of three bytes", "/xy" + euro + tail35, "..." + tail35},
        PathCase{"cut on the third of three bytes", "/x" + euro + tail36, "..." + tail36}),
    case_name<PathCase>);

// FLTK draws "@@" as one @. The last case shows that a pair already doubled is doubled again, so a
// text must pass through literal_label only once.
TEST(LiteralLabel, DoublesEveryAtSign) {
  EXPECT_EQ(literal_label("Size:3"), "Size:3");
  EXPECT_EQ(literal_label("Name: A@B"), "Name: A@@B");
  EXPECT_EQ(literal_label("@@"), "@@@@");
}

} // namespace
