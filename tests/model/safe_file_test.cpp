// Putting files on disk: what is refused, what is kept, and what a kill leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <random>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>

#include "cas_image.h"
#include "safe_file.h"
#include "test_support.h"

namespace {

// A filler that writes these bytes.
FillFile bytes_filler(const Bytes &bytes) {
  return [&bytes](int fd, std::string &why) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        why = std::strerror(errno);
        return false;
      }
      done += static_cast<size_t>(n);
    }
    return true;
  };
}

WriteOutcome put(const std::string &path, ExistingFile existing, const Bytes &bytes) {
  return write_file_safely(path, existing, bytes_filler(bytes));
}

struct stat lstat_of(const std::string &path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

const ExistingFile every_mode[] = {ExistingFile::keep, ExistingFile::replace_writable,
                                   ExistingFile::replace};

// Runs check in a child as an ordinary user: root writes into anything, so a root test takes
// the identity of nobody, and hands dir to it first. The child's exit code is the result.
int as_ordinary_user(const TempDir &dir, const std::function<int()> &check) {
  const bool root = ::geteuid() == 0;
  const uid_t nobody = 65534;
  if (root && ::chown(dir.path().c_str(), nobody, nobody) != 0) return 100;
  const pid_t child = ::fork();
  if (child == 0) {
    if (root && (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
                 ::setresuid(nobody, nobody, nobody) != 0))
      ::_exit(101);
    ::_exit(check());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 102;
  return WEXITSTATUS(status);
}

} // namespace

TEST(SafeFile, WhatIsNotARegularFileIsNeverReplaced) {
  struct Node {
    const char *what;
    bool (*make)(const std::string &path); // false: cannot be made here
    const char *reason;
  };
  const Node nodes[] = {
      {"FIFO", [](const std::string &p) { return ::mkfifo(p.c_str(), 0644) == 0; },
       "Not a regular file"},
      {"device",
       [](const std::string &p) {
         // A copy of /dev/null's node: only root may make one.
         struct stat null_dev {};
         return ::geteuid() == 0 && ::stat("/dev/null", &null_dev) == 0 &&
                ::mknod(p.c_str(), S_IFCHR | 0666, null_dev.st_rdev) == 0;
       },
       "Not a regular file"},
      {"socket",
       [](const std::string &p) {
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         if (p.size() >= sizeof addr.sun_path) return false;
         std::strcpy(addr.sun_path, p.c_str());
         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         const bool ok = ::bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
         ::close(s);
         return ok;
       },
       "Not a regular file"},
      {"folder", [](const std::string &p) { return ::mkdir(p.c_str(), 0755) == 0; },
       "Is a directory"},
  };
  const Bytes image = {0x55, 0x3C, 0xFF, 0x00, 0xFF, 0x55, 0x55};
  for (const Node &node : nodes) {
    TempDir dir;
    const std::string path = dir.file("out.cas"), link = dir.file("link.cas");
    if (!node.make(path)) {
      std::printf("(no %s here: not root)\n", node.what);
      continue;
    }
    ASSERT_EQ(::symlink("out.cas", link.c_str()), 0);
    const struct stat before = lstat_of(path);
    for (const ExistingFile mode : every_mode) {
      for (const std::string &target : {path, link}) {
        const WriteOutcome o = put(target, mode, image);
        EXPECT_FALSE(o.ok) << node.what << " " << target;
        EXPECT_EQ(o.reason, mode == ExistingFile::keep ? std::string(std::strerror(EEXIST))
                                                       : std::string(node.reason))
            << node.what << " " << target;
      }
      const struct stat after = lstat_of(path);
      EXPECT_EQ(after.st_mode, before.st_mode) << node.what;
      EXPECT_EQ(after.st_rdev, before.st_rdev) << node.what;
      EXPECT_EQ(after.st_ino, before.st_ino) << node.what;
      EXPECT_TRUE(S_ISLNK(lstat_of(link).st_mode)) << node.what;
    }
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"link.cas", "out.cas"}))
        << node.what;
  }
}

