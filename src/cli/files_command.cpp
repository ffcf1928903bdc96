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

std::string file_line(const TapeFile &f, size_t number) {
  char text[128];
  const std::string type = f.header ? tape_type_text(f) : "?";
  const char *ascii = !f.header ? "?" : f.ascii() ? "yes" : "no";
  const char *gaps = !f.header ? "?" : f.gaps() ? "yes" : "no";
  const std::string load = f.header ? hex4(f.load) : "?", exec = f.header ? hex4(f.exec) : "?";
  std::snprintf(text, sizeof text, "%3zu %-8s %-12s %-5s %-4s %-4s %-4s %5zu %6zu ", number,
                f.name.c_str(), type.c_str(), ascii, gaps, load.c_str(), exec.c_str(), f.size,
                f.blocks);
  const std::string damage = damage_text(f);
  return text + (damage.empty() ? std::string("good") : damage);
}

std::string stray_line(const TapeFile &f) {
  const std::string first = block_number(f.first_block);
  std::string text;
  switch (f.entry) {
  case TapeEntry::stray_data:
    text = "  - data block" + std::string(f.blocks == 1 ? " " : "s ") + first +
           (f.blocks == 1 ? "" : " to " + block_number(f.first_block + f.blocks - 1)) +
           " with no name block, " + std::to_string(f.size) + " bytes";
    break;
  case TapeEntry::stray_end:
    text = "  - end block " + first + " with no file";
    break;
  default:
    text = "  - block " + first + " of unknown type " + "0x" + hex4(f.type).substr(2);
    break;
  }
  const std::string damage = damage_text(f);
  return text + (damage.empty() ? "" : ", " + damage);
}

std::string summary_line(size_t files, size_t damaged, size_t stray_blocks) {
  std::string text = std::to_string(files) + (files == 1 ? " file" : " files");
  if (files == 0) text = "no files";
  if (damaged == 0 && stray_blocks == 0) return files == 0 ? text : text + ", all good";
  if (damaged != 0) text += ", " + std::to_string(damaged) + " damaged";
  if (stray_blocks != 0)
    text += ", " + std::to_string(stray_blocks) +
            (stray_blocks == 1 ? " block in no file" : " blocks in no file");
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
  j["bad_blocks"] = f.bad_blocks;
  return j;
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
  j["bad_blocks"] = f.bad_blocks;
  return j;
}

int run_files(const std::vector<std::string> &images, bool json, CasReading reading) {
  int code = exit_good;
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  for (size_t n = 0; n < images.size(); ++n) {
    const std::string &path = images[n];
    CasImage image;
    std::string reason;
    if (!load_image(path, image, reason, reading)) {
      report_file_error(path, reason);
      if (json) all.push_back(unreadable_json(path, reason));
      code = std::max<int>(code, exit_trouble);
      continue;
    }
    const std::vector<TapeFile> entries = tape_files(image.blocks);
    size_t files = 0, damaged = 0, stray_blocks = 0;
    nlohmann::ordered_json file_list = nlohmann::ordered_json::array();
    nlohmann::ordered_json stray_list = nlohmann::ordered_json::array();
    if (!json) {
      if (n != 0) put_line("");
      put_line(shown_name(path));
      put_line(files_header);
    }
    for (const TapeFile &f : entries) {
      if (f.entry == TapeEntry::file) {
        ++files;
        damaged += !f.whole();
        if (json)
          file_list.push_back(file_json(f, files));
        else
          put_line(file_line(f, files));
      } else {
        stray_blocks += f.blocks;
        if (json)
          stray_list.push_back(stray_json(f));
        else
          put_line(stray_line(f));
      }
    }
    if (json) {
      nlohmann::ordered_json one;
      one["file"] = path;
      one["files"] = file_list;
      one["stray"] = stray_list;
      all.push_back(one);
    } else {
      put_line(summary_line(files, damaged, stray_blocks));
    }
    if (files == 0 || damaged != 0 || stray_blocks != 0) code = std::max<int>(code, exit_problem);
  }
  if (json) put_line(json_text(all));
  return code;
}

} // namespace

std::string damage_text(const TapeFile &file) {
  std::string text;
  if (!file.bad_blocks.empty()) {
    text = file.bad_blocks.size() == 1 ? "bad block " : "bad blocks ";
    for (size_t i = 0; i < file.bad_blocks.size(); ++i)
      text += (i == 0 ? "" : ", ") + block_number(file.bad_blocks[i]);
  }
  if (file.entry == TapeEntry::file && !file.ended)
    text += (text.empty() ? "" : "; ") + std::string("no end block");
  if (file.empty_program()) text += (text.empty() ? "" : "; ") + std::string("no data block");
  return text;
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
