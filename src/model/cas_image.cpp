// Reading, parsing and writing .cas files.
#include "cas_image.h"
#include "cas_walk.h"
#include "read_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Writes all of buf to fd; false on any error.
bool write_all(int fd, const uint8_t *buf, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, buf, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    buf += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Collects output and hands it to the file in large pieces.
class BufferedWriter {
public:
  // size_hint: about how many bytes will be written, so that small saves take a small buffer.
  BufferedWriter(int fd, uint64_t size_hint)
      : fd_(fd),
        capacity_(static_cast<size_t>(std::clamp<uint64_t>(size_hint, min_capacity, max_capacity))),
        buf_(new uint8_t[capacity_]) {}
  // Room for the next n bytes in one piece, n <= min_capacity; the caller sets all n.
  uint8_t *take(size_t n) {
    if (capacity_ - used_ < n) flush();
    uint8_t *p = buf_.get() + used_;
    used_ += n;
    return p;
  }
  void fill(uint8_t b, uint64_t n) {
    while (n > 0) {
      if (used_ == capacity_) flush();
      const size_t chunk = static_cast<size_t>(std::min<uint64_t>(n, capacity_ - used_));
      std::memset(buf_.get() + used_, b, chunk);
      used_ += chunk;
      n -= chunk;
    }
  }
  bool flush() {
    if (used_ > 0 && ok_) {
      ok_ = write_all(fd_, buf_.get(), used_);
      if (!ok_) error_ = errno;
    }
    used_ = 0;
    return ok_;
  }
  int error() const { return error_; } // of the first write that failed

private:
  static constexpr size_t min_capacity = 64 << 10;
  static constexpr size_t max_capacity = 1 << 20;
  int fd_;
  size_t capacity_;
  std::unique_ptr<uint8_t[]> buf_;
  size_t used_ = 0;
  bool ok_ = true;
  int error_ = 0;
};

// Large buffers are filled front to back right after they are allocated. Asking for
// huge pages turns one page fault per 4 KiB into one per 2 MiB, which is most of the
// cost of loading a big image on a virtual machine. Only a hint: ignored where unsupported.
void prefer_huge_pages(void *p, size_t n) {
#ifdef MADV_HUGEPAGE
  constexpr size_t worth_it = 4u << 20;
  if (n < worth_it) return;
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)n;
#endif
}

} // namespace

size_t cas_resync_more_blocks(const uint8_t *raw, uint32_t raw_length) {
  size_t strict = 0, resync = 0;
  cas_walk(raw, raw_length, [&](const uint8_t *, uint32_t, uint32_t) { ++strict; });
  cas_walk(
      raw, raw_length, [&](const uint8_t *, uint32_t, uint32_t) { ++resync; }, CasReading::resync);
  // The resync reading reads what the strict one does up to its stop, then goes on.
  return resync - strict;
}

size_t CasImage::resync_more_blocks() const {
  return cas_resync_more_blocks(raw.get(), raw_length);
}

bool CasImage::load(const std::string &file_path, CasReading reading) {
  if (!read(file_path)) return false;
  try {
    parse(reading);
  } catch (const std::bad_alloc &) {
    // A small file of empty blocks can describe more records than memory holds;
    // that is a file that cannot be loaded, not a reason to stop the program.
    blocks.clear();
    blocks.shrink_to_fit();
    parse_end = ParseEnd{};
    raw.reset();
    raw_length = 0;
    load_error = std::strerror(ENOMEM);
    errno = ENOMEM;
    return false;
  }
  path = file_path;
  return true;
}

bool CasImage::read(const std::string &file_path) {
  // Every way out below but the last names its reason; errno is the system's own.
  const auto fail = [this](int err, const char *words = nullptr) {
    load_error = words ? words : std::strerror(err);
    raw.reset(); // nothing half-read is left to be taken for the file
    raw_length = 0;
    errno = err;
    return false;
  };
  load_error.clear();
  raw.reset();
  raw_length = 0;
  blocks.clear();
  blocks.shrink_to_fit();
  parse_end = ParseEnd{};

  ReadFile file(file_path);
  if (!file.ok()) return fail(file.error(), file.not_regular() ? not_a_regular_file : nullptr);
  if (file.size() > UINT32_MAX) return fail(EFBIG);
  raw_length = static_cast<uint32_t>(file.size());
  raw.reset(new (std::nothrow) uint8_t[raw_length > 0 ? raw_length : 1]);
  if (!raw) return fail(ENOMEM);
  prefer_huge_pages(raw.get(), raw_length);
  const ssize_t got = file.read(raw.get(), raw_length);
  if (got < 0) return fail(errno);
  if (static_cast<uint32_t>(got) < raw_length) {
    // A file that shrank while it was read ends early without an error of its own.
    return fail(EIO, "The file ended before its size was read");
  }
  return true;
}