TEST(SafeFile, SymbolicLinksAreWrittenThroughAndStayLinks) {
  struct Case {
    const char *what;
    const char *link_text;  // what the link in "links/" says
    const char *file;       // the file it reaches, under the test folder
    const char *extra_link; // a second link in a chain, or null
  };
  const Case cases[] = {
      {"relative link beside", "tape.cas", "links/tape.cas", nullptr},
      {"relative link to another folder", "../files/tape.cas", "files/tape.cas", nullptr},
      {"chain of two links", "hop.cas", "files/tape.cas", "links/hop.cas"},
  };
  const Bytes old_bytes(3000, 0xAB), new_bytes = {1, 2, 3, 4, 5};
  for (const Case &c : cases) {
    TempDir dir;
    ::mkdir(dir.file("links").c_str(), 0755);
    ::mkdir(dir.file("files").c_str(), 0755);
    const std::string file = dir.file(c.file), link = dir.file("links/out.cas");
    write_file(file, old_bytes);
    ::chmod(file.c_str(), 0604);
    if (c.extra_link) {
      ASSERT_EQ(::symlink("../files/tape.cas", dir.file(c.extra_link).c_str()), 0);
    }
    ASSERT_EQ(::symlink(c.link_text, link.c_str()), 0);

    for (const ExistingFile mode : {ExistingFile::replace_writable, ExistingFile::replace}) {
      // Taken before each write: a freed inode number may come back for a later file.
      const ino_t old_inode = lstat_of(file).st_ino;
      const WriteOutcome o = put(link, mode, new_bytes);
      ASSERT_TRUE(o.ok) << c.what << ": " << o.reason;
      EXPECT_TRUE(S_ISLNK(lstat_of(link).st_mode)) << c.what;
      EXPECT_EQ(std::filesystem::read_symlink(link).string(), c.link_text) << c.what;
      EXPECT_EQ(read_file(file), new_bytes) << c.what;
      EXPECT_NE(lstat_of(file).st_ino, old_inode) << c.what << ": replaced, not rewritten";
      EXPECT_EQ(lstat_of(file).st_mode & 07777, 0604u) << c.what;
    }
    // Nothing but the files and links the test made, in either folder.
    for (const char *folder : {"links", "files"})
      for (const std::string &name : folder_entries(dir.file(folder)))
        EXPECT_TRUE(name == "out.cas" || name == "tape.cas" || name == "hop.cas")
            << c.what << ": " << folder << "/" << name;
  }
}

TEST(SafeFile, ALinkToNothingIsNotWrittenThrough) {
  TempDir dir;
  const std::string link = dir.file("out.cas");
  ASSERT_EQ(::symlink("missing.cas", link.c_str()), 0);
  for (const ExistingFile mode : every_mode) {
    const WriteOutcome o = put(link, mode, {1, 2, 3});
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.exists, mode == ExistingFile::keep);
  }
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"out.cas"});
}

TEST(SafeFile, HardLinksStayLinkedAndNoCopyIsLeft) {
  // Old contents longer and shorter than the new ones: the file is cut to its new length.
  for (const size_t old_size : {size_t{5}, size_t{3 << 20}}) {
    TempDir dir;
    const std::string a = dir.file("a.cas"), b = dir.file("b.cas");
    write_file(a, Bytes(old_size, 0x77));
    ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
    ::chmod(a.c_str(), 0640);
    const ino_t inode = lstat_of(a).st_ino;
    Bytes new_bytes(70000);
    for (size_t i = 0; i < new_bytes.size(); ++i)
      new_bytes[i] = static_cast<uint8_t>(i * 13);

    for (const ExistingFile mode : {ExistingFile::replace_writable, ExistingFile::replace}) {
      const WriteOutcome o = put(a, mode, new_bytes);
      ASSERT_TRUE(o.ok) << o.reason;
      EXPECT_EQ(read_file(b), new_bytes) << old_size;
      EXPECT_EQ(lstat_of(a).st_ino, inode);
      EXPECT_EQ(lstat_of(b).st_ino, inode);
      EXPECT_EQ(lstat_of(a).st_nlink, 2u);
      EXPECT_EQ(lstat_of(a).st_mode & 07777, 0640u);
    }
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"a.cas", "b.cas"}));
  }
}

