// extract: one file off a tape, as its bytes, as a disk binary or as text.
#include <memory>

#include "basic_text.h"
#include "command_table.h"
#include "commands.h"
#include "disk_binary.h"
#include "file_io.h"
#include "host_file.h"
#include "tape_build.h"
#include "tape_commands.h"
#include "tape_files.h"

namespace {

struct ExtractArgs {
  std::string image, which, out, as = "raw", machine;
  bool force = false, resync = false;
};

std::string file_title(const TapeFile &f, size_t number) {
  return "file " + std::to_string(number) + " \"" + f.name + "\"";
}

bool all_digits(const std::string &text) {
  return !text.empty() && text.size() < 10 &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

// The file asked for and its number: by number first, then by name; null when none is.
const TapeFile *find_file(const std::vector<const TapeFile *> &files, const std::string &which,
                          size_t &number) {
  if (which.empty()) {
    number = 1;
    return files.empty() ? nullptr : files[0];
  }
  if (all_digits(which)) {
    const size_t n = std::stoul(which);
    if (n >= 1 && n <= files.size()) {
      number = n;
      return files[n - 1];
    }
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i]->name == which) {
      number = i + 1;
      return files[i];
    }
  }
  return nullptr;
}

std::string file_choices(const std::vector<const TapeFile *> &files) {
  std::string text;
  for (size_t i = 0; i < files.size(); ++i)
    text += (i == 0 ? "" : ", ") + std::to_string(i + 1) + " \"" + files[i]->name + "\"";
  return text;
}

// A file's bytes in the form asked for, and what to say about them; or why not.
struct Converted {
  std::vector<uint8_t> bytes;
  std::string what;
  bool cut_short = false; // a program without its end mark
  size_t bytes_after = 0; // bytes after a program's end mark, which no listing shows
  std::string refusal;    // after the file's title
  int refusal_code = exit_good;
};

Converted refused(const std::string &why, int code) {
  Converted c;
  c.refusal = why;
  c.refusal_code = code;
  return c;
}

std::string type_of(const TapeFile &file) {
  return file.header ? tape_type_text(file) : "of unknown type";
}

Converted as_binary(const TapeFile &file, const std::vector<uint8_t> &bytes,
                    const std::string &machine) {
  if (!file.header || file.type != tape_type_machine_code)
    return refused("is " + type_of(file) +
                       ", not machine code; --as bin is for machine code (--as raw takes any "
                       "file as it is)",
                   exit_trouble);
  if (file.load + bytes.size() > memory_size)
    return refused("runs past the end of memory; --as raw takes it as it is", exit_problem);
  const BinaryFormat format =
      machine == "coco" ? BinaryFormat::coco_segments : BinaryFormat::dragondos;
  Converted c;
  c.bytes = disk_binary({bytes, file.load, file.exec}, format);
  c.what = std::to_string(bytes.size()) + " bytes as a " + binary_format_name(format);
  if (machine.empty()) c.what += " (--machine coco for the CoCo's segment format)";
  return c;
}

// bad: where the bytes of bad blocks lie, for a damaged file; null for a whole one.
Converted as_text(const TapeFile &file, const std::vector<uint8_t> &bytes,
                  const std::string &machine_asked,
                  const std::vector<std::pair<size_t, size_t>> *bad) {
  Converted c;
  if (file.header && file.ascii()) {
    const std::string text = ascii_file_text(bytes);
    c.bytes.assign(text.begin(), text.end());
    c.what = "an ASCII file as text";
    return c;
  }
  if (!file.header || file.type != tape_type_basic)
    return refused("is " + type_of(file) +
                       ", not a BASIC program or an ASCII file; --as text is for those (--as "
                       "raw takes any file)",
                   exit_trouble);
  const bool given = !machine_asked.empty();
  const BasicMachine machine =
      given ? (machine_asked == "coco" ? BasicMachine::coco : BasicMachine::dragon)
            : basic_guess_machine(bytes);
  const BasicListing listing =
      bad ? basic_list_damaged(bytes, machine, *bad) : basic_list(bytes, machine);
  c.bytes.assign(listing.text.begin(), listing.text.end());
  c.cut_short = !listing.complete;
  c.bytes_after = listing.bytes_after;
  c.what = std::to_string(listing.lines) + (listing.lines == 1 ? " line" : " lines") +
           " listed with the " + basic_machine_name(machine) + "'s tokens";
  if (listing.damaged_lines != 0 || listing.lost_places != 0)
    c.what += ", " + std::to_string(listing.damaged_lines) + " marked damaged, lines lost in " +
              std::to_string(listing.lost_places) +
              (listing.lost_places == 1 ? " place" : " places") + " (lines starting \"***\")";
  if (!given)
    c.what += std::string(" (guessed from the program; --machine ") +
              (machine == BasicMachine::coco ? "dragon for the Dragon's" : "coco for the CoCo's") +
              ")";
  return c;
}

