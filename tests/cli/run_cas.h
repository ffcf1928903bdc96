// Runs the real zorvel-cas binary and catches what it prints.
#pragma once

#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "test_support.h"

struct CasRun {
  int code = -1;
  std::string out;
  std::string err;
};

// How a run is started, where it differs from a plain one.
struct RunOptions {
  const char *stdout_path = nullptr; // standard output into this file (/dev/full), not caught
  bool close_stdout = false;         // standard output closed
  const char *binary = ZORVEL_CAS_BINARY;
  rlim_t address_space = 0; // a limit on the address space in bytes, 0 for none
};

// Runs the binary with args (no shell), standard output and error caught in files of dir.
inline CasRun run_cas(const TempDir &dir, const std::vector<std::string> &args,
                      const RunOptions &how = {}) {
  const std::string out = dir.file(".stdout"), err = dir.file(".stderr");
  std::vector<char *> argv = {const_cast<char *>(how.binary)};
  for (const std::string &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int o =
        ::open(how.stdout_path ? how.stdout_path : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(o, 1);
    ::dup2(e, 2);
    if (how.close_stdout) ::close(1);
    if (how.address_space != 0) {
      const rlimit limit = {how.address_space, how.address_space};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  CasRun r;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    r.code = WEXITSTATUS(status);
  const Bytes o = read_file(out), e = read_file(err);
  r.out.assign(o.begin(), o.end());
  r.err.assign(e.begin(), e.end());
  ::unlink(out.c_str());
  ::unlink(err.c_str());
  return r;
}

inline std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> all;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    all.push_back(line);
  return all;
}

// The arguments as one line, to name a case that failed.
inline std::string command_line(const std::vector<std::string> &args) {
  std::string line;
  for (const std::string &a : args)
    line += (line.empty() ? "" : " ") + a;
  return line;
}