TEST(SafeFile, AFailedWriteLeavesHardLinkedAndPlainFilesAsTheyWere) {
  // A file size limit stops the new bytes halfway; the old file and its links stay whole.
  for (const bool linked : {false, true}) {
    TempDir dir;
    const std::string a = dir.file("a.cas"), b = dir.file("b.cas");
    const Bytes old_bytes(5000, 0x42);
    write_file(a, old_bytes);
    if (linked) {
      ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
    }
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      const rlimit limit = {64 * 1024, 64 * 1024};
      ::signal(SIGXFSZ, SIG_IGN);
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
      const WriteOutcome o = put(a, ExistingFile::replace, Bytes(256 * 1024, 1));
      ::_exit(!o.ok && o.error == EFBIG && o.reason == std::strerror(EFBIG) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail with EFBIG, linked " << linked;
    EXPECT_EQ(read_file(a), old_bytes);
    if (linked) {
      EXPECT_EQ(read_file(b), old_bytes);
    }
    EXPECT_EQ(folder_entries(dir.path()).size(), linked ? 2u : 1u);
  }
}

TEST(SafeFile, ModeOwnerAndGroupOfAReplacedFileAreKept) {
  const bool root = ::geteuid() == 0;
  for (const mode_t mode : {mode_t{0640}, mode_t{0604}, mode_t{0751}}) {
    TempDir dir;
    const std::string p = dir.file("out.cas");
    write_file(p, {9, 9});
    ::chmod(p.c_str(), mode);
    if (root) {
      ASSERT_EQ(::chown(p.c_str(), 1234, 2345), 0);
    }
    const struct stat before = lstat_of(p);
    const WriteOutcome o = put(p, ExistingFile::replace, {1, 2, 3});
    ASSERT_TRUE(o.ok) << o.reason;
    const struct stat after = lstat_of(p);
    EXPECT_EQ(after.st_mode & 07777, mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(read_file(p), (Bytes{1, 2, 3}));
  }
  // A new file gets a new file's mode under the umask.
  TempDir dir;
  const mode_t mask = ::umask(027);
  const WriteOutcome o = put(dir.file("new.cas"), ExistingFile::keep, {1});
  ::umask(mask);
  ASSERT_TRUE(o.ok) << o.reason;
  EXPECT_EQ(lstat_of(dir.file("new.cas")).st_mode & 07777, 0640u);
}

TEST(SafeFile, AWriteProtectedFileIsRefusedByTheWindowAndReplacedByForce) {
  TempDir dir;
  const std::string p = dir.file("locked.cas"), q = dir.file("linked.cas");
  const int result = as_ordinary_user(dir, [&] {
    const Bytes old_bytes = {7, 7, 7};
    for (const bool linked : {false, true}) {
      write_file(p, old_bytes);
      if (linked && ::link(p.c_str(), q.c_str()) != 0) return 10;
      ::chmod(p.c_str(), 0444);
      CasImage image;
      std::string reason;
      // The window: as writing into it would, with the system's words.
      errno = 0;
      if (image.save(p) || errno != EACCES) return 20;
      if (image.save(p, ExistingFile::replace_writable, reason) ||
          reason != std::strerror(EACCES) || read_file(p) != old_bytes)
        return 21;
      // --force: as `cp -f`, the new bytes take the place, the mode stays.
      if (!image.save(p, ExistingFile::replace, reason)) return 30;
      if (read_file(p) != Bytes{0x55, 0x55}) return 31;
      struct stat st {};
      if (::stat(p.c_str(), &st) != 0 || (st.st_mode & 07777) != 0444) return 32;
      ::unlink(p.c_str());
      ::unlink(q.c_str());
    }
    return 0;
  });
  EXPECT_EQ(result, 0) << "see the return codes in the test";
  EXPECT_TRUE(folder_entries(dir.path()).empty());
}

// A folder the user may not add files to: a writable file in it is rewritten in place, with
// its scratch files in $TMPDIR, and nothing is left there; a write-protected one is refused.
TEST(SafeFile, AWritableFileInALockedFolderIsRewrittenInPlace) {
  TempDir dir;
  const std::string folder = dir.file("locked"), scratch = dir.file("scratch");
  const std::string p = folder + "/a.cas", q = folder + "/b.cas";
  const int result = as_ordinary_user(dir, [&] {
    if (::mkdir(folder.c_str(), 0755) != 0 || ::mkdir(scratch.c_str(), 0700) != 0) return 10;
    const Bytes old_bytes = {7, 7, 7};
    write_file(p, old_bytes);
    write_file(q, old_bytes);
    ::chmod(q.c_str(), 0444);
    if (::chmod(folder.c_str(), 0555) != 0 || ::setenv("TMPDIR", scratch.c_str(), 1) != 0)
      return 11;
    struct stat before {};
    ::stat(p.c_str(), &before);
    CasImage image;
    std::string reason;
    for (const ExistingFile mode : {ExistingFile::replace_writable, ExistingFile::replace}) {
      if (!image.save(p, mode, reason)) return 20;
      if (read_file(p) != Bytes{0x55, 0x55}) return 21;
      write_file(p, old_bytes);
      // Refused as before: the window for its mode, --force because it cannot replace it.
      errno = 0;
      if (image.save(q, mode, reason) || reason != std::strerror(EACCES)) return 30;
      if (read_file(q) != old_bytes) return 31;
    }
    struct stat after {};
    ::stat(p.c_str(), &after);
    if (after.st_ino != before.st_ino || (after.st_mode & 07777) != 0644) return 40;
    if (!folder_entries(scratch).empty()) return 41;
    ::chmod(folder.c_str(), 0755);
    return 0;
  });
  EXPECT_EQ(result, 0) << "see the return codes in the test";
  EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{"a.cas", "b.cas"}));
}

