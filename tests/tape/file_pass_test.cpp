// Reading a file in pieces must tell exactly what reading it whole tells, wherever the
// pieces happen to end.
#include <gtest/gtest.h>

#include <dirent.h>

#include "file_pass.h"
#include "test_support.h"

namespace {

// Sends the same tape images through FilePass, which reads a file in pieces of a given size, and
// through examine_bytes, which gets the whole file in memory, and demands that both reports agree
// field by field. One test sweeps the piece size over hand-made shapes, one runs real images
// through a single pass object, and one checks the reasons given for paths that cannot be read.
// The shared comparison asserts equal numbers of skipped runs before it indexes them; that failure
// ends only the helper, so the calling test goes on with its next piece size or image.
void expect_same(const ImageReport &got, const ImageReport &want, const std::string &what) {
  EXPECT_EQ(got.blocks, want.blocks) << what;
  EXPECT_EQ(got.bad_blocks, want.bad_blocks) << what;
  EXPECT_EQ(got.end.stop, want.end.stop) << what;
  EXPECT_EQ(got.end.offset, want.end.offset) << what;
  EXPECT_EQ(got.end.byte, want.end.byte) << what;
  EXPECT_EQ(got.end.trailing_leader, want.end.trailing_leader) << what;
  EXPECT_EQ(got.bytes_not_read, want.bytes_not_read) << what;
  EXPECT_EQ(got.cue_trailer, want.cue_trailer) << what;
  EXPECT_EQ(got.ends_with_end_block, want.ends_with_end_block) << what;
  EXPECT_EQ(got.empty_files, want.empty_files) << what;
  EXPECT_EQ(got.empty_file_types, want.empty_file_types) << what;
  EXPECT_EQ(got.unended_files, want.unended_files) << what;
  EXPECT_EQ(got.nameless_data, want.nameless_data) << what;
  ASSERT_EQ(got.end.skipped.size(), want.end.skipped.size()) << what;
  for (size_t i = 0; i < got.end.skipped.size(); ++i) {
    EXPECT_EQ(got.end.skipped[i].offset, want.end.skipped[i].offset) << what << " " << i;
    EXPECT_EQ(got.end.skipped[i].length, want.end.skipped[i].length) << what << " " << i;
    EXPECT_EQ(got.end.skipped[i].kind, want.end.skipped[i].kind) << what << " " << i;
  }
}

// Shapes whose interesting spots (a long leader run, a stray byte, a trailer, a block cut
// short, a bad checksum) will be moved across every piece boundary.
std::vector<std::pair<std::string, Bytes>> shapes() {
  const Bytes full = [] {
    // A whole block takes 260 bytes: leader, sync, type, length, 255 data bytes and the checksum.
    // The first four are the header, which is why the checksum is taken from data() + 4.
    Bytes b = {0x55, 0x3C, 0x01, 0xFF};
    for (int i = 0; i < 255; ++i)
      b.push_back(static_cast<uint8_t>(i * 7));
    b.push_back(cas_checksum(0x01, 0xFF, b.data() + 4));
    return b;
  }();
  const Bytes end = {0x55, 0x3C, 0xFF, 0x00, 0xFF};
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &p : parts)
      all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  Bytes bad = full;
  // Byte 100 is data byte 96, which turns from 0xA0 into 0xA1 while the stored checksum stays. The
  // block keeps its length, so the blocks after it are still found.
  bad[100] ^= 1;
  // A machine-code file whose data block is missing.
  Bytes name = {0x55, 0x3C, 0x00, 15, 'M', 'C', ' ', ' ', ' ', ' ', ' ', ' ', 2, 0, 0, 0, 0, 0, 0};
  name.push_back(cas_checksum(0x00, 15, name.data() + 4));
  return {
      {"clean with a long tail of leader", join({full, full, end, Bytes(700, 0x55)})},
      {"bad checksum", join({full, bad, full, end})},
      {"trailer", join({full, end, {0x55, '[', 'C', 'U', 'E', ']'}})},
      {"trailer cut after three bytes", join({full, end, {'[', 'C', 'U'}})},
      {"stray byte", join({full, {0x12}, full})},
      {"silence long and short, inside a leader and at the end",
       join({full, Bytes(300, 0x00), full, {0x55, 0x55, 0x00, 0x55}, end, Bytes(40, 0x00)})},
      {"cut short", join({full, full, Bytes(full.begin(), full.begin() + 200)})},
      {"sync as the last byte", join({full, {0x55, 0x3C}})},
      {"nothing but leader", Bytes(1500, 0x55)},
      {"a program with no data between whole ones",
       join({name, full, end, name, end, name, full, end})},
      {"empty", {}},
  };
}

