/*
 * Turns a file recipe into tape blocks, appended after whatever the list already holds: a name
 * block, the bytes cut into data blocks, and an end block. Position and gap flag decide only the
 * leader lengths. Two helpers convert text between host line ends and the tape's 0x0D; neither
 * sets the ASCII flag, which the recipe carries.
 */
#include "tape_build.h"

#include <algorithm>
#include <cstring>

#include "cas_walk.h"
#include "tape_files.h"

namespace {

constexpr uint8_t line_end = 0x0D;

// length must fit one byte. The checksum is taken once the data is copied and stored as both read
// and computed value, so the two agree. With length 0, data may be null.
CasBlock make_block(uint8_t type, const uint8_t *data, size_t length, uint32_t leader) {
  CasBlock b;
  b.type = type;
  b.length = static_cast<uint8_t>(length);
  if (length != 0) std::memcpy(b.data.data(), data, length);
  b.stored_checksum = b.computed_checksum = cas_checksum(b.type, b.length, b.data.data());
  b.leader_count = leader;
  cas_set_name(b);
  return b;
}

} // namespace

void append_tape_file(std::vector<CasBlock> &blocks, const TapeFileSpec &recipe) {
  // Every block starts with one 0x55 and ends with one; a motor start adds a full leader.
  const uint32_t after_block = 1, block_start = 1;
  // 1 + 128 + 1 = 130, against 2 back to back.
  const uint32_t after_motor_start = after_block + rom_leader + block_start;
  const uint32_t back_to_back = after_block + block_start;
  // The tape's first block has no block before it.
  const uint32_t name_leader = blocks.empty() ? rom_leader + block_start : after_motor_start;

  uint8_t name[tape_name_block_length];
  std::memset(name, ' ', 8);
  std::memcpy(name, recipe.name.data(), std::min<size_t>(recipe.name.size(), 8));
  name[cas_name_file_type] = recipe.type;
  name[cas_name_ascii_flag] = recipe.ascii_flag;
  name[cas_name_gap_flag] = recipe.gap_flag;
  name[cas_name_exec] = static_cast<uint8_t>(recipe.exec >> 8);
  name[cas_name_exec + 1] = static_cast<uint8_t>(recipe.exec);
  name[cas_name_load] = static_cast<uint8_t>(recipe.load >> 8);
  name[cas_name_load + 1] = static_cast<uint8_t>(recipe.load);
  blocks.push_back(make_block(cas_name_block, name, sizeof name, name_leader));

  // The motor stops after the name block, and with gaps after every block.
  const uint32_t between = recipe.gap_flag != 0 ? after_motor_start : back_to_back;
  uint32_t leader = after_motor_start;
  // 600 bytes give blocks of 255, 255 and 90; 510 give two and no empty third. An empty file skips
  // the loop, so its end block gets the full leader.
  for (size_t done = 0; done < recipe.bytes.size(); done += 255) {
    const size_t length = std::min<size_t>(recipe.bytes.size() - done, 255);
    blocks.push_back(make_block(cas_data_block, recipe.bytes.data() + done, length, leader));
    leader = between;
  }
  blocks.push_back(make_block(cas_end_block, nullptr, 0, leader));
}

std::vector<uint8_t> ascii_file_bytes(const std::string &text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      bytes.push_back(line_end);
      // CR LF is one line end; LF CR would give two.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      bytes.push_back(static_cast<uint8_t>(c));
    }
  }
  // Empty text stays empty instead of becoming a blank line.
  if (!bytes.empty() && bytes.back() != line_end) bytes.push_back(line_end);
  return bytes;
}

std::string ascii_file_text(const std::vector<uint8_t> &bytes) {
  std::string text;
  for (uint8_t c : bytes)
    text += c == line_end ? '\n' : static_cast<char>(c);
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}
