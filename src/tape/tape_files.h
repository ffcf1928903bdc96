// The files on a tape, found from its blocks: a name block, its data blocks, its end block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cas_image.h"

// The file type byte of a name block.
constexpr uint8_t tape_type_basic = 0x00;
constexpr uint8_t tape_type_data = 0x01;
constexpr uint8_t tape_type_machine_code = 0x02;

// The length of a name block as the ROM writes it: name, type, two flags, two addresses.
constexpr size_t tape_name_block_length = 15;

enum class TapeEntry : uint8_t {
  file,       // a name block and what follows it
  stray_data, // data blocks with no name block before them
  stray_end,  // an end block with no file open
  stray_other // a block of a type the tape format does not know
};

struct TapeFile {
  TapeEntry entry = TapeEntry::file;
  size_t first_block = 0; // index of its first block in the image
  size_t last_block = 0;  // index of its last block; blocks of no file may lie between
  size_t blocks = 0;      // all its blocks, name and end block included
  size_t data_blocks = 0; // the blocks that carry its bytes
  // The blocks whose checksums do not match; four bytes each, as a file of millions of bad
  // blocks has one for each.
  std::vector<uint32_t> bad_blocks;
  bool ended = false; // an end block closed it

  // From the name block. header is false when the name block is too short to hold the
  // fields after the name, which are then zero.
  std::string name; // printable, trailing spaces dropped
  bool header = false;
  uint8_t type = 0;
  uint8_t ascii_flag = 0; // 0x00 binary, 0xFF ASCII
  uint8_t gap_flag = 0;   // 0x00 continuous, 0xFF a motor stop around every block
  uint16_t exec = 0;
  uint16_t load = 0;
  size_t size = 0; // bytes in its data blocks
  // The name block says BASIC program or machine code: a file that cannot be empty.
  bool needs_data = false;

  bool good() const { return bad_blocks.empty(); }
  bool ascii() const { return ascii_flag != 0; }
  bool gaps() const { return gap_flag != 0; }
  // A program that reached its end block with no data block: one was lost on the way.
  bool empty_program() const { return needs_data && ended && data_blocks == 0; }
  // A named file with every block good, its end block there and data if it needs any.
  bool whole() const { return entry == TapeEntry::file && good() && ended && !empty_program(); }
};

// Groups blocks into files as they come in tape order, and hands each entry over, in tape
// order, once no later block can change it: a tape of millions of blocks or files needs no
// record of them. A block of unknown type inside a file is handed over after that file.
class TapeFileReader {
public:
  using OnEntry = std::function<void(const TapeFile &)>;
  explicit TapeFileReader(OnEntry on_entry) : on_entry_(std::move(on_entry)) {}
  // The next block of the tape.
  void add(const CasBlock &block);
  // The tape ends: hands over what is still open.
  void finish();

private:
  struct Held {
    uint32_t index;
    uint8_t type;
    bool good;
  };
  void close_file();
  void close_stray();

  OnEntry on_entry_;
  size_t next_ = 0; // index of the next block
  TapeFile file_;   // the file still waiting for its end block, when open_
  TapeFile stray_;  // the run of stray data blocks the next data block would continue
  bool open_ = false, in_stray_ = false;
  std::vector<Held> held_; // blocks of unknown type inside the open file, in a few bytes each
};

// The files and stray blocks of a tape in tape order.
std::vector<TapeFile> tape_files(const std::vector<CasBlock> &blocks);

// The same for the blocks of a file's bytes as reading reads them, handed over one by one;
// returns how reading ended.
ParseEnd for_each_tape_entry(const uint8_t *raw, uint32_t length, CasReading reading,
                             const TapeFileReader::OnEntry &on_entry);

// Whether the block at index is one of the file's data blocks.
bool tape_file_holds(const TapeFile &file, const CasBlock &block, size_t index);

// The bytes of a file: its data blocks joined, as the machine would load them.
std::vector<uint8_t> tape_file_bytes(const TapeFile &file, const std::vector<CasBlock> &blocks);

// The same, read from a file's bytes as reading reads them.
std::vector<uint8_t> tape_file_bytes(const TapeFile &file, const uint8_t *raw, uint32_t length,
                                     CasReading reading);

// Where the bytes of its bad blocks lie in tape_file_bytes: [begin, end) ranges in order, read
// from a file's bytes as reading reads them.
std::vector<std::pair<size_t, size_t>> tape_file_bad_ranges(const TapeFile &file, const uint8_t *raw,
                                                            uint32_t length, CasReading reading);

// "BASIC", "data", "machine code", or "type 0x07" for any other byte; "" without a header.
std::string tape_type_text(const TapeFile &file);
