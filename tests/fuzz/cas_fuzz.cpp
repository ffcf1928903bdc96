// Fuzz target: whatever bytes a file holds, loading never fails or crashes, and what
// a save writes reloads to the same blocks and saves again to the same bytes; the same for
// the resync reading, which reads what the strict reading reads and goes on from there.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "block_compare.h"
#include "cas_image.h"

namespace {

// One folder for the whole run, on tmpfs when there is one: every save fsyncs.
class Scratch {
public:
  // When mkdtemp fails, path stays empty, and the fuzz target tests for that before it uses the
  // folder.
  Scratch() {
    const char *tmp = std::getenv("TMPDIR");
    std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmp ? tmp : "/tmp";
    std::string tmpl = base + "/zorvel-fuzz-XXXXXX";
    // mkdtemp replaces the six X's in the string itself, so it needs a writable buffer, and tmpl
    // holds the real name only afterwards.
    if (::mkdtemp(tmpl.data())) path = tmpl;
  }
  // rmdir removes only an empty folder, so each file the target writes must be named here. A
  // failed check aborts, which skips this destructor and leaves in.cas behind for a look.
  ~Scratch() {
    for (const char *name : {"in.cas", "first.cas", "second.cas"})
      ::unlink((path + "/" + name).c_str());
    ::rmdir(path.c_str());
  }
  std::string path;
};

// Aborting makes the fuzzer keep the input as a crash, and unlike assert it still works under
// NDEBUG.
void check(bool ok, const char *what, const std::string &detail = "") {
  if (ok) return;
  std::fprintf(stderr, "cas_fuzz: %s %s\n", what, detail.c_str());
  std::abort();
}

// The same path is written again on every run, so O_TRUNC is needed: without it a shorter input
// would keep the tail of a longer one. A size of 0 skips the loop and leaves an empty file.
bool write_bytes(const std::string &path, const uint8_t *data, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  while (ok && size > 0) {
    // write may take fewer bytes than asked, so the loop moves on by what it took.
    const ssize_t w = ::write(fd, data, size);
    ok = w > 0;
    if (ok) {
      data += w;
      size -= static_cast<size_t>(w);
    }
  }
  // close comes first so that the descriptor is released even after a failed write.
  return (::close(fd) == 0) && ok;
}

std::string read_bytes(const std::string &path) {
  std::string out;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
      out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Built on the first call and kept until the process exits, so later inputs overwrite the same
  // three files.
  static Scratch scratch;
  check(!scratch.path.empty(), "no scratch folder");
  const std::string in = scratch.path + "/in.cas";
  const std::string first = scratch.path + "/first.cas";
  const std::string second = scratch.path + "/second.cas";
  check(write_bytes(in, data, size), "could not write the input to", in);

  CasImage img;
  check(img.load(in), "a regular file did not load");
  check(img.raw_length == size, "raw_length is not the file size");
  check(img.save(first), "save failed");

  CasImage again;
  check(again.load(first), "the saved file did not load");
  const std::string diff = blocks_difference(img.blocks, again.blocks);
  check(diff.empty(), "the saved file reloads to other blocks:", diff);
  check(again.parse_end.stop == ParseStop::clean_end && again.parse_end.trailing_leader == 2,
        "the saved file does not end in exactly two leader bytes");

  check(again.save(second), "second save failed");
  check(read_bytes(first) == read_bytes(second), "saving the reloaded image wrote other bytes");

  CasImage resync;
  check(resync.load(in, CasReading::resync), "a regular file did not load for a resync");
  check(resync.parse_end.stop == ParseStop::clean_end, "the resync reading stopped");
  check(resync.blocks.size() >= img.blocks.size(), "the resync reading found fewer blocks");
  // The sizes are unsigned; the check before this one keeps the subtraction from wrapping. With 3
  // strict blocks and 5 resync blocks the count must be 2.
  check(img.resync_more_blocks() == resync.blocks.size() - img.blocks.size(),
        "resync_more_blocks does not count what the resync reading adds");
  std::vector<CasBlock> prefix(resync.blocks.begin(),
                               resync.blocks.begin() +
                                   static_cast<std::ptrdiff_t>(img.blocks.size()));
  const std::string strict_part = blocks_difference(img.blocks, prefix);
  check(strict_part.empty(), "the resync reading read the strict part otherwise:", strict_part);
  // The end of the previous stretch, in 64 bits so that adding offset and length cannot wrap. A
  // stretch at 10 of length 5 makes it 15: the next may start at 15, not at 14.
  uint64_t next = 0;
  for (const SkippedStretch &s : resync.parse_end.skipped) {
    check(s.length > 0 && s.offset >= next && uint64_t{s.offset} + s.length <= size,
          "skipped stretches out of order, overlapping or past the end");
    next = uint64_t{s.offset} + s.length;
  }

  // Realigned and mended blocks are saved byte-aligned: the strict reading reads them back.
  check(resync.save(first), "save of the resync reading failed");
  check(again.load(first), "the saved resync reading did not load");
  const std::string rdiff = blocks_difference(resync.blocks, again.blocks);
  check(rdiff.empty(), "the saved resync reading reloads to other blocks:", rdiff);
  check(again.parse_end.skipped.empty(), "the saved resync reading holds something to skip");
  return 0;
}
