// Writing beside the target and putting the result in place in one step.
#include "safe_file.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "read_file.h"

namespace {

bool named_only = false;
std::function<int(WriteStep)> write_fault;

// The error a test wants the step to fail with, or 0.
int injected(WriteStep step) {
  return write_fault ? write_fault(step) : 0;
}

// ---- Named temporaries, removed when a signal ends the program ----

constexpr int cleanup_signals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr size_t signal_count = sizeof cleanup_signals / sizeof cleanup_signals[0];
struct sigaction previous_actions[signal_count];

// The new bytes and the copy of the old ones may both have names at once.
struct PendingName {
  volatile sig_atomic_t set;
  int dir;
  char name[32];
};
PendingName pending[2];

extern "C" void remove_pending_and_resignal(int sig) {
  for (PendingName &p : pending) {
    if (p.set) ::unlinkat(p.dir, p.name, 0);
    p.set = 0;
  }
  for (size_t i = 0; i < signal_count; ++i)
    if (cleanup_signals[i] == sig) ::sigaction(sig, &previous_actions[i], nullptr);
  ::raise(sig); // delivered once this handler returns, with the action that was there before
}

// Puts the handler in front of whatever the program does with these signals, except where the
// program ignores them (nohup): then no signal can end it during the write anyway.
void install_cleanup_handlers() {
  for (size_t i = 0; i < signal_count; ++i) {
    struct sigaction current;
    if (::sigaction(cleanup_signals[i], nullptr, &current) != 0) continue;
    const bool ours =
        !(current.sa_flags & SA_SIGINFO) && current.sa_handler == remove_pending_and_resignal;
    const bool ignored = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN;
    if (ours || ignored) continue;
    previous_actions[i] = current;
    struct sigaction handler {};
    handler.sa_handler = remove_pending_and_resignal;
    sigemptyset(&handler.sa_mask);
    ::sigaction(cleanup_signals[i], &handler, nullptr);
  }
}

// While alive, SIGTERM, SIGINT and SIGHUP wait: a step that must not be cut in two (a name
// given and then moved, a file rewritten in place) finishes first.
class SignalsHeld {
public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : cleanup_signals)
      sigaddset(&set, sig);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld &) = delete;
  SignalsHeld &operator=(const SignalsHeld &) = delete;

private:
  sigset_t old_;
};

// A short fresh name: OUT may already use every byte of a name the file system accepts.
std::string temporary_name() {
  static uint64_t counter = 0;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  uint64_t x = (static_cast<uint64_t>(::getpid()) << 32) ^ static_cast<uint64_t>(now.tv_nsec) ^
               (++counter * 0x9E3779B97F4A7C15ull);
  x ^= x >> 31; // mix so that names made in the same nanosecond still differ widely
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 29;
  char name[24];
  std::snprintf(name, sizeof name, ".zorvel-%08x", static_cast<unsigned>(x));
  return name;
}

// Gives an unnamed file a name in dir; false with errno (EEXIST when the name is taken).
bool name_unnamed(int fd, int dir, const char *name) {
  char self[40];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, self, dir, name, AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != ENOENT) return false;
  return ::linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0; // no /proc: needs privilege
}

// A file being written in a folder: unnamed where the file system allows it, so that no kill
// can leave it behind; otherwise named and removed on the signals that can be caught.
class Temporary {
public:
  explicit Temporary(int dir) : dir_(dir) {}
  ~Temporary() {
    if (fd_ >= 0) ::close(fd_);
    forget_name(true);
  }
  Temporary(const Temporary &) = delete;
  Temporary &operator=(const Temporary &) = delete;

