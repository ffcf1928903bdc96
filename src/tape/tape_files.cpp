/*
 * Sorts a tape's blocks into files and strays, and reads a file's bytes back out of the image. The
 * reader is a small state machine: at most one file or one run of stray data is open at a time,
 * and an entry goes to the callback when a later block or the end of the tape closes it. The
 * extracting functions keep no blocks; they find a file's data again by block index, so they must
 * be given the same image, read the same way, as when the file was found.
 */
#include "tape_files.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "block_stream.h"

namespace {

// The name as a person can read it: control and high bytes shown as '.', so that it can be
// printed, matched on a command line and put into JSON.
std::string readable_name(const CasBlock &block) {
  std::string name;
  const size_t length = std::min<size_t>(block.length, 8);
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = block.data[i];
    name += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
  }
  // Trimming follows the replacement, so a trailing control byte, now '.', stays and protects the
  // spaces before it.
  while (!name.empty() && name.back() == ' ')
    name.pop_back();
  return name;
}

TapeFile named_file(const CasBlock &block, size_t index) {
  TapeFile file;
  file.first_block = index;
  file.name = readable_name(block);
  // Some tools write shorter name blocks; the fields they leave out are not guessed.
  file.header = block.length >= tape_name_block_length;
  // The same reading of the type as the image report's, which calls such a file suspect.
  if (block.length > cas_name_file_type) {
    // Read even from a block too short for a full header, so needs_data can be set while header is
    // false and type stays zero.
    const uint8_t type = block.data[cas_name_file_type];
    file.needs_data = type == tape_type_basic || type == tape_type_machine_code;
  }
  if (file.header) {
    const uint8_t *d = block.data.data();
    file.type = d[cas_name_file_type];
    file.ascii_flag = d[cas_name_ascii_flag];
    file.gap_flag = d[cas_name_gap_flag];
    // Addresses are stored high byte first: 0x12, 0x34 gives 0x1234.
    file.exec = static_cast<uint16_t>(d[cas_name_exec] << 8 | d[cas_name_exec + 1]);
    file.load = static_cast<uint16_t>(d[cas_name_load] << 8 | d[cas_name_load + 1]);
  }
  return file;
}

void add_block(TapeFile &file, const CasBlock &block, size_t index) {
  ++file.blocks;
  file.last_block = index;
  if (!cas_block_good(block)) file.bad_blocks.push_back(static_cast<uint32_t>(index));
}

} // namespace

void TapeFileReader::add(const CasBlock &b) {
  // Counts every block whatever its type, so the indexes held in entries match positions in the
  // image.
  const size_t i = next_++;
  if (b.type == cas_data_block) {
    if (!open_ && !in_stray_) {
      stray_ = TapeFile{};
      stray_.entry = TapeEntry::stray_data;
      stray_.first_block = i;
      in_stray_ = true;
    }
    TapeFile &f = open_ ? file_ : stray_;
    add_block(f, b, i);
    ++f.data_blocks;
    f.size += b.length;
    return;
  }
  // Anything but a data block ends a stray run. It must be handed over before the new block opens
  // or emits an entry, or tape order is lost.
  close_stray();
  if (b.type == cas_name_block) {
    // A file still open here never met its end block and is handed over with ended false.
    close_file();
    file_ = named_file(b, i);
    add_block(file_, b, i);
    open_ = true;
  } else if (b.type == cas_end_block && open_) {
    add_block(file_, b, i);
    file_.ended = true;
    close_file();
  } else if (open_ && b.type != cas_end_block) {
    // A block that belongs to no file stands alone; a file open around it goes on, and it
    // comes after that file.
    held_.push_back({static_cast<uint32_t>(i), b.type, cas_block_good(b)});
  } else {
    TapeFile alone;
    alone.entry = b.type == cas_end_block ? TapeEntry::stray_end : TapeEntry::stray_other;
    alone.first_block = i;
    alone.type = b.type;
    add_block(alone, b, i);
    on_entry_(alone);
  }
}

