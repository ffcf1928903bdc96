// The editor's display-free steps: cleaning typed text, reading cells, and the texts it shows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hex_cells.h"

namespace {

// The stored checksum goes in as given, so it may disagree with the computed one. The computed
// checksum and the name are derived last because both depend on the fields set above them. An
// initializer list longer than the data array would overrun it: the copy has no bound.
CasBlock make_block(uint8_t type, std::initializer_list<uint8_t> bytes, uint8_t stored) {
  CasBlock b;
  b.type = type;
  b.length = static_cast<uint8_t>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), b.data.begin());
  b.stored_checksum = stored;
  b.computed_checksum = cas_checksum(b.type, b.length, b.data.data());
  cas_set_name(b);
  return b;
}

TEST(CleanCellText, FollowsTheCleaningRules) {
  struct Case {
    const char *typed;
    const char *cleaned;
    bool changed;
  };
  // The cut to two characters comes before bad characters turn into 0: "zz9" becomes "zz", then
  // "00", and the 9 never moves up. Empty text stays empty and counts as unchanged, so clearing is
  // not itself a correction.
  const Case cases[] =
      {
          {"", "", false},           {"0A", "0A", false}, {"00", "00", false},
          {"a", "A", true},          {"fF", "FF", true},  {"123", "12", true},
          {"G", "0", true},          {"g3", "03", true},  {" 1", "01", true},
          {"\xC3\xA9", "00", true},  // "é": both bytes of a non-ASCII character are invalid
          {"5\xC3\xA9", "50", true}, // cut inside the character, the half that stays is invalid
          {"zz9", "00", true},
      };
  for (const Case &c : cases) {
    const CleanedCell got = clean_cell_text(c.typed);
    EXPECT_EQ(got.text, c.cleaned) << "typed \"" << c.typed << "\"";
    EXPECT_EQ(got.changed, c.changed) << "typed \"" << c.typed << "\"";
  }
  EXPECT_EQ(clean_cell_text(nullptr).text, "");
}

TEST(ReadCellByte, ReadsHexKeepingEightBits) {
  struct Case {
    const char *text;
    uint8_t byte;
  };
  // Longer text is not cut here; its value keeps the low eight bits. "123" reads as 0x123 and
  // gives 0x23, where cleaning would have left "12".
  const Case cases[] = {{"", 0x00},   {"0", 0x00},  {"A", 0x0A},   {"0A", 0x0A},
                        {"FF", 0xFF}, {"ff", 0xFF}, {"123", 0x23}, {"1FF", 0xFF}};
  for (const Case &c : cases)
    EXPECT_EQ(read_cell_byte(c.text), c.byte) << "text \"" << c.text << "\"";
  EXPECT_EQ(read_cell_byte(nullptr), 0x00);
}

TEST(FormatCell, DataThenChecksumThenNothing) {
  // The true sum is 01+03+05+AB+00 = B4, so 7C in cell 3 can only be the stored checksum.
  const CasBlock b = make_block(0x01, {0x05, 0xAB, 0x00}, 0x7C);
  struct Case {
    int index;
    bool focused;
    const char *shown;
  };
  // An index below the length is data, one equal to it is the checksum, and one above it is blank.
  // Focus drops a leading zero, so 05 shows as 5 and 00 as 0, while AB keeps both digits.
  const Case cases[] = {{0, false, "05"}, {0, true, "5"},   {1, true, "AB"}, {2, false, "00"},
                        {2, true, "0"},   {3, false, "7C"}, {4, false, ""},  {255, true, ""}};
  for (const Case &c : cases) {
    // The filler proves that a blank cell is really written as an empty string and not just left
    // alone.
    char out[3] = "??";
    format_cell(b, c.index, c.focused, out);
    EXPECT_STREQ(out, c.shown) << "cell " << c.index << (c.focused ? " focused" : "");
  }

  // At the greatest length, 255, the data fills cells 0 to 254 and the checksum takes cell 255.
  CasBlock full = make_block(0x01, {}, 0xE4);
  full.length = 255;
  full.data[254] = 0x3D;
  char out[3];
  format_cell(full, 254, false, out);
  EXPECT_STREQ(out, "3D");
  format_cell(full, 255, false, out);
  EXPECT_STREQ(out, "E4");
}

