// files: the files on each tape, one line each, and the blocks that belong to none.
#include <cstdio>
#include <memory>

#include "command_table.h"
#include "commands.h"
#include "file_io.h"
#include "list_json.h"
#include "tape_commands.h"
#include "tape_files.h"

namespace {

std::string block_number(size_t index) {
  char text[16];
  std::snprintf(text, sizeof text, "%03zu", index);
  return text;
}

std::string hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

const char *const files_header = "Num Name     Type         ASCII Gaps Load Exec  Size Blocks";

// Hands what is wrong with a file or stray blocks to put piece by piece: "bad blocks 003, 007",
// "; no end block". Nothing when nothing is.
template <typename Put> void damage_pieces(const TapeFile &file, Put put) {
  const std::vector<uint32_t> &bad = file.bad_blocks;
  if (!bad.empty()) put(bad.size() == 1 ? "bad block " : "bad blocks ");
  for (size_t i = 0; i < bad.size(); ++i)
    put((i == 0 ? "" : ", ") + block_number(bad[i]));
  const bool unended = file.entry == TapeEntry::file && !file.ended;
  if (unended) put(bad.empty() ? "no end block" : "; no end block");
  if (file.empty_program()) put(bad.empty() && !unended ? "no data block" : "; no data block");
}

bool damaged(const TapeFile &f) {
  return !f.good() || (f.entry == TapeEntry::file && !f.ended) || f.empty_program();
}

// Prints what damage_text says as it is made: a file of millions of bad blocks gives a long
// line, but no copy of it in memory.
void put_damage(const TapeFile &file) {
  std::string piece;
  damage_pieces(file, [&piece](const std::string &p) {
    piece += p;
    if (piece.size() < (64u << 10)) return;
    put_text(piece);
    piece.clear();
  });
  put_text(piece);
}

// A file's line up to what is wrong with it.
std::string file_line_start(const TapeFile &f, size_t number) {
  char text[128];
  const std::string type = f.header ? tape_type_text(f) : "?";
  const char *ascii = !f.header ? "?" : f.ascii() ? "yes" : "no";
  const char *gaps = !f.header ? "?" : f.gaps() ? "yes" : "no";
  const std::string load = f.header ? hex4(f.load) : "?", exec = f.header ? hex4(f.exec) : "?";
  std::snprintf(text, sizeof text, "%3zu %-8s %-12s %-5s %-4s %-4s %-4s %5zu %6zu ", number,
                f.name.c_str(), type.c_str(), ascii, gaps, load.c_str(), exec.c_str(), f.size,
                f.blocks);
  return text;
}

void put_file_line(const TapeFile &f, size_t number) {
  put_text(file_line_start(f, number));
  if (damaged(f))
    put_damage(f);
  else
    put_text("good");
  put_line("");
}

// Stray blocks' line up to what is wrong with them.
std::string stray_line_start(const TapeFile &f) {
  const std::string first = block_number(f.first_block);
  switch (f.entry) {
  case TapeEntry::stray_data:
    return "  - data block" + std::string(f.blocks == 1 ? " " : "s ") + first +
           (f.blocks == 1 ? "" : " to " + block_number(f.first_block + f.blocks - 1)) +
           " with no name block, " + std::to_string(f.size) + " bytes";
  case TapeEntry::stray_end:
    return "  - end block " + first + " with no file";
  default:
    return "  - block " + first + " of unknown type " + "0x" + hex4(f.type).substr(2);
  }
}

void put_stray_line(const TapeFile &f) {
  put_text(stray_line_start(f));
  if (damaged(f)) {
    put_text(", ");
    put_damage(f);
  }
  put_line("");
}

// stopped: what stopped_text says of the reading, empty when it read the whole image.
std::string summary_line(size_t files, size_t damaged, size_t stray_blocks,
                         const std::string &stopped) {
  std::string text = std::to_string(files) + (files == 1 ? " file" : " files");
  if (files == 0) text = "no files";
  if (damaged == 0 && stray_blocks == 0 && stopped.empty())
    return files == 0 ? text : text + ", all good";
  if (damaged != 0) text += ", " + std::to_string(damaged) + " damaged";
  if (stray_blocks != 0)
    text += ", " + std::to_string(stray_blocks) +
            (stray_blocks == 1 ? " block in no file" : " blocks in no file");
  if (!stopped.empty()) text += "; " + stopped;
  return text;
}

nlohmann::ordered_json file_json(const TapeFile &f, size_t number) {
  nlohmann::ordered_json j;
  j["number"] = number;
  j["name"] = f.name;
  j["type"] = f.header ? nlohmann::ordered_json(tape_type_text(f)) : nullptr;
  j["ascii"] = f.header ? nlohmann::ordered_json(f.ascii()) : nullptr;
  j["gap"] = f.header ? nlohmann::ordered_json(f.gaps()) : nullptr;
  j["load"] = f.header ? nlohmann::ordered_json(f.load) : nullptr;
  j["exec"] = f.header ? nlohmann::ordered_json(f.exec) : nullptr;
  j["size"] = f.size;
  j["blocks"] = f.blocks;
  j["good"] = f.good();
  j["ended"] = f.ended;
  j["first_block"] = f.first_block;
  return j; // bad_blocks follow, written by write_entry
}

nlohmann::ordered_json stray_json(const TapeFile &f) {
  nlohmann::ordered_json j;
  j["kind"] = f.entry == TapeEntry::stray_data  ? "data"
              : f.entry == TapeEntry::stray_end ? "end"
                                                : "unknown";
  j["first_block"] = f.first_block;
  j["blocks"] = f.blocks;
  j["size"] = f.size;
  j["good"] = f.good();
  return j; // bad_blocks follow, written by write_entry
}

// One entry of the files or stray list: its fields, then its bad blocks as they are written.
void write_entry(JsonArrayWriter &out, const nlohmann::ordered_json &fields, const TapeFile &f) {
  out.list_item(3);
  out.open_object(fields, 3);
  out.text(",\n        \"bad_blocks\": ");
  out.number_list(f.bad_blocks, 4);
  out.text("\n      }");
  out.flush_if_full();
}

// Tallies of one image's entries for its summary.
struct Tally {
  size_t files = 0, damaged = 0, stray_blocks = 0;
  std::string stopped; // stopped_text of the reading
  bool good() const { return files != 0 && damaged == 0 && stray_blocks == 0 && stopped.empty(); }
  void add(const TapeFile &f) {
    if (f.entry == TapeEntry::file) {
      ++files;
      damaged += !f.whole();
    } else {
      stray_blocks += f.blocks;
    }
  }
};

// Printed as the blocks are walked: no record of the files is kept.
Tally print_files(const std::string &path, const CasImage &image, CasReading reading) {
  put_line(shown_name(path));
  put_line(files_header);
  Tally t;
  const ParseEnd end =
      for_each_tape_entry(image.raw.get(), image.raw_length, reading, [&t](const TapeFile &f) {
        t.add(f);
        if (f.entry == TapeEntry::file)
          put_file_line(f, t.files);
        else
          put_stray_line(f);
      });
  t.stopped = stopped_text(reading_end(image, end));
  put_line(summary_line(t.files, t.damaged, t.stray_blocks, t.stopped));
  return t;
}

// The files first, then the stray blocks: two walks, so that neither list is held.
Tally write_files_json(JsonArrayWriter &out, const std::string &path, const CasImage &image,
                       CasReading reading) {
  out.start_element();
  out.text("{\n    \"file\": ");
  out.value(path, 2);
  out.text(",\n    \"files\": [");
  out.open_list();
  Tally t;
  const ParseEnd end =
      for_each_tape_entry(image.raw.get(), image.raw_length, reading, [&](const TapeFile &f) {
        t.add(f);
        if (f.entry != TapeEntry::file) return;
        write_entry(out, file_json(f, t.files), f);
      });
  out.close_list(3);
  const ImageReport stop = reading_end(image, end);
  t.stopped = stopped_text(stop);
  out.text(",\n    \"stray\": [");
  out.open_list();
  if (t.stray_blocks != 0)
    for_each_tape_entry(image.raw.get(), image.raw_length, reading, [&](const TapeFile &f) {
      if (f.entry == TapeEntry::file) return;
      write_entry(out, stray_json(f), f);
    });
  out.close_list(3);
  // Where reading stopped short of the end, so that a script does not take a part for the
  // whole.
  nlohmann::ordered_json read = end_json(stop);
  read["read_in_part"] = read_in_part(stop);
  if (stop.end.stop != ParseStop::clean_end) read["resync_more_blocks"] = stop.resync_more;
  out.text(",\n    \"end\": ");
  out.value(read, 2);
  out.text("\n  }");
  out.flush_if_full();
  return t;
}

int run_files(const std::vector<std::string> &images, bool json, CasReading reading) {
  int code = exit_good;
  JsonArrayWriter writer(put_text);
  for (size_t n = 0; n < images.size(); ++n) {
    const std::string &path = images[n];
    CasImage image;
    std::string reason;
    if (!read_image_bytes(path, image, reason)) {
      report_file_error(path, reason);
      if (json) writer.add(unreadable_json(path, reason));
      code = std::max<int>(code, exit_trouble);
      continue;
    }
    if (!json && n != 0) put_line("");
    const Tally t =
        json ? write_files_json(writer, path, image, reading) : print_files(path, image, reading);
    if (!t.good()) code = std::max<int>(code, exit_problem);
  }
  if (json) {
    writer.finish();
    put_line("");
  }
  return code;
}

} // namespace

std::string damage_text(const TapeFile &file) {
  std::string text;
  damage_pieces(file, [&text](const std::string &p) { text += p; });
  return text;
}

ImageReport reading_end(const CasImage &image, const ParseEnd &end) {
  ImageReport r;
  const bool stopped = end.stop != ParseStop::clean_end;
  r.set_end(end, image.raw_length, stopped ? image.raw.get() + end.offset : nullptr,
            stopped ? image.raw_length - end.offset : 0);
  if (stopped) r.resync_more = image.resync_more_blocks();
  return r;
}

std::string stopped_text(const ImageReport &end) {
  return read_in_part(end) ? "reading stopped: " + end_text(end) + resync_hint(end) : "";
}

CommandRun files_options(CLI::App &command) {
  struct Args {
    std::vector<std::string> images;
    bool json = false, resync = false;
  };
  const auto args = std::make_shared<Args>();
  command.add_option("IMAGE", args->images, "Images to look into")->required();
  command.add_flag("--json", args->json, "The same as JSON, one array for all images");
  command.add_flag("--resync", args->resync, resync_help);
  return [args] { return run_files(args->images, args->json, reading_for(args->resync)); };
}