// Two writers rewriting one hard-linked file at once take turns: after every round the file is
// one writer's bytes whole, never a mix of both.
TEST(SafeFile, TwoWritersOfAHardLinkedFileTakeTurns) {
  TempDir dir;
  const std::string a = dir.file("a.cas"), b = dir.file("b.cas");
  write_file(a, {1});
  ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
  // Pieces of a megabyte each, so that unordered writers would interleave them.
  std::vector<Bytes> outputs(2, Bytes(4 << 20));
  for (size_t i = 0; i < outputs[0].size(); ++i) {
    outputs[0][i] = static_cast<uint8_t>(i * 7);
    outputs[1][i] = static_cast<uint8_t>(i * 11 + 1);
  }
  for (int round = 0; round < 12; ++round) {
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
      writers[w] = ::fork();
      if (writers[w] == 0) {
        ::close(start[1]);
        char go;
        (void)::read(start[0], &go, 1); // both start when the pipe closes
        ::_exit(put(a, ExistingFile::replace, outputs[w]).ok ? 0 : 1);
      }
    }
    ::close(start[0]);
    ::close(start[1]);
    for (const pid_t writer : writers) {
      int status = 0;
      ASSERT_EQ(::waitpid(writer, &status, 0), writer);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << round;
    }
    const Bytes now = read_file(b);
    ASSERT_TRUE(now == outputs[0] || now == outputs[1]) << "mixed in round " << round;
  }
  EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"a.cas", "b.cas"}));
}

TEST(SafeFile, NamesAsLongAsTheFileSystemTakesAreWritten) {
  TempDir dir;
  const std::string longest = dir.file("x." + std::string(253, 'a')); // 255 bytes
  const std::string too_long = dir.file(std::string(256, 'b'));
  WriteOutcome o = put(longest, ExistingFile::keep, {1, 2});
  ASSERT_TRUE(o.ok) << o.reason;
  o = put(longest, ExistingFile::replace_writable, {3, 4, 5});
  ASSERT_TRUE(o.ok) << o.reason;
  EXPECT_EQ(read_file(longest), (Bytes{3, 4, 5}));
  o = put(too_long, ExistingFile::replace, {1});
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.reason, std::strerror(ENAMETOOLONG));
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"x." + std::string(253, 'a')});
}

