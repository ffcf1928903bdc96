// The status line's text for every way reading a file can end, from small files written here.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "reading_status.h"
#include "status_line.h"
#include "tape_fixtures.h"
#include "test_support.h"

namespace {

// A whole block behind two leader bytes; `bad` spoils its checksum.
Bytes block(uint8_t type, uint8_t length, bool bad = false) {
  // Leaders, sync byte 0x3C, type and length make five bytes and the checksum a sixth, so a block
  // takes 6 + length bytes: 16 for block(0x01, 10), 6 for block(0xFF, 0). The offsets expected
  // below rest on this.
  Bytes b{0x55, 0x55, 0x3C, type, length};
  // The checksum covers type, length and data, not the leaders or the sync byte. For block(0x01,
  // 3) it is 4 + 0x20 + 0x21 + 0x22 = 103.
  unsigned sum = type + length;
  for (uint8_t i = 0; i < length; ++i) {
    b.push_back(static_cast<uint8_t>(0x20 + i));
    sum += 0x20u + i;
  }
  // The cast keeps the sum modulo 256. Adding 1 makes it wrong whatever the sum is: a bad end
  // block gets 0x00 instead of 0xFF.
  b.push_back(static_cast<uint8_t>(sum + (bad ? 1 : 0)));
  return b;
}

Bytes filled(size_t n, uint8_t value) {
  return Bytes(n, value);
}

// The pieces flattened to one text, red stretches in braces and links in angle brackets:
// "a; {red} <link>".
std::string shown(const std::vector<StatusPiece> &pieces) {
  std::string out;
  for (const StatusPiece &p : pieces)
    out += p.link ? "<" + p.text + ">" : p.alarm ? "{" + p.text + "}" : p.text;
  return out;
}

TEST(ReadingStatus, SaysHowReadingEndedAndShowsInRedOnlyWhatMayHoldBlocks) {
  const Bytes data = block(0x01, 10);              // 16 bytes
  const Bytes cue = {'[', 'C', 'U', 'E', 1, 2, 3}; // an emulator's trailer
  Bytes many;
  for (int i = 0; i < 1000; ++i)
    many.insert(many.end(), data.begin(), data.end());
  // Expected counts follow from the block sizes. The stray byte file has 16 + 1 + 16 + 6 = 39
  // bytes, so 23 remain from offset 16. In the cut block the two leaders count as read: reading
  // stops at 16 + 2 = 18, and of 29 bytes 11 remain. After damage the line gives the stop in place
  // of a block count.
  const struct {
    const char *what;
    Bytes file;
    const char *status;
    UnreadBytes::Kind kind;
  } cases[] = {
      {"read to its end", cat({data, data, block(0xFF, 0)}), "3 blocks", UnreadBytes::Kind::none},
      {"one block", cat({block(0xFF, 0), filled(3, 0x55)}), "1 block", UnreadBytes::Kind::none},
      {"bad checksums", cat({data, block(0x01, 4, true), block(0xFF, 0, true)}), "3 blocks, 2 bad",
       UnreadBytes::Kind::none},
      {"no blocks at all", {}, "0 blocks", UnreadBytes::Kind::none},
      {"a stray byte", cat({data, {0x66}, data, block(0xFF, 0)}),
       "{stopped at offset 16 (byte 0x66): 23 bytes not read}", UnreadBytes::Kind::damage},
      {"thousands of bytes not read", cat({data, {0x01}, many}),
       "{stopped at offset 16 (byte 0x01): 16,001 bytes not read}", UnreadBytes::Kind::damage},
      {"a block cut short", cat({data, Bytes(data.begin(), data.end() - 3)}),
       "{stopped at offset 18 (block cut short): 11 bytes not read}", UnreadBytes::Kind::damage},
      {"a CUE trailer", cat({data, block(0xFF, 0), cue}),
       "2 blocks; [CUE trailer of 7 bytes not kept]", UnreadBytes::Kind::trailer},
      {"silence at the end", cat({data, block(0xFF, 0), filled(1200, 0x00)}),
       "2 blocks; [silence of 1,200 bytes not kept]", UnreadBytes::Kind::silence},
      {"silence before and between blocks", cat({filled(40, 0x00), data, filled(9, 0x00), data}),
       "2 blocks; [silence of 49 bytes not kept]", UnreadBytes::Kind::silence},
      {"one byte not read", cat({data, {0x01}}),
       "{stopped at offset 16 (byte 0x01): 1 byte not read}", UnreadBytes::Kind::damage},
  };
  TempDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("in.cas");
    write_file(path, c.file);
    CasImage image;
    // load succeeds on damaged, cut and even empty files; what went unread is told by the status,
    // not by the return value.
    ASSERT_TRUE(image.load(path));
    EXPECT_EQ(shown(reading_status(image)), c.status);
    EXPECT_EQ(unread_bytes(image).kind, c.kind);
  }
}