TEST(TextRow, PrintableBytesDotsAndSpaces) {
  const CasBlock b = make_block(0x01,
                                {0x1F, 0x20, 0x40, 0x41, 0x7E, 0x7F, 0x80, 0xFF, 0x00, 0x7A, 0x30,
                                 0x2E, 0x21, 0x5A, 0x61, 0x0D, 0x39, 0x3F},
                                0x11);
  EXPECT_EQ(text_row(b, 0), ". .A~....z0.!Za."); // 0x40 is "@"
  // Byte 18 is the zero fill after the data, then the row ends in spaces.
  EXPECT_EQ(text_row(b, 1), "9?.             ");
  // Row 2 starts at byte 32, past this block's end, yet keeps its full width of 16.
  EXPECT_EQ(text_row(b, 2), std::string(16, ' '));

  CasBlock full = make_block(0x01, {}, 'Z');
  full.length = 255;
  full.data.fill('Q');
  EXPECT_EQ(text_row(full, 15), "QQQQQQQQQQQQQQQZ"); // the checksum byte closes the last row
  // The checksum character passes the same filter as data, so "@" becomes a dot here too.
  full.stored_checksum = '@';
  EXPECT_EQ(text_row(full, 15).back(), '.');
}

TEST(InfoLine, NameBlockShowsNameAndAddresses) {
  // Both addresses are stored high byte first, and Exec (bytes 11 and 12) precedes Load (13 and
  // 14), the reverse of the order shown.
  const CasBlock name = make_block(
      0x00, {'H', 'E', 'L', 'L', 'O', ' ', ' ', ' ', 0x02, 0x00, 0x00, 0xAB, 0xCD, 0x0C, 0x00},
      0x00);
  EXPECT_EQ(info_line(name), "Name: HELLO    Size:15 Load: 0x0C00 Exec: 0xABCD");

  const CasBlock data = make_block(0x01, {1, 2, 3}, 0x00);
  EXPECT_EQ(info_line(data), "Size:3");
  const CasBlock end = make_block(0xFF, {}, 0xFF);
  EXPECT_EQ(info_line(end), "Size:0");
}

TEST(CommitTexts, ReadsOnlyTheDataCellsAndFixesChecksumAndName) {
  CasBlock b = make_block(0x01, {0x11, 0x22, 0x33}, 0x99);
  // No count is passed with the texts: the block's length of 3 decides how many are read, so the
  // array must hold at least that many.
  const char *texts[] = {"0A", "", "1FF", "77"};
  commit_texts(b, texts);
  EXPECT_EQ(b.data[0], 0x0A);
  EXPECT_EQ(b.data[1], 0x00);
  EXPECT_EQ(b.data[2], 0xFF);
  EXPECT_EQ(b.data[3], 0x00); // the text over the checksum cell is not data
  // 01+03+0A+FF is 10D, of which the low byte 0D is kept.
  EXPECT_EQ(b.stored_checksum, (0x01 + 3 + 0x0A + 0xFF) & 0xFF);
  EXPECT_EQ(b.computed_checksum, b.stored_checksum);
  EXPECT_STREQ(b.name, "");

  // The name has to be derived again from the new bytes, or "OLD" would remain. Eight characters
  // fill the name field with no padding, and the ninth byte stays out of it.
  CasBlock name = make_block(0x00, {'O', 'L', 'D', ' ', ' ', ' ', ' ', ' ', 2}, 0x00);
  const char *name_texts[] = {"4E", "45", "57", "4E", "41", "4D", "45", "31", "02"};
  commit_texts(name, name_texts);
  EXPECT_STREQ(name.name, "NEWNAME1");
  EXPECT_EQ(name.stored_checksum, cas_checksum(0x00, 9, name.data.data()));
}

} // namespace
