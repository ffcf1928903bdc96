#include "tape_files.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "cas_walk.h"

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
    const uint8_t type = block.data[cas_name_file_type];
    file.needs_data = type == tape_type_basic || type == tape_type_machine_code;
  }
  if (file.header) {
    const uint8_t *d = block.data.data();
    file.type = d[cas_name_file_type];
    file.ascii_flag = d[cas_name_ascii_flag];
    file.gap_flag = d[cas_name_gap_flag];
    file.exec = static_cast<uint16_t>(d[cas_name_exec] << 8 | d[cas_name_exec + 1]);
    file.load = static_cast<uint16_t>(d[cas_name_load] << 8 | d[cas_name_load + 1]);
  }
  return file;
}

void add_block(TapeFile &file, const CasBlock &block, size_t index) {
  ++file.blocks;
  if (!cas_block_good(block)) file.bad_blocks.push_back(index);
}

} // namespace

std::vector<TapeFile> tape_files(const std::vector<CasBlock> &blocks) {
  constexpr size_t none = SIZE_MAX;
  std::vector<TapeFile> files;
  size_t open = none;  // the file still waiting for its end block
  size_t stray = none; // the run of stray data blocks the next data block would continue
  for (size_t i = 0; i < blocks.size(); ++i) {
    const CasBlock &b = blocks[i];
    if (b.type == cas_data_block) {
      size_t owner = open != none ? open : stray;
      if (owner == none) {
        owner = stray = files.size();
        files.emplace_back();
        files.back().entry = TapeEntry::stray_data;
        files.back().first_block = i;
      }
      TapeFile &f = files[owner];
      add_block(f, b, i);
      f.data_blocks.push_back(i);
      f.size += b.length;
      continue;
    }
    stray = none;
    if (b.type == cas_name_block) {
      open = files.size();
      files.push_back(named_file(b, i));
      add_block(files.back(), b, i);
    } else if (b.type == cas_end_block && open != none) {
      add_block(files[open], b, i);
      files[open].ended = true;
      open = none;
    } else {
      // A block that belongs to no file stands alone; a file open around it goes on.
      TapeFile alone;
      alone.entry = b.type == cas_end_block ? TapeEntry::stray_end : TapeEntry::stray_other;
      alone.first_block = i;
      alone.type = b.type;
      add_block(alone, b, i);
      files.push_back(alone);
    }
  }
  return files;
}

std::vector<uint8_t> tape_file_bytes(const TapeFile &file, const std::vector<CasBlock> &blocks) {
  std::vector<uint8_t> bytes;
  bytes.reserve(file.size);
  for (size_t i : file.data_blocks)
    bytes.insert(bytes.end(), blocks[i].data.begin(), blocks[i].data.begin() + blocks[i].length);
  return bytes;
}

std::vector<std::pair<size_t, size_t>> tape_file_bad_ranges(const TapeFile &file,
                                                            const std::vector<CasBlock> &blocks) {
  std::vector<std::pair<size_t, size_t>> ranges;
  size_t offset = 0;
  for (size_t i : file.data_blocks) {
    if (!cas_block_good(blocks[i])) ranges.emplace_back(offset, offset + blocks[i].length);
    offset += blocks[i].length;
  }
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
