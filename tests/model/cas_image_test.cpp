// Reading, parsing and writing .cas images, on byte fixtures built here.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "cas_image.h"
#include "test_support.h"

namespace {

// Loads bytes through a real file, as the program does.
CasImage load_bytes(const TempDir &dir, const Bytes &bytes, bool *ok = nullptr) {
  // The name is fixed, so a second call with the same directory overwrites the first input. The
  // image returned has this file as its path.
  const std::string p = dir.file("in.cas");
  write_file(p, bytes);
  CasImage img;
  const bool loaded = img.load(p);
  // With no ok pointer the result of load is dropped, so such a test has to notice a failed load
  // by the missing blocks.
  if (ok) *ok = loaded;
  return img;
}

// Writes to out.cas and not in.cas, so the bytes compared come from save and cannot be the fixture
// itself.
Bytes save_bytes(const TempDir &dir, const CasImage &img) {
  const std::string p = dir.file("out.cas");
  EXPECT_TRUE(img.save(p));
  return read_file(p);
}

// Takes at most 255 data bytes: the cast keeps the low eight bits, so 256 bytes would give length
// 0 while the copy still wrote them all.
CasBlock make_block(uint8_t type, Bytes data, uint32_t leader = 0) {
  CasBlock b;
  b.type = type;
  b.length = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), b.data.begin());
  // Comes after the copy because the sum reads b.data. Both checksums get the same value, so the
  // block counts as good until a test overwrites one of them.
  b.computed_checksum = b.stored_checksum = cas_checksum(b.type, b.length, b.data.data());
  b.leader_count = leader;
  cas_set_name(b);
  return b;
}

TEST(Checksum, SumsTypeLengthAndDataInEightBits) {
  const uint8_t data[] = {0xAA, 0xBB};
  // 0x01 + 0x02 + 0xAA + 0xBB = 0x168, of which the low eight bits, 0x68, remain.
  EXPECT_EQ(cas_checksum(0x01, 2, data), 0x68);
  // With length 0 the data pointer must not be read, so null is allowed and the sum is just the
  // type.
  EXPECT_EQ(cas_checksum(0xFF, 0, nullptr), 0xFF);
  uint8_t full[255];
  std::fill(std::begin(full), std::end(full), 0xFF);
  // 0x01 + 0xFF + 255 * 0xFF = 0xFF01
  EXPECT_EQ(cas_checksum(0x01, 255, full), 0x01);
}

