// A loaded cassette image: its blocks, the bytes last read, and where they came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cas_block.h"
#include "safe_file.h"

// How a file is read. strict stops at the first byte that belongs to no block (0x00 silence
// aside); resync searches on from there for the next block and reads on, realigning a stream
// that slipped by a few bits.
enum class CasReading : uint8_t { strict, resync };

// Why parsing stopped; the window ignores it, command-line reports use it.
enum class ParseStop : uint8_t {
  clean_end,       // end of file where a leader or sync byte belongs
  unexpected_byte, // a byte that is neither leader nor sync
  truncated_block, // a block whose header, data or checksum runs past the end of the file
};

// What a stretch of the file that was not read as blocks (or was read realigned) looks like.
enum class StretchKind : uint8_t {
  silence,        // 0x00 bytes where a leader, a sync or the end of the file may stand
  cue_trailer,    // an emulator's "[CUE ... CUE]" trailer
  junk,           // bytes that belong to no block
  damaged_leader, // leader bytes a bit or two off 0x55 right before a sync, read as leader
  shifted,        // blocks whose bits start part way into a byte, read realigned
};

struct SkippedStretch {
  uint32_t offset = 0; // first byte of the stretch in the file
  uint32_t length = 0; // bytes
  StretchKind kind = StretchKind::junk;
  uint8_t shift = 0;   // shifted: how many bits (1 to 7) into a byte the blocks start
  uint32_t blocks = 0; // shifted: blocks read out of the stretch
};

struct ParseEnd {
  // The resync reading always reads to the end of the file: its stop is clean_end and what it
  // could not read is in skipped.
  ParseStop stop = ParseStop::clean_end;
  uint32_t offset = 0;          // where the stop happened (the sync byte for a truncated block)
  uint8_t byte = 0;             // the unexpected byte
  uint32_t trailing_leader = 0; // 0x55 bytes after the last block that were dropped
  std::vector<SkippedStretch> skipped; // in file order; the strict reading records silence only
};

// How many more blocks the resync reading finds in raw than the strict reading does: the
// blocks past the strict reading's stop. One walk over the bytes with no allocation per block.
size_t cas_resync_more_blocks(const uint8_t *raw, uint32_t raw_length);

struct CasImage {
  std::vector<CasBlock> blocks;   // in file order
  std::unique_ptr<uint8_t[]> raw; // bytes of the file last read
  uint32_t raw_length = 0;        // size of that file
  std::string path;               // path of the last successful load
  ParseEnd parse_end;             // how the last parse ended
  std::string load_error;         // why the last load failed, in the system's words; empty after
                                  // a load that succeeded

  // Reads the whole file and parses it; false when it could not be read whole, with the
  // reason in load_error.
  bool load(const std::string &file_path, CasReading reading = CasReading::strict);
  // Reads the whole file into raw and leaves blocks empty, for a pass that walks the bytes
  // itself; path is left as it was. False when it could not be read whole.
  bool read(const std::string &file_path);
  // Fills blocks from raw.
  void parse(CasReading reading = CasReading::strict);
  // Takes bytes that came from elsewhere than a file (a decoded tape) as raw and parses them;
  // path is left as it was.
  void parse_bytes(const uint8_t *bytes, size_t length, CasReading reading = CasReading::strict);
  // cas_resync_more_blocks over the bytes last read.
  size_t resync_more_blocks() const;
  // Writes the image as a .cas stream; false with errno set when the file could not be
  // written whole. Every block is written byte-aligned after its leader; silence and skipped
  // stretches are not written. An existing file at that path is replaced in one step, or left
  // as it was; a write-protected one is refused, as writing into it would be.
  bool save(const std::string &file_path) const;
  // The same, with what may be replaced, and the reason when it fails.
  bool save(const std::string &file_path, ExistingFile existing, std::string &reason) const;
  // Writes the .cas stream into fd; false with the system's reason.
  bool write_to(int fd, std::string &reason) const;
  // Inserts a copy of block in front of the block at index.
  void insert_before(size_t index, const CasBlock &block);
  // Removes the block at index.
  void erase(size_t index);
};

// Writes count blocks into fd as write_to does, each read into one CasBlock by get(index,
// block): for a result that is not held as a list of blocks. False with the system's reason.
bool cas_write_blocks(int fd, size_t count, const std::function<void(size_t, CasBlock &)> &get,
                      std::string &reason);

// Writes the blocks that reading finds in raw into fd as write_to writes them once parsed,
// block by block as the walk finds them: a file of tiny blocks is written without a record of
// each. False with the system's reason.
bool cas_write_walk(int fd, const uint8_t *raw, uint32_t length, CasReading reading,
                    std::string &reason);