TEST(ReadingStatus, UnreadBytesSayWhereReadingStoppedAndHowManyFollow) {
  TempDir dir;
  const std::string path = dir.file("in.cas");
  write_file(path, cat({block(0x01, 3), block(0x01, 3), {0x5B, 0x43}, block(0xFF, 0)}));
  CasImage image;
  ASSERT_TRUE(image.load(path));
  const UnreadBytes unread = unread_bytes(image);
  // Two blocks of 6 + 3 bytes end at 18. The count runs on to the end of the file, so it includes
  // the good end block after the junk.
  EXPECT_EQ(unread.offset, 18u);
  EXPECT_EQ(unread.count, 2u + 6u);
}

TEST(ReadingStatus, AFailedLoadGivesTheSystemsReasonInRed) {
  TempDir dir;
  CasImage image;
  // A directory can be named but not read as a file, which gives a failure the system explains;
  // the text is its English message for EISDIR.
  ASSERT_FALSE(image.load(dir.path()));
  EXPECT_EQ(shown(reading_status(image)), "{could not read: Is a directory}");
  EXPECT_EQ(unread_bytes(image).kind, UnreadBytes::Kind::none);
}

TEST(ReadingStatus, ASideThatReadNothingYetSaysNothing) {
  // Unlike an empty file that was loaded, which says "0 blocks", an image never loaded gives no
  // pieces.
  EXPECT_TRUE(reading_status(CasImage{}).empty());
}

TEST(ReadingStatus, CountsAfterChangesFollowTheBlocksNowHeld) {
  TempDir dir;
  const std::string path = dir.file("in.cas");
  write_file(path,
             cat({block(0x01, 3, true), block(0x01, 3), block(0xFF, 0), {'[', 'C', 'U', 'E'}}));
  CasImage image;
  ASSERT_TRUE(image.load(path));
  ASSERT_EQ(shown(reading_status(image)), "3 blocks, 1 bad; [CUE trailer of 4 bytes not kept]");
  // Erasing the bad block lowers both counts, while the trailer note stays because it describes
  // the file as read.
  image.erase(0);
  EXPECT_EQ(shown(reading_status(image)), "2 blocks; [CUE trailer of 4 bytes not kept]");
}

// Where the strict reading stops short and the resync reading finds blocks past the stop, the
// line offers them; read that way, it says what was passed over.
TEST(ReadingStatus, OffersTheBlocksPastTheStopAndSaysWhatTheResyncReadingPassedOver) {
  const Bytes data = block(0x01, 10);
  // 16 + 10 + 16 + 16 + 6 + 4 = 68 bytes: the strict reading stops at 16 with 52 left, and past
  // the junk lie two data blocks and the end block, the three on offer.
  const Bytes file =
      cat({data, filled(10, 0x66), data, data, block(0xFF, 0), {'[', 'C', 'U', 'E'}});
  TempDir dir;
  const std::string path = dir.file("in.cas");
  write_file(path, file);
  CasImage image;
  ASSERT_TRUE(image.load(path));
  const size_t more = image.resync_more_blocks();
  EXPECT_EQ(more, 3u);
  EXPECT_EQ(shown(reading_status(image, more)), "{3 more blocks past offset 16: }<read them>");
  EXPECT_EQ(shown(reading_status(image)), "{stopped at offset 16 (byte 0x66): 52 bytes not read}");

  ASSERT_TRUE(image.load(path, CasReading::resync));
  EXPECT_EQ(shown(reading_status(image)),
            "4 blocks; {10 bytes not read}; [CUE trailer of 4 bytes not kept]");
  const UnreadBytes unread = unread_bytes(image);
  EXPECT_EQ(unread.kind, UnreadBytes::Kind::damage);
  EXPECT_EQ(unread.offset, 16u);
  EXPECT_EQ(unread.count, 14u) << "the junk and the trailer: Save As over the file loses both";
}

