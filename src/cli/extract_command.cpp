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

// Takes one file off a tape image and writes it raw, as a disk binary or as text. extract_options
// binds the command line to an ExtractArgs and hands back a closure that calls run_extract. That
// checks the output, walks the tape with a FilePick watching, gathers the chosen file's bytes,
// converts them and writes the result. as_binary and as_text print nothing themselves: they return
// a Converted, whose refusal ends the run before anything is written. The image's bytes are
// released partway, so whatever reads them has to come before that.
struct ExtractArgs {
  std::string image, which, out, as = "raw", machine;
  bool force = false, resync = false;
};

std::string file_title(const TapeFile &f, size_t number) {
  return "file " + std::to_string(number) + " \"" + f.name + "\"";
}

// At most nine digits, so std::stoul cannot overflow even where unsigned long has 32 bits. A
// longer run of digits is looked up as a name alone, and so is an empty text refused here.
bool all_digits(const std::string &text) {
  return !text.empty() && text.size() < 10 &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

// The name as the machine takes it when it is typed: in upper case.
std::string typed_name(std::string name) {
  for (char &c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

// The file asked for, picked as the tape's files go by so that none but it is held: by number
// first, then by its name as it stands, then as the machine would read it typed.
class FilePick {
public:
  // No name given means file 1. "3" asks for the third file, while "JAWS" and "0" leave wanted_ at
  // 0, which no file matches because counting starts at 1.
  explicit FilePick(const std::string &which)
      : which_(which), typed_(typed_name(which)), wanted_(which.empty()       ? 1
                                                          : all_digits(which) ? std::stoul(which)
                                                                              : 0) {}

  void see(const TapeFile &f) {
    if (f.entry != TapeEntry::file) return;
    // Counted before the keep calls, which store count_ as the file's number. Entries that are not
    // files take no number.
    ++count_;
    if (count_ <= shown_names) names_.push_back(f.name);
    if (count_ == wanted_) keep(by_number_, f);
    if (f.name == which_) keep(by_name_, f);
    if (f.name == typed_) keep(by_typed_name_, f);
  }
  size_t count() const { return count_; }
  // The file and its number; false when none is the one asked for.
  bool found(TapeFile &file, size_t &number) const {
    // The order of this array is the order of preference. With "2" asked for, the second file wins
    // over a first file named "2"; on a tape with just that one file, the name matches and file 1
    // is returned.
    for (const Found *f : {&by_number_, &by_name_, &by_typed_name_}) {
      if (f->number == 0) continue;
      file = f->file;
      number = f->number;
      return true;
    }
    return false;
  }
  // "1 \"JAWS\", 2 \"SNAKEY\"": the first few files and how many more there are.
  std::string choices() const {
    std::string text;
    for (size_t i = 0; i < names_.size(); ++i)
      text += (i == 0 ? "" : ", ") + std::to_string(i + 1) + " \"" + names_[i] + "\"";
    // count_ goes on past the names kept: with 11 files, eight are named and " and 3 more"
    // follows.
    if (count_ > names_.size()) text += " and " + std::to_string(count_ - names_.size()) + " more";
    return text;
  }

private:
  static constexpr size_t shown_names = 8;
  struct Found {
    TapeFile file;
    size_t number = 0; // 0: none yet
  };
  // The first match stays, so of two files with the same name the earlier one on tape is taken;
  // the later one can be had by its number.
  void keep(Found &slot, const TapeFile &f) {
    if (slot.number != 0) return;
    slot.file = f;
    slot.number = count_;
  }

  std::string which_, typed_;
  size_t wanted_; // the number asked for, 0 for none
  size_t count_ = 0;
  std::vector<std::string> names_;
  Found by_number_, by_name_, by_typed_name_;
};

// A file's bytes in the form asked for, and what to say about them; or why not.
struct Converted {
  std::vector<uint8_t> bytes;
  std::string what;
  bool cut_short = false; // a program without its end mark
  size_t bytes_after = 0; // bytes after a program's end mark, which no listing shows
  std::string refusal;    // after the file's title
  // Means something only when refusal is not empty.
  int refusal_code = exit_good;
};

// why carries on a sentence that run_extract starts with the file's title, so it has to begin with
// a verb: "is ...", "runs past ...".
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
  // Asking for the wrong form counts as trouble with the request; the memory check below finds a
  // problem in the data, hence the different exit code.
  if (!file.header || file.type != tape_type_machine_code)
    return refused("is " + type_of(file) +
                       ", not machine code; --as bin is for machine code (--as raw takes any "
                       "file as it is)",
                   exit_trouble);
  // The sum is the address just past the last byte, so a file that ends exactly at the end of
  // memory still passes.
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
  // Tested before the type, so an ASCII file is taken whatever its type says. No tokens are
  // involved, so the machine plays no part.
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
  // Guessing happens only when no machine was named; the note at the end then tells the user which
  // option gives the other machine's tokens.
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
  // Comes first because, for "-", it also moves the reports to standard error, ahead of any
  // put_line below.
  if (!output_allowed({a.image}, a.out, a.force, "is the image being read; it is never written"))
    return exit_trouble;
  CasImage image;
  std::string reason;
  if (!read_image_bytes(a.image, image, reason)) {
    report_file_error(a.image, reason);
    return exit_trouble;
  }
  const CasReading reading = reading_for(a.resync);
  FilePick pick(a.which);
  const ParseEnd end = for_each_tape_entry(image.raw.get(), image.raw_length, reading,
                                           [&pick](const TapeFile &f) { pick.see(f); });
  // An empty tape is a problem in the data, whatever was asked for; a name or number that matches
  // nothing on a tape with files is exit_trouble.
  if (pick.count() == 0) {
    put_line("no files on " + shown_name(a.image) + "; nothing written");
    return exit_problem;
  }
  TapeFile found;
  size_t number = 0;
  if (!pick.found(found, number)) {
    // A file behind where reading stopped is there for --resync to find.
    const std::string stopped = stopped_text(reading_end(image, end));
    report_file_error(a.image, "no file " + shown_name(a.which) + " on this tape; it holds " +
                                   pick.choices() + (stopped.empty() ? "" : "; " + stopped));
    return exit_trouble;
  }
  const TapeFile *file = &found;
  const std::string title = file_title(*file, number);
  const std::string damage = damage_text(*file);
  // --force has two jobs: it lets an existing output be replaced, and it lets a damaged file
  // through to be written as it was read.
  if (!damage.empty() && !a.force) {
    report_file_error(a.image, title + " is damaged: " + damage +
                                   "; nothing written (use --force to extract it as read)");
    return exit_problem;
  }

  const std::vector<uint8_t> bytes =
      tape_file_bytes(*file, image.raw.get(), image.raw_length, reading);
  // Bad ranges are worked out just for a damaged file wanted as text, where the lister uses them;
  // the other forms take the bytes as read.
  const auto bad = damage.empty() || a.as != "text"
                       ? std::vector<std::pair<size_t, size_t>>{}
                       : tape_file_bad_ranges(*file, image.raw.get(), image.raw_length, reading);
  // The file's bytes and bad ranges are copied out by now, so the whole image need not stay in
  // memory during conversion and writing. Nothing below may read image.raw.
  image.raw.reset();
  Converted c;
  if (a.as == "raw") {
    c.bytes = bytes;
    c.what = std::to_string(bytes.size()) + " bytes as they are on tape";
  } else {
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
  // The output has been written even when this returns exit_problem. For raw and bin, cut_short
  // and bytes_after keep their defaults, so damage alone decides; a listing also fails on a
  // missing end mark or on bytes after it.
  return damage.empty() && !c.cut_short && c.bytes_after == 0 ? exit_good : exit_problem;
}

} // namespace

CommandRun extract_options(CLI::App &command) {
  // Shared, because the options write into these fields when the command line is parsed, after
  // this function has returned. The returned closure keeps them alive until the command runs.
  const auto args = std::make_shared<ExtractArgs>();
  command.add_option("IMAGE", args->image, "The image")->required();
  // Not required: left out, it stays empty, which FilePick takes as file 1.
  command.add_option("FILE", args->which,
                     "The file's number (from 1, in tape order) or name; the first by default");
  command.add_option("-o,--output", args->out, "Where to write it")->required();
  command
      .add_option("--as", args->as,
                  "raw: the file's bytes; bin: machine code as a disk binary; text: a BASIC "
                  "program listed or an ASCII file")
      ->check(CLI::IsMember({"raw", "bin", "text"}))
      ->capture_default_str();
  // No default is shown because empty has its own meaning: as_text guesses the machine and
  // as_binary picks DragonDOS, and each says so in its report. Raw output ignores it.
  command
      .add_option("--machine", args->machine,
                  "dragon or coco: whose BASIC tokens (guessed by default) or disk binary "
                  "format (DragonDOS by default)")
      ->check(CLI::IsMember({"dragon", "coco"}));
  command.add_flag("--force", args->force, "Replace OUT if it exists; extract a damaged file");
  command.add_flag("--resync", args->resync, resync_help);
  return [args] { return run_extract(*args); };
}
