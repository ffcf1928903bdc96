// The one way Zorvel puts a file on disk: whatever happens during the write (a full disk, a
// size limit, a kill), the path holds the old file or the new one whole, never a mix, never a
// device turned into a plain file, and no temporary is left lying about.
#pragma once

#include <functional>
#include <string>

// What may happen to something already at the path.
enum class ExistingFile {
  keep,             // never replaced, not even by a file that appears while writing
  replace_writable, // a regular file that could be written into; a write-protected one is not
  replace,          // any regular file, a write-protected one too (as `cp -f` does)
};

// Writes the file's bytes into fd (open for reading and writing, at offset 0); false with the
// reason when they could not all be written. The fd stays open: the caller never closes it.
using FillFile = std::function<bool(int fd, std::string &reason)>;

struct WriteOutcome {
  bool ok = false;
  bool exists = false; // refused because something is at the path and it was to be kept
  int error = 0;       // the system's error number, 0 when the reason is not one of the system's
  std::string reason;  // why it failed, for a person
};

// Puts the bytes fill writes at path. A symbolic link is written through and stays a link;
// a file with other hard links keeps them; the mode, owner and group of a replaced file are
// kept where the process may set them; the file and its folder are synced. Only regular files
// are ever replaced: a folder, device, FIFO or socket at the path is refused with the reason.
// A file with other hard links, or a writable one in a folder the process cannot add files to,
// is rewritten in place once its new bytes are whole, with a named copy of its old bytes
// beside it (in the temporary folder, $TMPDIR or /tmp, for a locked folder) until they are in:
// only a SIGKILL in that step can leave it part-written, and then the copy holds the old bytes.
// Two writers of such a file take turns.
WriteOutcome write_file_safely(const std::string &path, ExistingFile existing,
                               const FillFile &fill);

// What write_file_safely would refuse before writing anything (something at the path that may
// not be replaced, a folder that is not there), so that a caller can refuse before its work.
// ok when nothing stands in the way.
WriteOutcome check_output(const std::string &path, ExistingFile existing);

// Where a file system has no unnamed temporary files, a named one is used instead and removed
// on SIGTERM, SIGINT and SIGHUP. Tests switch to it to see that path on any file system.
void use_named_temporaries(bool named);

// Steps of a write that a test makes fail as a full disk or a file system without hard links
// would, to see what such a failure leaves: nothing else fails just these steps on demand.
enum class WriteStep {
  backup,           // the old bytes of a file with other hard links copied beside it
  rewrite_in_place, // the new bytes going into a file that has other hard links
  restore_in_place, // the old bytes going back into it after that failed
  hard_link,        // the finished file linked at a path that must not be replaced
};

// fault is asked before each such step, and before each piece of the backup, the
// rewrite and the restore: 0 lets it run, an error number makes it fail with that error. Empty:
// none fails.
void set_write_fault(std::function<int(WriteStep)> fault);