void CasImage::parse_bytes(const uint8_t *bytes, size_t length, CasReading reading) {
  raw.reset(new uint8_t[length + 1]);
  if (length > 0) std::memcpy(raw.get(), bytes, length);
  raw_length = static_cast<uint32_t>(length);
  parse(reading);
}

void CasImage::parse(CasReading reading) {
  blocks.clear();
  const uint8_t *bytes = raw.get();
  // Count first so the blocks land in one allocation: a large image holds
  // hundreds of thousands of 280-byte records and regrowing would copy them all.
  size_t count = 0;
  cas_walk(
      bytes, raw_length, [&](const uint8_t *, uint32_t, uint32_t) { ++count; }, reading);
  blocks.reserve(count);
  prefer_huge_pages(blocks.data(), count * sizeof(CasBlock));
  parse_end = cas_walk(
      bytes, raw_length,
      [&](const uint8_t *block, uint32_t, uint32_t leader) {
        cas_read_block(block, leader, blocks.emplace_back());
      },
      reading);
}

bool CasImage::save(const std::string &file_path) const {
  std::string reason;
  return save(file_path, ExistingFile::replace_writable, reason);
}

bool CasImage::save(const std::string &file_path, ExistingFile existing,
                    std::string &reason) const {
  const WriteOutcome o = write_file_safely(
      file_path, existing, [this](int fd, std::string &why) { return write_to(fd, why); });
  reason = o.reason;
  // Callers that only get the boolean still find the system's reason in errno.
  if (!o.ok) errno = o.error != 0 ? o.error : EIO;
  return o.ok;
}

namespace {

void put_block(BufferedWriter &out, const CasBlock &b) {
  out.fill(cas_leader_byte, b.leader_count);
  uint8_t *p = out.take(4u + b.length);
  p[0] = cas_sync_byte;
  p[1] = b.type;
  p[2] = b.length;
  std::memcpy(p + 3, b.data.data(), b.length);
  p[3 + b.length] = b.stored_checksum;
}

bool finish_blocks(BufferedWriter &out, std::string &reason) {
  std::memset(out.take(2), cas_leader_byte, 2);
  if (out.flush()) return true;
  errno = out.error();
  reason = std::strerror(errno);
  return false;
}

} // namespace

bool CasImage::write_to(int fd, std::string &reason) const {
  // Leader runs are short next to the blocks, so the size hint leaves them out.
  BufferedWriter out(fd, blocks.size() * uint64_t{4 + 255} + 2);
  for (const CasBlock &b : blocks)
    put_block(out, b);
  return finish_blocks(out, reason);
}

bool cas_write_blocks(int fd, size_t count, const std::function<void(size_t, CasBlock &)> &get,
                      std::string &reason) {
  BufferedWriter out(fd, count * uint64_t{4 + 255} + 2);
  CasBlock block;
  for (size_t i = 0; i < count; ++i) {
    get(i, block);
    put_block(out, block);
  }
  return finish_blocks(out, reason);
}

bool cas_write_walk(int fd, const uint8_t *raw, uint32_t length, CasReading reading,
                    std::string &reason) {
  BufferedWriter out(fd, uint64_t{length} + 2);
  cas_walk(
      raw, length,
      [&out](const uint8_t *bytes, uint32_t, uint32_t leader) {
        // The bytes run from the sync byte to the checksum, realigned where the stream slipped.
        out.fill(cas_leader_byte, leader);
        std::memcpy(out.take(4u + bytes[2]), bytes, 4u + bytes[2]);
      },
      reading);
  return finish_blocks(out, reason);
}

void CasImage::insert_before(size_t index, const CasBlock &block) {
  if (index > blocks.size()) return;
  blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(index), block);
}

void CasImage::erase(size_t index) {
  if (index >= blocks.size()) return;
  blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(index));
}
