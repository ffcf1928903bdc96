// Fuzz target: whatever bytes a tape holds, the file layer accounts for every block once, and
// BASIC listings and disk binaries of any bytes end without a fault and agree with themselves.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "basic_crunch.h"
#include "basic_text.h"
#include "cas_image.h"
#include "disk_binary.h"
#include "tape_files.h"

namespace {

void check(bool ok, const char *what) {
  if (ok) return;
  std::fprintf(stderr, "files_fuzz: %s\n", what);
  std::abort();
}

void check_files(const uint8_t *data, size_t size) {
  CasImage image;
  image.parse_bytes(data, size);
  const std::vector<TapeFile> files = tape_files(image.blocks);
  for (const TapeFile &f : files) {
    check(f.first_block <= f.last_block && f.last_block < image.blocks.size(), "range");
    size_t bytes = 0, held = 0;
    for (size_t i = f.first_block; i <= f.last_block; ++i) {
      if (!tape_file_holds(f, image.blocks[i], i)) continue;
      bytes += image.blocks[i].length;
      ++held;
    }
    check(held == f.data_blocks, "data blocks counted more or less than once");
    check(bytes == f.size && tape_file_bytes(f, image.blocks).size() == f.size, "size");
    check(tape_file_bytes(f, data, static_cast<uint32_t>(size), CasReading::strict) ==
              tape_file_bytes(f, image.blocks),
          "the bytes read from the file are not the blocks'");
    check(f.blocks >= f.data_blocks, "more data blocks than blocks");
    for (size_t i : f.bad_blocks)
      check(!cas_block_good(image.blocks[i]), "a good block called bad");
  }
  // A stray block may sit inside a file, so the entries' blocks are counted, not their ranges.
  size_t counted = 0;
  for (const TapeFile &f : files)
    counted += f.blocks;
  check(counted == image.blocks.size(), "blocks counted more or less than once");
}

void check_basic(const uint8_t *data, size_t size) {
  const std::vector<uint8_t> program(data, data + size);
  for (BasicMachine m : {BasicMachine::dragon, BasicMachine::coco}) {
    const BasicListing listing = basic_list(program, m);
    // Every line listed stood on at least its link and line number; the text holds the
    // program's own bytes, line ends among them, so its lines are not counted.
    check(listing.lines * 4 <= size, "more lines than bytes for them");
    check(listing.text.empty() == (listing.lines == 0), "text without lines");
    check(listing.text.empty() || listing.text.back() == '\n', "a line without its end");
    check(listing.bytes_after <= size, "bytes after the end");
  }
  // Read as a damaged file with its first half in a bad block, a program lists as far as
  // it can without a fault.
  const BasicListing damaged =
      basic_list_damaged(program, BasicMachine::coco, {{0, program.size() / 2}});
  check(damaged.lines * 4 <= size, "more damaged lines than bytes for them");
  basic_guess_machine(program);
  if (is_basic_program(program)) {
    const BasicListing listing = basic_list(program, BasicMachine::coco);
    check(listing.complete && listing.bytes_after == 0, "a whole program listed as cut short");
  }
}

// The bytes as BASIC text, crunched. Listed and crunched again a program may change, as on
// the machine ("EL?SE" lists as ELPRINTSE, a name when typed again), but once listed it stays:
// listed and crunched a second time it gives the same bytes (unless LIST made a line longer
// than a typed line may be). A whole program lists the same when read as a damaged one.
void check_crunch(const uint8_t *data, size_t size) {
  const std::string text(data, data + size);
  for (BasicMachine m : {BasicMachine::dragon, BasicMachine::coco}) {
    const BasicCrunch crunch = basic_crunch(text, m);
    if (!crunch.error.empty() || crunch.lines == 0) continue;
    check(is_basic_program(crunch.program), "a crunched program that is not whole");
    const BasicListing listing = basic_list(crunch.program, m);
    check(listing.lines == crunch.lines, "a crunched program lists other lines");
    check(basic_list_damaged(crunch.program, m, {}).text == listing.text,
          "a whole program listed as damaged differs");
    // Typed back, a listing may change a few times before it settles, as on the machine: a
    // '?' behind REM comes back as PRINT, a token after a letter comes back inside a name. It
    // must settle, and then stay.
    BasicCrunch typed = basic_crunch(listing.text, m);
    bool settled = false;
    for (int pass = 0; pass < 8 && typed.error.empty() && !settled; ++pass) {
      BasicCrunch again = basic_crunch(basic_list(typed.program, m).text, m);
      settled = again.error.empty() && again.program == typed.program;
      typed = std::move(again);
    }
    check(settled || !typed.error.empty(), "a listing typed back again and again never settles");
  }
}

void check_binary(const uint8_t *data, size_t size) {
  const std::vector<uint8_t> file(data, data + size);
  MemoryImage image;
  std::string problem;
  const BinaryFormat format = read_disk_binary(file, image, problem);
  if (format == BinaryFormat::none || !problem.empty()) return;
  if (image.load + image.bytes.size() > memory_size) return;
  MemoryImage again;
  check(read_disk_binary(disk_binary(image, format), again, problem) == format, "format lost");
  check(problem.empty() && again.bytes == image.bytes && again.load == image.load &&
            again.exec == image.exec,
        "a binary written and read back differs");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  check_files(data, size);
  check_basic(data, size);
  check_crunch(data, size);
  check_binary(data, size);
  return 0;
}