int run_extract(const ExtractArgs &a) {
  if (!output_allowed({a.image}, a.out, a.force, "is the image being read; it is never written"))
    return exit_trouble;
  CasImage image;
  std::string reason;
  if (!load_image(a.image, image, reason, reading_for(a.resync))) {
    report_file_error(a.image, reason);
    return exit_trouble;
  }
  const std::vector<TapeFile> entries = tape_files(image.blocks);
  std::vector<const TapeFile *> files;
  for (const TapeFile &f : entries)
    if (f.entry == TapeEntry::file) files.push_back(&f);
  if (files.empty()) {
    put_line("no files on " + shown_name(a.image) + "; nothing written");
    return exit_problem;
  }
  size_t number = 0;
  const TapeFile *file = find_file(files, a.which, number);
  if (file == nullptr) {
    report_file_error(a.image,
                      "no file " + a.which + " on this tape; it holds " + file_choices(files));
    return exit_trouble;
  }
  const std::string title = file_title(*file, number);
  const std::string damage = damage_text(*file);
  if (!damage.empty() && !a.force) {
    report_file_error(a.image, title + " is damaged: " + damage +
                                   "; nothing written (use --force to extract it as read)");
    return exit_problem;
  }

  const std::vector<uint8_t> bytes = tape_file_bytes(*file, image.blocks);
  Converted c;
  if (a.as == "raw") {
    c.bytes = bytes;
    c.what = std::to_string(bytes.size()) + " bytes as they are on tape";
  } else {
    const auto bad = tape_file_bad_ranges(*file, image.blocks);
    c = a.as == "bin" ? as_binary(*file, bytes, a.machine)
                      : as_text(*file, bytes, a.machine, damage.empty() ? nullptr : &bad);
  }
  if (!c.refusal.empty()) {
    report_file_error(a.image, title + " " + c.refusal);
    return c.refusal_code;
  }

  const auto write = [&c](int fd, std::string &why) { return write_host_file(fd, c.bytes, why); };
  if (!write_output(a.out, a.force, write, reason)) {
    report_file_error(a.out, reason);
    return exit_trouble;
  }
  put_line("wrote " + shown_name(a.out) + ": " + title + ", " + c.what);
  if (!damage.empty()) put_line("damaged, extracted as read: " + damage);
  if (c.cut_short) put_line("the program ends without its end mark: the listing stops there");
  if (c.bytes_after != 0)
    put_line(std::to_string(c.bytes_after) +
             (c.bytes_after == 1 ? " byte after the program's end mark is"
                                 : " bytes after the program's end mark are") +
             " not in the listing (--as raw keeps them)");
  return damage.empty() && !c.cut_short && c.bytes_after == 0 ? exit_good : exit_problem;
}

} // namespace

CommandRun extract_options(CLI::App &command) {
  const auto args = std::make_shared<ExtractArgs>();
  command.add_option("IMAGE", args->image, "The image")->required();
  command.add_option("FILE", args->which,
                     "The file's number (from 1, in tape order) or name; the first by default");
  command.add_option("-o,--output", args->out, "Where to write it")->required();
  command
      .add_option("--as", args->as,
                  "raw: the file's bytes; bin: machine code as a disk binary; text: a BASIC "
                  "program listed or an ASCII file")
      ->check(CLI::IsMember({"raw", "bin", "text"}))
      ->capture_default_str();
  command
      .add_option("--machine", args->machine,
                  "dragon or coco: whose BASIC tokens (guessed by default) or disk binary "
                  "format (DragonDOS by default)")
      ->check(CLI::IsMember({"dragon", "coco"}));
  command.add_flag("--force", args->force, "Replace OUT if it exists; extract a damaged file");
  command.add_flag("--resync", args->resync, resync_help);
  return [args] { return run_extract(*args); };
}
