#include "file_pass.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "cas_walk.h"
#include "read_file.h"

namespace {

// The longest block (sync, type, length, 255 data bytes, checksum) fits with room to spare.
constexpr size_t smallest_piece = 1024;
// Bytes needed after a stray byte to tell an emulator's trailer from damage.
constexpr size_t trailer_marker = 4;

// Appends the silence a piece starting at file offset base held; a silence that runs on from
// one piece into the next is one.
void add_silence(std::vector<SkippedStretch> &all, const std::vector<SkippedStretch> &piece,
                 uint64_t base) {
  for (SkippedStretch s : piece) {
    s.offset = static_cast<uint32_t>(s.offset + base);
    if (!all.empty() && all.back().offset + all.back().length == s.offset)
      all.back().length += s.length;
    else
      all.push_back(s);
  }
}

} // namespace

FilePass::FilePass(size_t capacity)
    : buffer_(new uint8_t[std::max(capacity, smallest_piece)]),
      capacity_(std::max(capacity, smallest_piece)) {}

bool FilePass::examine(const std::string &path, ImageReport &report, std::string &reason) {
  report = ImageReport{};
  ReadFile file(path);
  if (!file.ok() || file.size() > UINT32_MAX) {
    reason = file.ok() ? std::strerror(EFBIG) : file.reason();
    return false;
  }

  uint8_t *buf = buffer_.get();
  uint64_t base = 0;   // file offset of buf[0]
  size_t have = 0;     // bytes in buf
  uint32_t leader = 0; // leader bytes since the last block, across pieces
  std::vector<SkippedStretch> skipped;
  bool ok = true;
  for (;;) {
    const ssize_t got = file.read(buf + have, capacity_ - have);
    if (got < 0) {
      reason = std::strerror(errno);
      ok = false;
      break;
    }
    have += static_cast<size_t>(got);
    const bool at_eof = have < capacity_;

    // The walk sees this piece as if it were the file; where it stops for lack of bytes
    // and more are coming, the next piece starts at that point.
    bool any_block = false;
    ParseEnd end =
        cas_walk(buf, static_cast<uint32_t>(have), [&](const uint8_t *block, uint32_t, uint32_t) {
          report.add_block(block);
          any_block = true;
        });
    add_silence(skipped, end.skipped, base);
    const size_t stop = end.offset;
    const bool wants_more =
        !at_eof && (end.stop == ParseStop::truncated_block ||
                    (end.stop == ParseStop::unexpected_byte && have - stop < trailer_marker));
    if (end.stop == ParseStop::clean_end) {
      leader = (any_block ? 0 : leader) + end.trailing_leader;
      if (!at_eof) {
        base += have;
        have = 0;
        continue;
      }
      end.trailing_leader = leader;
    } else if (wants_more) {
      std::memmove(buf, buf + stop, have - stop);
      base += stop;
      have -= stop;
      continue;
    }
    end.skipped = std::move(skipped);
    const bool stopped = end.stop != ParseStop::clean_end;
    if (stopped) end.offset = static_cast<uint32_t>(base + end.offset);
    const uint64_t size = at_eof ? base + have : file.size();
    report.set_end(end, static_cast<uint32_t>(std::max<uint64_t>(size, end.offset)),
                   stopped ? buf + stop : nullptr, stopped ? have - stop : 0);
    break;
  }
  return ok;
}