void TapeFileReader::close_stray() {
  if (!in_stray_) return;
  in_stray_ = false;
  on_entry_(stray_);
}

void TapeFileReader::close_file() {
  if (!open_) return;
  open_ = false;
  on_entry_(file_);
  // One entry is reused for all held blocks, so its bad block list has to be cleared each round.
  TapeFile alone;
  alone.entry = TapeEntry::stray_other;
  alone.blocks = 1;
  for (const Held &h : held_) {
    alone.first_block = alone.last_block = h.index;
    alone.type = h.type;
    alone.bad_blocks.clear();
    if (!h.good) alone.bad_blocks.push_back(h.index);
    on_entry_(alone);
  }
  held_.clear();
}

// Without this call a last file lacking its end block, or a trailing stray run, would never be
// reported. At most one of the two is open, so their order here does not matter.
void TapeFileReader::finish() {
  close_stray();
  close_file();
}

std::vector<TapeFile> tape_files(const std::vector<CasBlock> &blocks) {
  std::vector<TapeFile> files;
  TapeFileReader reader([&files](const TapeFile &f) { files.push_back(f); });
  for (const CasBlock &b : blocks)
    reader.add(b);
  reader.finish();
  return files;
}

ParseEnd for_each_tape_entry(const uint8_t *raw, uint32_t length, CasReading reading,
                             const TapeFileReader::OnEntry &on_entry) {
  TapeFileReader reader(on_entry);
  ParseEnd end =
      for_each_block(raw, length, reading, [&reader](const CasBlock &b, size_t) { reader.add(b); });
  reader.finish();
  return end;
}

bool tape_file_holds(const TapeFile &file, const CasBlock &block, size_t index) {
  // Between a file's first and last block every data block is its own.
  return block.type == cas_data_block && index >= file.first_block && index <= file.last_block;
}

std::vector<uint8_t> tape_file_bytes(const TapeFile &file, const std::vector<CasBlock> &blocks) {
  std::vector<uint8_t> bytes;
  bytes.reserve(file.size);
  // last_block is included. The type test inside skips the name block, the end block and any
  // foreign blocks lying between.
  for (size_t i = file.first_block; i <= file.last_block && i < blocks.size(); ++i)
    if (tape_file_holds(file, blocks[i], i))
      bytes.insert(bytes.end(), blocks[i].data.begin(), blocks[i].data.begin() + blocks[i].length);
  return bytes;
}

std::vector<uint8_t> tape_file_bytes(const TapeFile &file, const uint8_t *raw, uint32_t length,
                                     CasReading reading) {
  std::vector<uint8_t> bytes;
  bytes.reserve(file.size);
  // Walks the whole image, past the file's last block too; the index test does the selecting.
  for_each_block(raw, length, reading, [&](const CasBlock &b, size_t i) {
    if (tape_file_holds(file, b, i))
      bytes.insert(bytes.end(), b.data.begin(), b.data.begin() + b.length);
  });
  return bytes;
}

// Offsets advance over good and bad blocks alike. With three blocks of 255 bytes and the second
// bad, the result is the single range [255, 510). Neighbouring bad blocks give separate ranges
// that touch.
std::vector<std::pair<size_t, size_t>> tape_file_bad_ranges(const TapeFile &file, const uint8_t *raw,
                                                            uint32_t length, CasReading reading) {
  std::vector<std::pair<size_t, size_t>> ranges;
  size_t offset = 0;
  for_each_block(raw, length, reading, [&](const CasBlock &b, size_t i) {
    if (!tape_file_holds(file, b, i)) return;
    if (!cas_block_good(b)) ranges.emplace_back(offset, offset + b.length);
    offset += b.length;
  });
  return ranges;
}

std::string tape_type_text(const TapeFile &file) {
  if (!file.header) return "";
  switch (file.type) {
  case tape_type_basic:
    return "BASIC";
  case tape_type_data:
    return "data";
  case tape_type_machine_code:
    return "machine code";
  default:
    char text[16];
    std::snprintf(text, sizeof text, "type 0x%02X", file.type);
    return text;
  }
}
