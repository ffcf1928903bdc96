// Files of the host that are neither images nor sound: programs to put on tape and the
// files taken off it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// More than any tape file a machine with 64 KiB could load; bigger files are refused rather
// than read into memory.
constexpr size_t host_file_limit = size_t{16} << 20;

// Reads a regular file of at most host_file_limit bytes whole; false with the reason.
bool read_host_file(const std::string &path, std::vector<uint8_t> &bytes, std::string &reason);

// Writes bytes into fd, which the caller opened and closes; false with the system's reason.
bool write_host_file(int fd, const std::vector<uint8_t> &bytes, std::string &reason);

// "0x3000", "&H3000" or "3000" (decimal) as an address from 0 to 0xFFFF; false otherwise.
bool parse_address(const std::string &text, uint16_t &address);

// The name a host file gets on tape: its base name without the extension, upper case,
// printable ASCII only, at most 8 characters.
std::string tape_name_for(const std::string &path);