TEST(SafeFile, KeepNeverReplacesAndTheFillersReasonIsPassedOn) {
  TempDir dir;
  const std::string p = dir.file("out.cas");
  write_file(p, {5});
  WriteOutcome o = put(p, ExistingFile::keep, {1});
  EXPECT_TRUE(o.exists);
  EXPECT_EQ(read_file(p), Bytes{5});
  o = write_file_safely(dir.file("new.cas"), ExistingFile::keep, [](int, std::string &why) {
    why = "the tape ran out";
    return false;
  });
  EXPECT_FALSE(o.ok);
  EXPECT_FALSE(o.exists);
  EXPECT_EQ(o.reason, "the tape ran out");
  EXPECT_EQ(o.error, 0);
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"out.cas"});
}

// Puts back what a test made fail and which temporaries it used, whatever the test's outcome.
struct FaultsCleared {
  ~FaultsCleared() {
    set_write_fault(nullptr);
    use_named_temporaries(false);
  }
};

TEST(SafeFile, AFailedRewriteOfAHardLinkedFilePutsItsOldBytesBack) {
  // Three pieces of a megabyte each way, so that a failure can come halfway through.
  Bytes old_bytes(3 << 20), new_bytes(3 << 20);
  for (size_t i = 0; i < old_bytes.size(); ++i) {
    old_bytes[i] = static_cast<uint8_t>(i * 7);
    new_bytes[i] = static_cast<uint8_t>(i * 11 + 1);
  }
  struct Case {
    const char *what;
    WriteStep step; // fails at its second piece
    bool restore_fails;
  };
  const Case cases[] = {
      {"the copy of the old bytes fails", WriteStep::backup, false},
      {"the new bytes fail halfway in", WriteStep::rewrite_in_place, false},
      {"the new bytes fail and so does putting the old ones back", WriteStep::rewrite_in_place,
       true},
  };
  for (const Case &c : cases) {
    FaultsCleared cleared;
    TempDir dir;
    const std::string a = dir.file("a.cas"), b = dir.file("b.cas");
    write_file(a, old_bytes);
    ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
    const ino_t inode = lstat_of(a).st_ino;
    int pieces = 0;
    bool halfway_new = false; // the file held some of the new bytes when the write failed
    set_write_fault([&](WriteStep step) {
      if (step == WriteStep::restore_in_place) return c.restore_fails ? EIO : 0;
      if (step != c.step || ++pieces < 2) return 0;
      const Bytes now = read_file(b);
      halfway_new = std::equal(now.begin(), now.begin() + (1 << 20), new_bytes.begin());
      return ENOSPC;
    });
    const WriteOutcome o = put(a, ExistingFile::replace, new_bytes);
    set_write_fault(nullptr);

    EXPECT_FALSE(o.ok) << c.what;
    EXPECT_EQ(lstat_of(a).st_ino, inode) << c.what;
    EXPECT_EQ(lstat_of(b).st_ino, inode) << c.what;
    EXPECT_EQ(halfway_new, c.step == WriteStep::rewrite_in_place) << c.what;
    std::vector<std::string> left = folder_entries(dir.path());
    if (!c.restore_fails) {
      EXPECT_TRUE(read_file(b) == old_bytes) << c.what;
      EXPECT_EQ(o.reason, std::strerror(ENOSPC)) << c.what;
      EXPECT_EQ(o.error, ENOSPC) << c.what;
      EXPECT_EQ(left, (std::vector<std::string>{"a.cas", "b.cas"})) << c.what;
      continue;
    }
    // The only whole copy of the old bytes is the one beside the file, and the reason says so
    // (a reason of more than the system's words, so no error number goes with it).
    EXPECT_EQ(o.error, 0);
    left.erase(std::remove(left.begin(), left.end(), "a.cas"), left.end());
    left.erase(std::remove(left.begin(), left.end(), "b.cas"), left.end());
    ASSERT_EQ(left.size(), 1u) << c.what;
    EXPECT_TRUE(read_file(dir.file(left[0])) == old_bytes) << c.what;
    EXPECT_EQ(o.reason,
              std::string(std::strerror(ENOSPC)) + "; its old contents are kept in " + left[0])
        << c.what;
  }
}

