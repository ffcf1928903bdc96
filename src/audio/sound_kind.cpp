#include "sound_kind.h"

#include <cstring>

#include "read_file.h"

namespace {

bool starts(const uint8_t *head, size_t length, size_t at, const char *magic) {
  const size_t n = std::strlen(magic);
  return length >= at + n && std::memcmp(head + at, magic, n) == 0;
}

} // namespace

bool sound_magic(const uint8_t *head, size_t length) {
  const auto at = [&](size_t offset, const char *magic) {
    return starts(head, length, offset, magic);
  };
  // RIFF and its relatives name their form at byte 8.
  if ((at(0, "RIFF") || at(0, "RIFX") || at(0, "RF64") || at(0, "BW64")) && at(8, "WAVE"))
    return true;
  if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC") || at(8, "8SVX") || at(8, "16SV")))
    return true;
  // Wave64 starts with the GUID of its "riff" chunk.
  static const uint8_t w64[16] = {'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
                                  0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
  if (length >= sizeof w64 && std::memcmp(head, w64, sizeof w64) == 0) return true;
  for (const char *magic :
       {"fLaC", "OggS", "caff", ".snd", "Creative Voice File", "NIST_1A", "ID3"})
    if (at(0, magic)) return true;
  return false;
}

bool is_sound_file(const std::string &path) {
  // A FIFO must not hang the window; only regular files are looked into.
  ReadFile file(path);
  uint8_t head[sound_magic_bytes];
  const ssize_t got = file.ok() ? file.read(head, sizeof head) : -1;
  return got > 0 && sound_magic(head, static_cast<size_t>(got));
}