TEST(Load, LeaderBelongsToTheFollowingBlockAndTrailingLeaderIsDropped) {
  TempDir dir;
  bool ok = false;
  CasImage img = load_bytes(
      dir, {0x55, 0x55, 0x55, 0x3C, 0x01, 0x02, 0xAA, 0xBB, 0x68, 0x55, 0x55, 0x55}, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(img.blocks.size(), 1u);
  const CasBlock &b = img.blocks[0];
  EXPECT_EQ(b.leader_count, 3u);
  EXPECT_EQ(b.type, 0x01);
  EXPECT_EQ(b.length, 2);
  EXPECT_EQ(b.data[0], 0xAA);
  EXPECT_EQ(b.data[1], 0xBB);
  // Bytes of the data array past the block's length are zero, which lets whole arrays be compared.
  EXPECT_EQ(b.data[2], 0x00);
  EXPECT_EQ(b.stored_checksum, 0x68);
  EXPECT_EQ(b.computed_checksum, 0x68);
  // Counts the whole file, including the three trailing leader bytes that belong to no block.
  EXPECT_EQ(img.raw_length, 12u);
  EXPECT_EQ(img.path, dir.file("in.cas"));
  // The three leader bytes in front come from leader_count. The two at the end are what save
  // writes after the last block, whatever number the loaded file had there.
  EXPECT_EQ(save_bytes(dir, img),
            (Bytes{0x55, 0x55, 0x55, 0x3C, 0x01, 0x02, 0xAA, 0xBB, 0x68, 0x55, 0x55}));
}

TEST(Load, NameBlockCopiesItsFirstEightBytesAsName) {
  TempDir dir;
  // Length 0x0F is 15 data bytes: eight of name and seven more, which must not leak into the name.
  Bytes file = {0x55, 0x3C, 0x00, 0x0F};
  const char *name = "SNAKEY  ";
  for (int i = 0; i < 8; ++i)
    file.push_back(static_cast<uint8_t>(name[i]));
  for (int i = 8; i < 15; ++i)
    file.push_back(static_cast<uint8_t>(i));
  // Data starts at offset 4, after one leader byte, the sync, the type and the length.
  file.push_back(cas_checksum(0x00, 0x0F, file.data() + 4));
  CasImage img = load_bytes(dir, file);
  ASSERT_EQ(img.blocks.size(), 1u);
  EXPECT_STREQ(img.blocks[0].name, "SNAKEY  ");
  // The name array is longer than eight bytes, and its zero rest is what ends the string.
  for (size_t i = 8; i < sizeof img.blocks[0].name; ++i)
    EXPECT_EQ(img.blocks[0].name[i], 0);
  EXPECT_TRUE(cas_block_good(img.blocks[0]));

  // A data block carrying the same bytes has no name.
  file[2] = 0x01;
  // The type is part of the sum, so changing it from 0x00 to 0x01 calls for a new checksum.
  file.back() = cas_checksum(0x01, 0x0F, file.data() + 4);
  img = load_bytes(dir, file);
  ASSERT_EQ(img.blocks.size(), 1u);
  EXPECT_EQ(img.blocks[0].name[0], 0);
}

// How parsing ends for files that are short, odd or foreign.
struct StopCase {
  // Shown when a check fails and also turned into the name of the test, so it must be different in
  // each row.
  const char *what;
  Bytes file;
  size_t blocks;
  ParseStop stop;
  // For a truncated block this is the offset of its sync byte, for an unexpected byte that byte's
  // own offset. In the row with a good block first, the leader is at 5 and the cut block's sync at
  // 6. Rows with a clean end expect 0, even when the file has leader bytes.
  uint32_t offset;
};

class ParseStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(ParseStops, KeepsWholeBlocksOnlyAndStillLoads) {
  const StopCase &c = GetParam();
  TempDir dir;
  bool ok = false;
  CasImage img = load_bytes(dir, c.file, &ok);
  // Odd content is no load failure: load still returns true, and parse_end tells how far the
  // reading got.
  EXPECT_TRUE(ok) << c.what;
  EXPECT_EQ(img.blocks.size(), c.blocks) << c.what;
  EXPECT_EQ(img.parse_end.stop, c.stop) << c.what;
  EXPECT_EQ(img.parse_end.offset, c.offset) << c.what;
}

// The smallest whole block: one leader byte, sync, type 0xFF, length 0, and a checksum equal to
// the type.
const Bytes end_block = {0x55, 0x3C, 0xFF, 0x00, 0xFF};

INSTANTIATE_TEST_SUITE_P(
    Files, ParseStops,
    ::testing::Values(
        StopCase{"empty file", {}, 0, ParseStop::clean_end, 0},
        StopCase{"foreign first byte", {0x1F, 0xA6, 0xDE}, 0, ParseStop::unexpected_byte, 0},
        StopCase{"only leader", {0x55, 0x55}, 0, ParseStop::clean_end, 0},
        StopCase{"sync as last byte", {0x55, 0x3C}, 0, ParseStop::truncated_block, 1},
        StopCase{"sync and type only", {0x3C, 0x01}, 0, ParseStop::truncated_block, 0},
        StopCase{"no checksum byte", {0x3C, 0x01, 0x01, 0x10}, 0, ParseStop::truncated_block, 0},
        StopCase{
            "length past end", {0x3C, 0x01, 0xFF, 0x00, 0x00}, 0, ParseStop::truncated_block, 0},
        StopCase{"good block then truncated",
                 {0x55, 0x3C, 0xFF, 0x00, 0xFF, 0x55, 0x3C, 0x01, 0x05, 1, 2},
                 1,
                 ParseStop::truncated_block,
                 6},
        StopCase{"good block then trailer",
                 {0x55, 0x3C, 0xFF, 0x00, 0xFF, 0x55, '[', 'C', 'U', 'E'},
                 1,
                 ParseStop::unexpected_byte,
                 6}),
    [](const auto &info) {
      // GoogleTest accepts only letters, digits and underscores here, so "sync as last byte"
      // becomes sync_as_last_byte. Texts that differ only in punctuation would give the same name
      // twice.
      std::string n = info.param.what;
      for (char &ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(Load, FullLengthBlockAndZeroLengthBlock) {
  TempDir dir;
  Bytes file = {0x55, 0x3C, 0x01, 0xFF};
  for (int i = 0; i < 255; ++i)
    file.push_back(static_cast<uint8_t>(i + 1));
  file.push_back(cas_checksum(0x01, 0xFF, file.data() + 4));
  file.insert(file.end(), end_block.begin(), end_block.end());
  CasImage img = load_bytes(dir, file);
  ASSERT_EQ(img.blocks.size(), 2u);
  EXPECT_EQ(img.blocks[0].length, 255);
  // Byte i holds i + 1, so the last one, at index 254, is 255. A block read one byte short or
  // shifted would show here.
  EXPECT_EQ(img.blocks[0].data[254], 255);
  EXPECT_TRUE(cas_block_good(img.blocks[0]));
  EXPECT_EQ(img.blocks[1].type, 0xFF);
  EXPECT_EQ(img.blocks[1].length, 0);
  EXPECT_EQ(img.blocks[1].computed_checksum, 0xFF);
  // The input stops right after its last block, so the two leader bytes that save adds are
  // appended to the expected bytes.
  file.insert(file.end(), {0x55, 0x55});
  EXPECT_EQ(save_bytes(dir, img), file);
}

TEST(Load, WrongStoredChecksumIsKeptThroughSave) {
  TempDir dir;
  // The sum is 0x01 + 0x01 + 0x10 = 0x12, not 0x99. The file already ends in two leader bytes, so
  // a faithful save gives back exactly the input.
  const Bytes file = {0x55, 0x3C, 0x01, 0x01, 0x10, 0x99, 0x55, 0x55};
  CasImage img = load_bytes(dir, file);
  ASSERT_EQ(img.blocks.size(), 1u);
  EXPECT_EQ(img.blocks[0].stored_checksum, 0x99);
  EXPECT_EQ(img.blocks[0].computed_checksum, 0x12);
  EXPECT_FALSE(cas_block_good(img.blocks[0]));
  EXPECT_EQ(save_bytes(dir, img), file);
}

TEST(Load, EmptyFileSavesAsTwoLeaderBytes) {
  TempDir dir;
  bool ok = false;
  CasImage img = load_bytes(dir, {}, &ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(img.blocks.empty());
  EXPECT_EQ(save_bytes(dir, img), (Bytes{0x55, 0x55}));
}

TEST(Load, FailureEmptiesTheImageButKeepsThePreviousPath) {
  TempDir dir;
  const std::string good = dir.file("good.cas");
  write_file(good, end_block);
  CasImage img;
  ASSERT_TRUE(img.load(good));
  ASSERT_EQ(img.blocks.size(), 1u);

  ::mkfifo(dir.file("fifo").c_str(), 0600);
  // Each failure says why in the system's words, so no caller has to look at the file again.
  const struct {
    std::string path;
    const char *reason;
  } bad[] = {{dir.file("missing.cas"), "No such file or directory"},
             {dir.path(), "Is a directory"},
             {dir.file("fifo"), "Not a regular file"},
             {"", "No such file or directory"},
             {"/dev/zero", "Not a regular file"},
             {good + "/inside.cas", "Not a directory"}};
  // The same image goes through all the failures in turn, so each must leave path as it was for
  // the next check to hold. The fifo has no writer, so a load that simply opened it for reading
  // would hang the test.
  for (const auto &b : bad) {
    EXPECT_FALSE(img.load(b.path)) << b.path;
    EXPECT_EQ(img.load_error, b.reason) << b.path;
    EXPECT_TRUE(img.blocks.empty()) << b.path;
    EXPECT_EQ(img.raw_length, 0u) << b.path;
    EXPECT_EQ(img.path, good) << b.path;
  }
  // Reload of the remembered path brings the blocks back and forgets the last reason.
  EXPECT_TRUE(img.load(img.path));
  EXPECT_EQ(img.blocks.size(), 1u);
  EXPECT_EQ(img.load_error, "");
}

TEST(Load, UnreadableFileFails) {
  // Mode 0 does not stop root, so the load would succeed there and the test would prove nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
  TempDir dir;
  const std::string p = dir.file("locked.cas");
  write_file(p, end_block);
  ::chmod(p.c_str(), 0);
  CasImage img;
  EXPECT_FALSE(img.load(p));
  EXPECT_EQ(img.load_error, "Permission denied");
}

TEST(Save, LargeImageComesBackByteForByte) {
  // Several megabytes, so the output crosses the writer's buffer many times over, with
  // block lengths from 0 to 255 and one leader run longer than any buffer.
  TempDir dir;
  Bytes file;
  for (int i = 0; i < 6000; ++i) {
    // Only the low eight bits are kept: i = 7 gives 259, so length 3. As 37 is odd, any 256 blocks
    // in a row have each length from 0 to 255 once.
    const uint8_t length = static_cast<uint8_t>(i * 37);
    // Leader runs go from 0 to 4 bytes, except for 3,145,728 bytes before block 3000.
    file.insert(file.end(), i == 3000 ? (3u << 20) : i % 5, 0x55);
    file.insert(file.end(), {0x3C, static_cast<uint8_t>(i), length});
    for (int k = 0; k < length; ++k)
      file.push_back(static_cast<uint8_t>(i + k));
    file.push_back(static_cast<uint8_t>(i * 11)); // mostly wrong checksums, kept as they are
  }
  // Matches the pair that save puts at the end, so input and output can be compared whole.
  file.insert(file.end(), {0x55, 0x55});
  CasImage img = load_bytes(dir, file);
  ASSERT_EQ(img.blocks.size(), 6000u);
  EXPECT_EQ(img.blocks[3000].leader_count, 3u << 20);
  EXPECT_EQ(save_bytes(dir, img), file);
}

TEST(Save, ReplacesAnExistingFileAndKeepsItsPermissions) {
  TempDir dir;
  const std::string p = dir.file("keep.cas");
  // The old content is longer than the seven bytes saved over it, so a leftover tail would be
  // seen.
  write_file(p, Bytes(1000, 0xAB));
  ::chmod(p.c_str(), 0640);
  CasImage img;
  img.blocks.push_back(make_block(0xFF, {}, 1));
  ASSERT_TRUE(img.save(p));
  EXPECT_EQ(read_file(p), (Bytes{0x55, 0x3C, 0xFF, 0x00, 0xFF, 0x55, 0x55}));
  struct stat st;
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions and the set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(img.path.empty()); // saving never changes the image
}

TEST(Save, FailureLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  CasImage img;
  img.blocks.push_back(make_block(0x01, {1, 2, 3}));
  // A folder where the file would go: the rename fails after everything was written.
  const std::string folder = dir.file("folder.cas");
  ::mkdir(folder.c_str(), 0755);
  write_file(folder + "/inside", {1});
  EXPECT_FALSE(img.save(folder));
  EXPECT_EQ(read_file(folder + "/inside"), Bytes{1});
  // The parent folders do not exist, and save is expected to fail, not to create them.
  EXPECT_FALSE(img.save(dir.file("no/such/dir.cas")));
  EXPECT_FALSE(img.save(""));
  // Only what the test made is left.
  EXPECT_EQ(std::system(("test $(ls -A '" + dir.path() + "' | wc -l) -eq 1").c_str()), 0);
}

TEST(Save, FileSizeLimitHitMidWriteLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  const std::string p = dir.file("old.cas");
  // Varied bytes, so that a partly overwritten or shortened old file cannot pass for the whole
  // one.
  Bytes old_bytes(5000);
  for (size_t i = 0; i < old_bytes.size(); ++i)
    old_bytes[i] = static_cast<uint8_t>(i * 7);
  write_file(p, old_bytes);
  CasImage img; // about 261 KB on disk, four times the limit below
  for (int i = 0; i < 1000; ++i)
    img.blocks.push_back(make_block(0x01, Bytes(255, static_cast<uint8_t>(i)), 2));

  // The limit is set in a child so that it cannot cut short any other test's files.
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  // The child reports only through its exit status: 0 when save failed as it should, 1 when it
  // claimed success, 3 when the limit could not be set. It leaves by _exit so that no destructor
  // runs and the parent's temporary directory stays.
  if (child == 0) {
    const rlimit limit = {64 * 1024, 64 * 1024};
    ::signal(SIGXFSZ, SIG_IGN); // the write then fails with EFBIG instead of killing us
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    ::_exit(img.save(p) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the saving child died of signal " << WTERMSIG(status);
  ASSERT_NE(WEXITSTATUS(status), 3) << "setrlimit failed";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "save reported success although the write was cut short";
  EXPECT_EQ(read_file(p), old_bytes);
  // One expected name makes the order of the listing irrelevant; a temporary file left behind
  // would be a second entry.
  std::vector<std::string> left;
  for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"old.cas"});
}

// AddressSanitizer aborts on a failed allocation instead of throwing, and reserves more
// address space than any useful limit, so this runs in builds without it.
#if defined(__SANITIZE_ADDRESS__)
#define ZORVEL_HAS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Tested in a nested #if because a preprocessor that lacks __has_feature could not parse the call,
// even behind a defined() check on the same line.
#define ZORVEL_HAS_ASAN 1
#endif
#endif

TEST(Load, MoreBlocksThanMemoryHoldsFailsInsteadOfStopping) {
#ifdef ZORVEL_HAS_ASAN
  GTEST_SKIP() << "needs a build without AddressSanitizer";
#endif
  TempDir dir;
  const std::string p = dir.file("many.cas");
  Bytes file;
  for (int i = 0; i < (2 << 20); ++i) // 8 MiB of empty blocks: about 590 MB of records
    file.insert(file.end(), {0x3C, 0x01, 0x00, 0x01});
  write_file(p, file);

  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // 256 MiB has room for the 8 MiB file but not for its records, so the allocation fails while
    // the blocks are being collected.
    const rlimit limit = {256 << 20, 256 << 20};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    try {
      CasImage img;
      // Set beforehand so that the child can tell whether the failed load left the path alone.
      img.path = "before.cas";
      const bool loaded = img.load(p);
      const bool said_why = img.load_error == "Cannot allocate memory";
      ::_exit(!loaded && said_why && img.blocks.empty() && img.path == "before.cas" ? 0 : 1);
    } catch (...) {
      ::_exit(2); // the failed allocation escaped load
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the loading child died of signal " << WTERMSIG(status);
  // Status 1 means that load returned, but with success, a wrong reason, blocks left over or a
  // changed path.
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: load let the failed allocation escape";
}

TEST(Edit, InsertBeforeAndEraseKeepTheOrderOfTheRest) {
  CasImage img;
  for (uint8_t i = 0; i < 3; ++i)
    img.blocks.push_back(make_block(0x01, {i}));
  CasBlock copy = make_block(0x00, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 9}, 77);
  copy.stored_checksum = 0x42; // a bad block is copied as it is
  // The copy goes between blocks 0 and 1, so the first data bytes read 0, 'A', 1, 2. Erasing index
  // 0 later leaves the copy in front.
  img.insert_before(1, copy);
  ASSERT_EQ(img.blocks.size(), 4u);
  EXPECT_EQ(img.blocks[0].data[0], 0);
  EXPECT_EQ(img.blocks[1].leader_count, 77u);
  EXPECT_EQ(img.blocks[1].stored_checksum, 0x42);
  EXPECT_STREQ(img.blocks[1].name, "ABCDEFGH");
  EXPECT_EQ(img.blocks[2].data[0], 1);
  EXPECT_EQ(img.blocks[3].data[0], 2);
  img.erase(0);
  ASSERT_EQ(img.blocks.size(), 3u);
  EXPECT_EQ(img.blocks[0].type, 0x00);
  EXPECT_EQ(img.blocks[2].data[0], 2);
  img.erase(3); // past the end: nothing happens
  EXPECT_EQ(img.blocks.size(), 3u);
}

} // namespace