TEST(SafeFile, WithoutHardLinksTheFileIsRenamedIntoPlaceButNeverOverAnother) {
  // A file system that cannot link (EPERM, as FAT answers) and a temporary that has a name,
  // as it has on such a file system; a second writer may put a file at OUT meanwhile.
  for (const bool other_writer : {false, true}) {
    FaultsCleared cleared;
    use_named_temporaries(true);
    TempDir dir;
    const std::string out = dir.file("out.cas");
    int asked = 0;
    set_write_fault([&](WriteStep step) {
      if (step != WriteStep::hard_link) return 0;
      ++asked;
      if (other_writer) write_file(out, {9, 9});
      return EPERM;
    });
    const WriteOutcome o = put(out, ExistingFile::keep, {1, 2, 3});
    set_write_fault(nullptr);

    EXPECT_EQ(asked, 1);
    EXPECT_EQ(o.ok, !other_writer) << o.reason;
    EXPECT_EQ(o.exists, other_writer);
    EXPECT_EQ(read_file(out), other_writer ? (Bytes{9, 9}) : (Bytes{1, 2, 3}));
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"out.cas"});
  }
}

// A child saving two large images by turns is stopped by a signal at a random moment, over and
// over: OUT is always one of the two whole, and no temporary or copy is left beside it.
TEST(SafeFile, KilledAtRandomMomentsLeavesOldOrNewWholeAndNoTemporary) {
  struct Round {
    const char *what;
    int signal;
    bool named; // named temporaries, as on a file system without unnamed ones
    bool linked;
  };
  const Round rounds[] = {
      {"SIGKILL, unnamed", SIGKILL, false, false},
      {"SIGTERM, unnamed", SIGTERM, false, false},
      {"SIGTERM, named", SIGTERM, true, false},
      {"SIGINT, named", SIGINT, true, false},
      {"SIGHUP, named", SIGHUP, true, false},
      {"SIGTERM, hard-linked", SIGTERM, false, true},
      {"SIGINT, hard-linked, named", SIGINT, true, true},
  };
  CasImage first, second;
  for (int i = 0; i < 16000; ++i) { // about 4 MB each
    CasBlock b;
    b.type = 0x01;
    b.length = 255;
    b.data.fill(static_cast<uint8_t>(i));
    first.blocks.push_back(b);
    b.data.fill(static_cast<uint8_t>(i + 1));
    second.blocks.push_back(b);
  }
  TempDir scratch;
  ASSERT_TRUE(first.save(scratch.file("first.cas")));
  ASSERT_TRUE(second.save(scratch.file("second.cas")));
  const Bytes first_bytes = read_file(scratch.file("first.cas"));
  const Bytes second_bytes = read_file(scratch.file("second.cas"));

  std::mt19937 random(12345);
  for (const Round &r : rounds) {
    TempDir dir;
    const std::string out = dir.file("out.cas");
    write_file(out, first_bytes);
    if (r.linked) {
      ASSERT_EQ(::link(out.c_str(), dir.file("twin.cas").c_str()), 0);
    }
    int left = 0, mixed = 0;
    for (int round = 0; round < 12; ++round) {
      const pid_t child = ::fork();
      ASSERT_NE(child, -1);
      if (child == 0) {
        use_named_temporaries(r.named);
        for (int n = 0;; ++n)
          (n % 2 ? first : second).save(out);
      }
      timespec pause{0, static_cast<long>(std::uniform_int_distribution<int>(5, 400)(random)) *
                            1000000L};
      ::nanosleep(&pause, nullptr);
      ::kill(child, r.signal);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == r.signal) << r.what;
      left += static_cast<int>(folder_entries(dir.path()).size()) - (r.linked ? 2 : 1);
      const Bytes now = read_file(out);
      mixed += now != first_bytes && now != second_bytes;
      if (r.linked) mixed += read_file(dir.file("twin.cas")) != now;
    }
    EXPECT_EQ(left, 0) << r.what << ": temporaries left";
    EXPECT_EQ(mixed, 0) << r.what << ": OUT neither the old nor the new image whole";
  }
}