  // False with errno.
  bool create(mode_t mode) {
    if (!named_only) {
      fd_ = ::openat(dir_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
      if (fd_ >= 0) return true;
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    }
    SignalsHeld held; // the name is known to the handler before the file exists
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name = temporary_name();
      fd_ = ::openat(dir_, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode);
      if (fd_ >= 0) {
        remember_name(name);
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }
  int fd() const { return fd_; }
  const char *name() const { return slot_ ? slot_->name : ""; }

  // Gives the file a name in the folder (an unnamed one gets one now). False with errno.
  bool give_name() {
    if (slot_) return true;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name = temporary_name();
      SignalsHeld held;
      if (name_unnamed(fd_, dir_, name.c_str())) {
        remember_name(name);
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }
  // Puts the file at target unless something is there. False with errno, EEXIST when there is.
  bool link_as(const std::string &target) {
    SignalsHeld held;
    if (!slot_) return name_unnamed(fd_, dir_, target.c_str());
    const int fault = injected(WriteStep::hard_link);
    if (fault != 0) {
      errno = fault;
    } else if (::linkat(dir_, slot_->name, dir_, target.c_str(), 0) == 0) {
      forget_name(true);
      return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP) return false;
    // File systems without hard links: look again and rename, a much smaller window.
    struct stat st;
    if (::fstatat(dir_, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      errno = EEXIST;
      return false;
    }
    if (::renameat(dir_, slot_->name, dir_, target.c_str()) != 0) return false;
    forget_name(false);
    return true;
  }
  // Puts the file at target in one step, replacing what is there. False with errno.
  bool replace(const std::string &target) {
    SignalsHeld held; // only SIGKILL can come between the name and the rename
    if (!give_name()) return false;
    if (::renameat(dir_, slot_->name, dir_, target.c_str()) != 0) return false;
    forget_name(false);
    return true;
  }
  // Removes the name, if the file has one.
  void discard() { forget_name(true); }
  // Leaves the named file where it is, for a person to find.
  void keep() { forget_name(false); }

private:
  void remember_name(const std::string &name) {
    for (PendingName &p : pending) {
      if (p.set) continue;
      std::snprintf(p.name, sizeof p.name, "%s", name.c_str());
      p.dir = dir_;
      p.set = 1;
      slot_ = &p;
      install_cleanup_handlers();
      return;
    }
  }
  void forget_name(bool unlink) {
    if (!slot_) return;
    if (unlink) ::unlinkat(dir_, slot_->name, 0);
    slot_->set = 0;
    slot_ = nullptr;
  }

  int dir_;
  int fd_ = -1;
  PendingName *slot_ = nullptr;
};

// Closes a descriptor when it goes out of scope.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

WriteOutcome failure(int error) {
  WriteOutcome o;
  o.error = error;
  o.reason = std::strerror(error);
  return o;
}

WriteOutcome failure(const std::string &reason) {
  WriteOutcome o;
  o.reason = reason;
  return o;
}

// A filler's reason, with its system error number when it is the system's reason.
WriteOutcome fill_failure(const std::string &reason, int error) {
  WriteOutcome o = failure(reason);
  if (error != 0 && reason == std::strerror(error)) o.error = error;
  return o;
}

WriteOutcome success() {
  WriteOutcome o;
  o.ok = true;
  return o;
}

// Copies all of from into to from the start and cuts to where it ends; false with errno.
// step names the copy for a test that makes it fail.
bool copy_contents(int from, int to, WriteStep step) {
  std::vector<char> buffer(1 << 20);
  off_t at = 0;
  for (;;) {
    const ssize_t got = ::pread(from, buffer.data(), buffer.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      if (const int fault = injected(step)) {
        errno = fault;
        return false;
      }
      const ssize_t put =
          ::pwrite(to, buffer.data() + done, static_cast<size_t>(got - done), at + done);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return false;
      done += put;
    }
    at += got;
  }
  return ::ftruncate(to, at) == 0;
}

// Syncs a folder so that a new name in it lasts; file systems that cannot are not a failure.
bool sync_folder(int dir) {
  return ::fsync(dir) == 0 || errno == EINVAL || errno == EROFS;
}

// A new file, or one that replaces old: written under a temporary beside it, then put in place.
WriteOutcome write_beside(int dir, const std::string &base, const struct stat *old,
                          ExistingFile existing, const FillFile &fill) {
  Temporary tmp(dir);
  // Nobody else reads the bytes meant to replace a file before they carry its own mode.
  if (!tmp.create(old ? 0600 : 0666)) return failure(errno);
  if (old) {
    // The owner where the process may set it, else at least the group.
    if (::fchown(tmp.fd(), old->st_uid, old->st_gid) != 0)
      (void)::fchown(tmp.fd(), static_cast<uid_t>(-1), old->st_gid);
    // After the owner: a change of owner clears the set-user-ID bit.
    if (::fchmod(tmp.fd(), old->st_mode & 07777) != 0) return failure(errno);
  }
  std::string reason;
  errno = 0;
  if (!fill(tmp.fd(), reason)) return fill_failure(reason, errno);
  if (::fsync(tmp.fd()) != 0) return failure(errno);
  const bool placed = existing == ExistingFile::keep ? tmp.link_as(base) : tmp.replace(base);
  if (!placed) {
    WriteOutcome o = failure(errno);
    o.exists = o.error == EEXIST;
    return o;
  }
  if (!sync_folder(dir)) return failure(errno);
  return success();
}

// Where a file being rewritten in place keeps its scratch files when its own folder cannot
// take them.
std::string scratch_folder() {
  const char *tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

// A file with other hard links, or one in a folder where no file can be made beside it, gets
// the new bytes written into itself, so that every name keeps seeing one file. The new bytes
// are made whole first (in scratch: the file's folder, or the temporary folder when that
// cannot be written) and a synced, named copy of the old ones stands in scratch while they go
// in: a failure puts the old bytes back, and a kill leaves that copy for a person to find. A
// lock on the file makes two writers take turns, so that their bytes never mix.
WriteOutcome write_in_place(int dir, int scratch, const std::string &base, ExistingFile existing,
                            const FillFile &fill, bool &elsewise) {
  const int file = ::openat(dir, base.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (file < 0) {
    // As `cp -f`: a write-protected file is replaced, though that parts it from its links.
    elsewise = (errno == EACCES || errno == EPERM) && existing == ExistingFile::replace;
    return failure(errno);
  }
  FdCloser closer{file};
  struct stat st;
  if (::fstat(file, &st) != 0) return failure(errno);
  if (!S_ISREG(st.st_mode)) return failure(not_a_regular_file);

  Temporary fresh(scratch);
  if (!fresh.create(0600)) return failure(errno);
  std::string reason;
  errno = 0;
  if (!fill(fresh.fd(), reason)) return fill_failure(reason, errno);

  // Waits for another writer of this file to finish; the backup is taken after, so it holds
  // that writer's whole bytes.
  while (::flock(file, LOCK_EX) != 0)
    if (errno != EINTR) return failure(errno);
  Temporary backup(scratch);
  if (!backup.create(0600)) return failure(errno);
  if (!copy_contents(file, backup.fd(), WriteStep::backup) || ::fsync(backup.fd()) != 0)
    return failure(errno);
  SignalsHeld held; // from here on only SIGKILL cuts in, and the named copy outlives it
  if (!backup.give_name() || !sync_folder(scratch)) return failure(errno);

  if (copy_contents(fresh.fd(), file, WriteStep::rewrite_in_place) && ::fsync(file) == 0) {
    backup.discard();
    if (!sync_folder(scratch)) return failure(errno);
    return success();
  }
  const int error = errno;
  if (copy_contents(backup.fd(), file, WriteStep::restore_in_place) && ::fsync(file) == 0) {
    backup.discard();
    return failure(error);
  }
  // The named copy is now the only whole one of the old bytes: say where it is.
  const std::string kept = scratch == dir ? backup.name() : scratch_folder() + "/" + backup.name();
  backup.keep();
  return failure(std::string(std::strerror(error)) + "; its old contents are kept in " + kept);
}

// "tapes/a.cas" as "tapes" and "a.cas".
void split_path(const std::string &path, std::string &folder, std::string &name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder = ".";
    name = path;
    return;
  }
  folder = slash == 0 ? "/" : path.substr(0, slash);
  name = path.substr(slash + 1);
}

} // namespace

void use_named_temporaries(bool named) {
  named_only = named;
}

void set_write_fault(std::function<int(WriteStep)> fault) {
  write_fault = std::move(fault);
}

namespace {

// What is at path, checked before writing: target becomes the file to replace (through a
// symbolic link) or the path itself when nothing is there; st describes the file replaced.
WriteOutcome check_target(const std::string &path, ExistingFile existing, std::string &target,
                          struct stat &st, bool &replacing) {
  replacing = false;
  target = path;
  if (path.empty()) return failure(ENOENT);
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? success() : failure(errno);
  if (existing == ExistingFile::keep) {
    WriteOutcome o = failure(EEXIST);
    o.exists = true;
    return o;
  }
  if (S_ISLNK(st.st_mode)) {
    // Through the link: the file it points to is replaced beside itself and the link stays.
    std::unique_ptr<char, void (*)(void *)> real(::realpath(path.c_str(), nullptr), std::free);
    if (!real) {
      if (errno == ENOENT) return failure("a symbolic link to nothing; not written through it");
      return failure(errno);
    }
    target = real.get();
    if (::stat(target.c_str(), &st) != 0) return failure(errno);
  }
  if (S_ISDIR(st.st_mode)) return failure(EISDIR);
  if (!S_ISREG(st.st_mode)) return failure(not_a_regular_file);
  if (existing == ExistingFile::replace_writable &&
      ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
    return failure(errno);
  replacing = true;
  return success();
}

} // namespace

WriteOutcome check_output(const std::string &path, ExistingFile existing) {
  std::string target;
  struct stat st;
  bool replacing;
  return check_target(path, existing, target, st, replacing);
}

WriteOutcome write_file_safely(const std::string &path, ExistingFile existing,
                               const FillFile &fill) {
  std::string target;
  struct stat st;
  bool replacing;
  WriteOutcome checked = check_target(path, existing, target, st, replacing);
  if (!checked.ok) return checked;

  std::string folder, name;
  split_path(target, folder, name);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return failure(errno);
  FdCloser closer{dir};
  // A writable file in a folder this process may not add files to is rewritten in place, as a
  // careful editor does, with its scratch files in the temporary folder.
  const bool folder_locked =
      replacing && ::faccessat(dir, ".", W_OK, AT_EACCESS) != 0 && errno == EACCES;
  if (replacing && (st.st_nlink > 1 || folder_locked)) {
    const int scratch =
        folder_locked ? ::open(scratch_folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : dir;
    if (scratch < 0) return failure(EACCES);
    FdCloser scratch_closer{scratch == dir ? -1 : scratch};
    bool elsewise = false;
    WriteOutcome o = write_in_place(dir, scratch, name, existing, fill, elsewise);
    // A write-protected file there can be neither rewritten nor replaced.
    if (!elsewise) return o;
    if (folder_locked) return failure(EACCES);
  }
  return write_beside(dir, name, replacing ? &st : nullptr, existing, fill);
}