TEST(FilePass, TellsWhatTheWholeFileTellsWhereverPiecesEnd) {
  TempDir dir;
  const std::string path = dir.file("in.cas");
  for (const auto &[what, shape] : shapes()) {
    // Leader in front puts the shape after the smallest piece; piece sizes from there on
    // put a piece boundary on every byte of the shape.
    Bytes file(1024, 0x55);
    file.insert(file.end(), shape.begin(), shape.end());
    write_file(path, file);
    const ImageReport whole = examine_bytes(file.data(), static_cast<uint32_t>(file.size()));
    // The first shape has 1225 bytes, so its file has 2249 and is read 1227 times, with pieces of
    // 1024 to 2250. The last two sizes cover a piece that ends exactly with the file and one that
    // is larger than the file.
    for (size_t piece = 1024; piece <= file.size() + 1; ++piece) {
      FilePass pass(piece);
      ImageReport got;
      std::string reason;
      ASSERT_TRUE(pass.examine(path, got, reason)) << reason;
      expect_same(got, whole, what + ", pieces of " + std::to_string(piece));
    }
  }
}

TEST(FilePass, AgreesOnEveryRealImage) {
  const std::string corpus = corpus_dir();
  if (corpus.empty()) GTEST_SKIP() << "corpus of real images not found beside the project";
  DIR *d = ::opendir(corpus.c_str());
  ASSERT_NE(d, nullptr);
  // One object reads every image in turn, so anything it kept from the file before would show up
  // as a difference in the next report.
  FilePass pass(1024);
  size_t seen = 0;
  for (dirent *e = ::readdir(d); e; e = ::readdir(d)) {
    const std::string name = e->d_name;
    // The length test must come first: for a shorter name, size() - 4 would wrap around and substr
    // would throw.
    if (name.size() < 4 || name.substr(name.size() - 4) != ".cas") continue;
    const Bytes file = read_file(corpus + "/" + name);
    ImageReport got;
    std::string reason;
    ASSERT_TRUE(pass.examine(corpus + "/" + name, got, reason)) << name << ": " << reason;
    expect_same(got, examine_bytes(file.data(), static_cast<uint32_t>(file.size())), name);
    ++seen;
  }
  ::closedir(d);
  // Keeps the test from passing on a directory with no images in it. The number must follow the
  // corpus when a .cas file is added or removed.
  EXPECT_EQ(seen, 16u);
}

TEST(FilePass, NamesWhyAFileCannotBeRead) {
  TempDir dir;
  // /dev/null opens without error and reads as empty, so without a reason of its own it would pass
  // for an empty file.
  const struct {
    std::string path;
    const char *reason;
  } bad[] = {{dir.file("none.cas"), "No such file or directory"},
             {dir.path(), "Is a directory"},
             {"/dev/null", "Not a regular file"},
             {"", "No such file or directory"}};
  FilePass pass;
  for (const auto &b : bad) {
    ImageReport r;
    std::string reason;
    EXPECT_FALSE(pass.examine(b.path, r, reason)) << b.path;
    EXPECT_EQ(reason, b.reason) << b.path;
  }
}

} // namespace
