/*
 * Exercises ReadFile on paths it must refuse and on a file it must read whole, then same_file on
 * pairs of paths. A refused open has to leave no descriptor and explain itself through its error,
 * flag and text. Each test makes its files in its own TempDir, so no test depends on another.
 */
#include "read_file.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.h"

TEST(ReadFile, OpensOnlyRegularFilesAndNeverWaitsOnAFifo) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  const struct {
    std::string path;
    int error;
    // Set for the FIFO and the device but not for the directory, which has an errno of its own,
    // EISDIR.
    bool not_regular;
    const char *reason;
  } refused[] = {
      {dir.file("missing"), ENOENT, false, "No such file or directory"},
      {dir.path(), EISDIR, false, "Is a directory"},
      {dir.file("fifo"), EINVAL, true, "Not a regular file"}, // no writer: a blocking open hangs
      {"/dev/zero", EINVAL, true, "Not a regular file"},
  };
  for (const auto &r : refused) {
    ReadFile file(r.path);
    EXPECT_FALSE(file.ok()) << r.path;
    EXPECT_EQ(file.fd(), -1) << r.path;
    EXPECT_EQ(file.error(), r.error) << r.path;
    EXPECT_EQ(file.not_regular(), r.not_regular) << r.path;
    EXPECT_EQ(file.reason(), r.reason) << r.path;
  }
}

TEST(ReadFile, ReadsAWholeFileAndStopsShortOnlyAtItsEnd) {
  TempDir dir;
  Bytes bytes(70000);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i * 13);
  write_file(dir.file("f"), bytes);
  ReadFile file(dir.file("f"));
  ASSERT_TRUE(file.ok()) << file.reason();
  EXPECT_EQ(file.size(), bytes.size());
  Bytes got(bytes.size() + 10);
  EXPECT_EQ(file.read(got.data(), 50000), 50000);
  // Asks for more than is left: 70000 - 50000 = 20000 bytes come back.
  EXPECT_EQ(file.read(got.data() + 50000, 30000), 20000);
  // At the end a read gives 0 and must leave the buffer's start alone, as the comparison below
  // covers it.
  EXPECT_EQ(file.read(got.data(), 10), 0);
  got.resize(bytes.size());
  EXPECT_EQ(got, bytes);

  // Handed over, the descriptor outlives the object.
  int fd;
  {
    ReadFile again(dir.file("f"));
    fd = again.release();
    EXPECT_EQ(again.fd(), -1);
  }
  // On a closed descriptor lseek would give -1, not 70000.
  EXPECT_EQ(::lseek(fd, 0, SEEK_END), static_cast<off_t>(bytes.size()));
  ::close(fd);
}

TEST(ReadFile, SameFileSeesThroughLinksAndTellsFilesApart) {
  TempDir dir;
  write_file(dir.file("a"), {1});
  // Same contents as "a", so comparing bytes would wrongly match them.
  write_file(dir.file("b"), {1});
  ASSERT_EQ(::symlink("a", dir.file("to-a").c_str()), 0);
  ASSERT_EQ(::link(dir.file("a").c_str(), dir.file("hard-a").c_str()), 0);
  EXPECT_TRUE(same_file(dir.file("a"), dir.file("to-a")));
  EXPECT_TRUE(same_file(dir.file("a"), dir.file("hard-a")));
  EXPECT_FALSE(same_file(dir.file("a"), dir.file("b")));
  EXPECT_FALSE(same_file(dir.file("a"), dir.file("missing")));
  // Equal names are not enough: a missing file is not even the same as itself.
  EXPECT_FALSE(same_file(dir.file("missing"), dir.file("missing")));
}
