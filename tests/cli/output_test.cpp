// What zorvel-cas does when its output cannot go where it should: a full or closed standard
// output, no memory, an OUT that is no file, a name that would fake a line, a kill mid-write.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "run_cas.h"
#include "tape_fixtures.h"

namespace {

const Bytes tape = cat({leader(128), block(0x00, name_data("OUT", 2)), leader(128),
                        block(0x01, {0x12, 0x34, 0xA5}), leader(2), block(0xFF, {})});

bool ends_with(const std::string &text, const std::string &end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class Output : public ::testing::Test {
protected:
  void SetUp() override {
    write_file(image, tape);
    ASSERT_EQ(run_cas(dir, {"export", image, "-o", wav}).code, 0);
  }
  // Every command, each with its own OUT where it writes one.
  struct Command {
    std::vector<std::string> args;
    std::string out; // empty: writes no file
  };
  std::vector<Command> commands() const {
    return {
        {{"list", image}, ""},
        {{"list", "--json", image}, ""},
        {{"verify", image}, ""},
        {{"diff", image, image}, ""},
        {{"repair", image, image, "-o", dir.file("repaired.cas")}, dir.file("repaired.cas")},
        {{"import", wav, "-o", dir.file("imported.cas")}, dir.file("imported.cas")},
        {{"export", image, "-o", dir.file("played.wav")}, dir.file("played.wav")},
        {{"--help"}, ""},
    };
  }
  TempDir dir;
  const std::string image = dir.file("tape.cas"), wav = dir.file("tape.wav");
};

} // namespace

TEST_F(Output, AFullOrClosedStandardOutputIsAFailureWithItsReason) {
  struct Where {
    const char *what;
    RunOptions how;
    const char *reason;
  };
  RunOptions full, closed;
  full.stdout_path = "/dev/full";
  closed.close_stdout = true;
  const Where places[] = {{"/dev/full", full, "No space left on device"},
                          {"closed", closed, "Bad file descriptor"}};
  for (const Where &where : places) {
    for (const Command &c : commands()) {
      const std::string what = std::string(where.what) + ": " + c.args[0];
      // What a run into a good standard output writes, to compare the files with.
      Bytes written;
      if (!c.out.empty()) {
        ASSERT_EQ(run_cas(dir, c.args).code, 0) << what;
        written = read_file(c.out);
        ::unlink(c.out.c_str());
      }
      const CasRun r = run_cas(dir, c.args, where.how);
      EXPECT_EQ(r.code, 2) << what;
      EXPECT_TRUE(
          ends_with(r.err, std::string("zorvel-cas: standard output: ") + where.reason + "\n"))
          << what << ": " << r.err;
      // The report never lands in the file being written.
      if (!c.out.empty()) {
        EXPECT_EQ(read_file(c.out), written) << what;
        ::unlink(c.out.c_str());
      }
    }
  }
}

TEST_F(Output, OutOfMemoryIsSaidAndExitsTwo) {
  // Eight million empty blocks in 32 MiB: a repair of two copies needs some three times its
  // input, more than 150 MB. list --json keeps no record of the blocks, so it meets the limit
  // only in a file larger than it: a sparse one that costs no disk.
  Bytes many;
  for (int i = 0; i < (8 << 20); ++i)
    many.insert(many.end(), {0x3C, 0x01, 0x00, 0x01});
  const std::string big = dir.file("many.cas"), huge = dir.file("huge.cas");
  write_file(big, many);
  write_file(huge, {});
  ASSERT_EQ(::truncate(huge.c_str(), 256 << 20), 0);
  RunOptions small;
  small.binary = ZORVEL_CAS_PLAIN_BINARY;
  small.address_space = 150u << 20;
  struct Run {
    std::vector<std::string> args;
    std::string err;
  };
  const Run runs[] = {
      {{"list", "--json", huge}, "zorvel-cas: " + huge + ": Cannot allocate memory\n"},
      {{"repair", big, big, "-o", dir.file("out.cas")}, "zorvel-cas: Cannot allocate memory\n"},
  };
  for (const Run &run : runs) {
    const CasRun r = run_cas(dir, run.args, small);
    EXPECT_EQ(r.code, 2) << run.args[0] << ": " << r.err;
    EXPECT_EQ(r.err, run.err) << run.args[0];
  }
  EXPECT_FALSE(file_exists(dir.file("out.cas")));
}

TEST_F(Output, ControlCharactersInNamesCannotFakeALine) {
  // Each name holds a newline and more, and would read as a line of its own if printed raw.
  const std::string forged = "x\nzorvel-cas: forged.cas: good\t\033[1m\177.cas";
  const std::string shown = "x\\nzorvel-cas: forged.cas: good\\t\\033[1m\\177.cas";
  const std::string name = dir.file(forged), missing = dir.file("gone\r\n.cas");
  write_file(name, tape);
  struct Case {
    std::vector<std::string> args;
    std::string out, err; // a line each must hold
    size_t out_lines;
  };
  const Case cases[] = {
      {{"verify", name, missing},
       dir.file(shown) + ": good",
       "zorvel-cas: " + dir.file("gone\\r\\n.cas") + ": No such file or directory",
       1},
      {{"list", name}, dir.file(shown), "", 6},
      {{"diff", name, name}, "A: " + dir.file(shown), "", 3},
      {{"repair", name, name, "-o", dir.file("out\n1.cas")},
       "wrote " + dir.file("out\\n1.cas") + ": 3 blocks, all good",
       "",
       6},
      {{"export", name, "-o", dir.file("out\n2.wav")}, "wrote " + dir.file("out\\n2.wav"), "", 1},
  };
  for (const Case &c : cases) {
    const CasRun r = run_cas(dir, c.args);
    const std::vector<std::string> out = lines(r.out), err = lines(r.err);
    EXPECT_EQ(out.size(), c.out_lines) << c.args[0] << ":\n" << r.out;
    EXPECT_TRUE(std::any_of(out.begin(), out.end(),
                            [&](const std::string &l) { return l.rfind(c.out, 0) == 0; }))
        << c.args[0] << ":\n"
        << r.out;
    if (!c.err.empty()) {
      EXPECT_EQ(err, std::vector<std::string>{c.err}) << c.args[0];
    } else {
      EXPECT_TRUE(err.empty()) << c.args[0] << ": " << r.err;
    }
  }
  // JSON has escapes of its own: the name comes back as it is.
  const CasRun r = run_cas(dir, {"list", "--json", name});
  const nlohmann::json all = nlohmann::json::parse(r.out);
  EXPECT_EQ(all.at(0).at("file").get<std::string>(), name);
}

TEST_F(Output, OnlyARegularFileIsReplacedAndForceReplacesAWriteProtectedOne) {
  const std::string fifo = dir.file("fifo.cas"), device = dir.file("null.wav");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  struct stat null_dev {};
  const bool have_device = ::geteuid() == 0 && ::stat("/dev/null", &null_dev) == 0 &&
                           ::mknod(device.c_str(), S_IFCHR | 0666, null_dev.st_rdev) == 0;
  std::vector<std::vector<std::string>> refused = {
      {"repair", image, image, "-o", fifo, "--force"},
      {"import", wav, "-o", fifo, "--force"},
  };
  if (have_device) refused.push_back({"export", image, "-o", device, "--force"});
  for (const auto &args : refused) {
    const CasRun r = run_cas(dir, args);
    EXPECT_EQ(r.code, 2) << args[0];
    EXPECT_EQ(r.err, "zorvel-cas: " + args[args.size() - 2] + ": Not a regular file\n") << args[0];
    EXPECT_EQ(r.out, "") << args[0] << ": refused before any work";
  }
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  if (have_device) {
    ASSERT_EQ(::lstat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, null_dev.st_rdev);
  }

  // A write-protected file: kept without --force, replaced with it as `cp -f` would.
  const std::string locked = dir.file("locked.cas");
  write_file(locked, {1, 2, 3});
  ::chmod(locked.c_str(), 0444);
  EXPECT_EQ(run_cas(dir, {"repair", image, image, "-o", locked}).code, 2);
  EXPECT_EQ(read_file(locked), (Bytes{1, 2, 3}));
  EXPECT_EQ(run_cas(dir, {"repair", image, image, "-o", dir.file("free.cas")}).code, 0);
  EXPECT_EQ(run_cas(dir, {"repair", image, image, "-o", locked, "--force"}).code, 0);
  EXPECT_EQ(read_file(locked), read_file(dir.file("free.cas")));
  ASSERT_EQ(::stat(locked.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
}

TEST_F(Output, ANameAsLongAsTheFileSystemTakesIsWritten) {
  for (const std::string &out :
       {dir.file("x." + std::string(250, 'a')), dir.file(std::string(251, 'b') + ".wav")}) {
    const bool sound = out.back() == 'v';
    const std::vector<std::string> args =
        sound ? std::vector<std::string>{"export", image, "-o", out}
              : std::vector<std::string>{"repair", image, image, "-o", out};
    CasRun r = run_cas(dir, args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(file_exists(out));
    std::vector<std::string> again = args;
    again.push_back("--force");
    r = run_cas(dir, again);
    EXPECT_EQ(r.code, 0) << r.err;
  }
  EXPECT_EQ(folder_entries(dir.path()).size(), 4u); // the tape, its sound and the two written
}

// Big exports stopped by a signal at random moments: OUT is the old file or the new one, whole,
// and nothing else is left beside it.
TEST_F(Output, KilledAtRandomMomentsLeavesNoTemporary) {
  Bytes long_tape;
  for (int i = 0; i < 40; ++i)
    long_tape = cat({long_tape, leader(128), block(0x01, Bytes(255, static_cast<uint8_t>(i)))});
  const std::string source = dir.file("long.cas"), out = dir.file("long.wav");
  write_file(source, long_tape);
  const std::vector<std::string> args = {"export", source, "-o", out, "--force"};
  ASSERT_EQ(run_cas(dir, args).code, 0);
  const Bytes new_bytes = read_file(out);
  const Bytes old_bytes = {'o', 'l', 'd'};

  std::mt19937 random(2026);
  int left = 0, torn = 0, rounds = 0;
  for (const int sig : {SIGKILL, SIGTERM, SIGINT}) {
    for (int round = 0; round < 8; ++round, ++rounds) {
      write_file(out, old_bytes);
      std::vector<char *> argv = {const_cast<char *>(ZORVEL_CAS_BINARY)};
      for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
      argv.push_back(nullptr);
      const pid_t child = ::fork();
      ASSERT_NE(child, -1);
      if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
      }
      timespec pause{0, std::uniform_int_distribution<long>(1, 900)(random) * 1000000L};
      ::nanosleep(&pause, nullptr);
      ::kill(child, sig);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      left += static_cast<int>(folder_entries(dir.path()).size()) - 4; // tape, its sound, long.*
      const Bytes now = read_file(out);
      torn += now != old_bytes && now != new_bytes;
    }
  }
  EXPECT_EQ(left, 0) << "temporaries left after " << rounds << " kills";
  EXPECT_EQ(torn, 0) << "OUT neither old nor new after " << rounds << " kills";
}

// "-o -": each command whose output is a stream written in order puts into a pipe the bytes it
// would put in a file, and its report on standard error; export, whose sound file needs to
// seek, refuses before any work.
TEST_F(Output, DashAsOutWritesToStandardOutputWhereAStreamWillDo) {
  const std::string bin = dir.file("code.bin");
  write_file(bin, {0x86, 0x41, 0x39});
  struct Stream {
    std::vector<std::string> before, after; // the arguments around "-o OUT"
    int code;                               // exit code, the same either way
  };
  const std::vector<Stream> streams = {
      {{"extract", image}, {"--as", "raw"}, 0},
      {{"resync", image}, {}, 0},
      {{"build"}, {"--load", "0x3000", "--exec", "0x3000", bin}, 0},
      {{"repair", image, image}, {}, 0},
      {{"import", wav}, {}, 0},
  };
  RunOptions through_pipe;
  through_pipe.binary = "/bin/bash";
  for (const Stream &s : streams) {
    const std::string out = dir.file(s.before[0] + ".out");
    std::vector<std::string> to_file = s.before,
                             to_pipe = {"-c", "set -o pipefail; \"$0\" \"$@\" | cat",
                                        ZORVEL_CAS_BINARY};
    to_file.insert(to_file.end(), {"-o", out});
    to_file.insert(to_file.end(), s.after.begin(), s.after.end());
    to_pipe.insert(to_pipe.end(), s.before.begin(), s.before.end());
    to_pipe.insert(to_pipe.end(), {"-o", "-"});
    to_pipe.insert(to_pipe.end(), s.after.begin(), s.after.end());

    const CasRun written = run_cas(dir, to_file);
    ASSERT_EQ(written.code, s.code) << s.before[0] << ": " << written.err;
    const CasRun piped = run_cas(dir, to_pipe, through_pipe);
    EXPECT_EQ(piped.code, s.code) << s.before[0] << ": " << piped.err;
    const Bytes file = read_file(out);
    EXPECT_FALSE(file.empty()) << s.before[0];
    EXPECT_EQ(Bytes(piped.out.begin(), piped.out.end()), file) << s.before[0];
    // The same report, on standard error, naming standard output.
    std::string report = written.out;
    const std::string shown = "wrote " + out, dash = "wrote -";
    ASSERT_NE(report.find(shown), std::string::npos) << s.before[0] << ": " << report;
    report.replace(report.find(shown), shown.size(), dash);
    EXPECT_EQ(piped.err, report) << s.before[0];
    EXPECT_FALSE(file_exists(dir.file("-"))) << s.before[0];
  }

  const CasRun r = run_cas(dir, {"export", image, "-o", "-"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err,
            "zorvel-cas: -: a sound file cannot be written to standard output; name a file\n");
  EXPECT_EQ(r.out, "");
}