TEST(ReadingStatus, GroupsThousands) {
  const struct {
    uint64_t n;
    const char *text;
  } cases[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {12372, "12,372"}, {1234567, "1,234,567"}};
  for (const auto &c : cases)
    EXPECT_EQ(group_thousands(c.n), c.text);
}

} // namespace

// What decoding a recording said, as the side's line shows it: the blocks' count (never offsets
// in the decoded stream), the channel of a stereo one, and in red what was lost.
TEST(RecordingStatus, SaysWhatDecodingNoticedInRed) {
  // The ninth data byte of block(0x00, 15) is 0x28, not the 0 of a BASIC program, so these streams
  // raise no suspicion of a missing data block.
  const Bytes name_and_end = cat({block(0x00, 15), block(0xFF, 0)});
  const Bytes cut_block = cat({block(0x00, 15), Bytes{0x55, 0x3C, 0x01, 50, 1, 2}});
  // A BASIC program's name block: file type 0 in its ninth data byte, so it wants data after it.
  Bytes basic_name{0x55, 0x55, 0x3C, 0x00, 15, 'H', 'E', 'L', 'L', 'O', ' ', ' ', ' ', 0x00};
  // 14 bytes grow to 5 header bytes plus 15 data bytes, padded with zeros; the checksum below then
  // starts at index 3, the type, and comes to 483, stored as 227.
  basic_name.resize(5 + 15, 0x00);
  unsigned sum = 0;
  for (size_t i = 3; i < basic_name.size(); ++i)
    sum += basic_name[i];
  basic_name.push_back(static_cast<uint8_t>(sum));

  using Change = void (*)(TapeImport &);
  const struct {
    const char *what;
    Bytes stream;
    Change change; // from a clean mono decoding of the stream
    std::string line;
  } cases[] = {
      {"clean mono", name_and_end, [](TapeImport &) {},
       "decoded from a recording: 2 blocks; <show the recording>"},
      {"stereo, right", name_and_end, [](TapeImport &r) { r.channels = 2, r.channel = 1; },
       "decoded from a recording (right channel): 2 blocks; <show the recording>"},
      {"four channels", name_and_end, [](TapeImport &r) { r.channels = 4, r.channel = 2; },
       "decoded from a recording (channel 3 of 4): 2 blocks; <show the recording>"},
      {"tones with no block", name_and_end,
       [](TapeImport &r) {
         // Each entry begins with its start frame: 60417 / 44100 = 1.370 s. The line gives a time
         // for the first place; the other two become "2 more places".
         r.unread = {{60417, 107238, 0.4}, {110000, 120000, 0.4}, {130000, 140000, 0.4}};
       },
       "decoded from a recording: 2 blocks; {tape tones with no block at 1.370 s and 2 more "
       "places}; <show the recording>"},
      {"cut compressed file", name_and_end,
       [](TapeImport &r) { r.frames = 44100, r.frames_said = 109809; },
       "decoded from a recording: 2 blocks; {reading stopped at 1.000 s of 2.490 s}; <show the "
       "recording>"},
      {"ends inside a block", cut_block,
       [](TapeImport &r) {
         r.tape.ends_inside_block = true;
         // The cut block has a place but is not in the image: two places against one block, so it
         // is named as block 1, counting from 0.
         r.tape.places.emplace_back();
       },
       "decoded from a recording: 1 block; {the recording ends inside block 1, left out}; <show "
       "the recording>"},
      {"a name block and no data", cat({basic_name, block(0xFF, 0)}), [](TapeImport &) {},
       "decoded from a recording: 2 blocks; {suspect: file at block 0 (BASIC program) has no data "
       "block}; <show the recording>"},
      {"tones but no block",
       {},
       [](TapeImport &) {},
       "decoded from a recording: 0 blocks; {no tape blocks found in the sound}; <show the "
       "recording>"},
      {"silence",
       {},
       [](TapeImport &r) { r.strength = 0; },
       "decoded from a recording: 0 blocks; {no sound in the recording}; <show the recording>"},
      {"a compressed file of which nothing decodes",
       {},
       [](TapeImport &r) { r.strength = 0, r.frames = 0, r.frames_said = 109809; },
       "decoded from a recording: 0 blocks; {the recording could not be decoded}; <show the "
       "recording>"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TapeImport r;
    // Order matters: the values of a clean decoding first, then the parsed stream and one place
    // per block, and the case's change last so that it can override them. Frames become times
    // through this rate: 44100 is 1.000 s and 109809 is 2.490 s.
    r.sample_rate = 44100;
    r.channels = 1;
    r.channel = 0;
    r.frames = r.frames_said = 1000;
    r.strength = 0.5;
    r.tape.stream = c.stream;
    r.image.parse_bytes(c.stream.data(), c.stream.size());
    r.tape.places.resize(r.image.blocks.size());
    c.change(r);
    const RecordingNotes notes = recording_notes(r);
    EXPECT_EQ(shown(side_status(r.image, 0, &notes)), c.line);
  }
}

TEST(RecordingStatus, AFailedDecodingSaysWhyAsAFailedLoadDoes) {
  CasImage image;
  image.load_error = "not a sound file libsndfile reads (File contains data in an unknown format.)";
  // The channel given here does not appear in the expected line: the load error replaces the rest.
  const RecordingNotes notes{"left channel", {}};
  EXPECT_EQ(shown(side_status(image, 0, &notes)),
            "{could not read: not a sound file libsndfile reads (File contains data in an unknown "
            "format.)}");
}

// A line too long for its room loses whole pieces from its end, never part of one (so never part
// of a number), and says so with "..." (red when what it left out was); a first piece too long
// alone is cut between words. One pixel a byte here.
TEST(FittedPieces, CutOnlyBetweenPiecesAndSayWhatWasLeftOut) {
  // The pieces are 33, 2, 35, 2 and 23 long, 95 in all, which sets the rooms below. At 94 the last
  // piece goes, with its separator, and 33 + 2 + 35 + 3 for the dots is 73. The next step is 33 +
  // 3 = 36. At 35 "recording: 1..." would fit in 30, yet the line stops before the count, so no
  // bare number is left.
  const std::vector<StatusPiece> decoded = {{"decoded from a recording: 1 block"},
                                            {"; "},
                                            {"tape tones with no block at 1.370 s", true},
                                            {"; "},
                                            {"no end block at the end", true}};
  const auto bytes = [](const std::string &t) { return static_cast<int>(t.size()); };
  const struct {
    int room;
    std::string shown;
  } cases[] = {
      {200, "decoded from a recording: 1 block; {tape tones with no block at 1.370 s}; "
            "{no end block at the end}"},
      {95, "decoded from a recording: 1 block; {tape tones with no block at 1.370 s}; "
           "{no end block at the end}"},
      {94, "decoded from a recording: 1 block; {tape tones with no block at 1.370 s}{...}"},
      {73, "decoded from a recording: 1 block; {tape tones with no block at 1.370 s}{...}"},
      {72, "decoded from a recording: 1 block{...}"},
      {36, "decoded from a recording: 1 block{...}"},
      {35, "decoded from a recording:{...}"},
      {5, "{...}"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(shown(fitted_pieces(decoded, c.room, bytes)), c.shown) << c.room;
  // The link keeps its room; what comes before it is cut.
  const std::vector<StatusPiece> offer = {{"48 more blocks past offset 4277: ", true},
                                          {"read them", false, true}};
  // 33 + 9 = 42 fits exactly. One less cuts the first piece between words, and the offset goes
  // whole; a space then parts the dots from the link.
  EXPECT_EQ(shown(fitted_pieces(offer, 42, bytes)),
            "{48 more blocks past offset 4277: }<read them>");
  EXPECT_EQ(shown(fitted_pieces(offer, 41, bytes)),
            "{48 more blocks past offset}{...} <read them>");
  // A piece with a short form takes it before anything is cut, the link kept last.
  const std::vector<StatusPiece> recording = {
      {"decoded from a recording: 3 blocks, 1 bad", false, false, false, "3 blocks, 1 bad"},
      {"; "},
      {"show the recording", false, true, true}};
  // 41 + 2 + 18 = 61. One less brings in the short form, 15 + 2 + 18 = 35, and at 34 that is cut
  // as well, down to 9 + 3 + 1 + 18 = 31.
  EXPECT_EQ(shown(fitted_pieces(recording, 61, bytes)),
            "decoded from a recording: 3 blocks, 1 bad; <show the recording>");
  EXPECT_EQ(shown(fitted_pieces(recording, 60, bytes)), "3 blocks, 1 bad; <show the recording>");
  EXPECT_EQ(shown(fitted_pieces(recording, 34, bytes)), "3 blocks,... <show the recording>");
  // Nothing red left out: a plain "...".
  EXPECT_EQ(
      shown(fitted_pieces({{"14 blocks"}, {"; [silence of 1,234 bytes not kept]"}}, 20, bytes)),
      "14 blocks...");
}
