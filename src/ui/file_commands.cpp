// The per-side file commands; each callback finds its side, calls the model, rebuilds the list.
#include "file_commands.h"

#include <FL/Fl_Native_File_Chooser.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <cerrno>
#include <cstring>

#include "list_view.h"
#include "literal_label.h"
#include "side.h"

std::optional<std::string> (*file_dialog_hook)(FileMode mode) = nullptr;
void (*alert_hook)(const std::string &message) = nullptr;

namespace {

constexpr size_t label_limit = 40; // bytes a path label shows at most
constexpr size_t tail_bytes = 37;  // kept after the "..."

void alert(const std::string &message) {
  if (alert_hook) {
    alert_hook(message);
    return;
  }
  fl_message_title("Save As");
  fl_alert("%s", message.c_str());
}

constexpr int smallest_label_size = 9; // still readable; below this the label is clipped

// Forty wide letters overflow the box and would run over the other side's label: shrink
// the text until it fits (the box itself clips what still does not).
void fit_label(Fl_Box *box) {
  const int room = box->w() - 6; // the toolkit insets a left-aligned label by 3 on each side
  int size = FL_NORMAL_SIZE;
  for (; size > smallest_label_size; --size) {
    fl_font(box->labelfont(), size);
    int w = 0, h = 0;
    fl_measure(box->label(), w, h);
    if (w <= room) break;
  }
  box->labelsize(size);
}

void set_label(Side &side, const std::string &text) {
  side.label_text = literal_label(text);
  side.path_label->label(side.label_text.c_str());
  fit_label(side.path_label);
}

} // namespace

std::optional<std::string> choose_cas_file(FileMode mode) {
  if (file_dialog_hook) return file_dialog_hook(mode);
  Fl_Native_File_Chooser chooser;
  if (mode == FileMode::open) {
    chooser.title("Select file to open");
    chooser.type(Fl_Native_File_Chooser::BROWSE_FILE);
  } else {
    chooser.title("Save as");
    chooser.type(Fl_Native_File_Chooser::BROWSE_SAVE_FILE);
    chooser.options(Fl_Native_File_Chooser::SAVEAS_CONFIRM |
                    Fl_Native_File_Chooser::USE_FILTER_EXT);
  }
  chooser.filter("Dragon CAS files\t*.cas\n");
  chooser.preset_file(".cas");
  switch (chooser.show()) {
  case -1: // the dialog failed
  case 1:  // the user cancelled
    return std::nullopt;
  default:
    return std::string(chooser.filename() ? chooser.filename() : "");
  }
}

std::string shorten_path(const std::string &path) {
  if (path.size() <= label_limit) return path;
  size_t cut = path.size() - tail_bytes;
  // Step past UTF-8 continuation bytes so the label never shows half a character.
  while (cut < path.size() && (static_cast<unsigned char>(path[cut]) & 0xC0) == 0x80)
    ++cut;
  return "..." + path.substr(cut);
}

void load_path(Side &side, const std::string &path) {
  const bool ok = side.image.load(path);
  set_label(side, ok ? shorten_path(path) : "(Empty)");
  refresh_list(side.load_button);
}

void load_image(Fl_Widget *w, void *) {
  Side &side = side_of(w, &Side::load_button);
  const std::optional<std::string> path = choose_cas_file(FileMode::open);
  if (!path) return;
  load_path(side, *path);
}

void reload_image(Fl_Widget *w, void *) {
  Side &side = side_of(w, &Side::reload_button);
  const std::string path = side.image.path; // a copy: load() assigns path from its argument
  if (!side.image.load(path)) set_label(side, "(Empty)");
  refresh_list(w);
}

void save_image_as(Fl_Widget *w, void *) {
  Side &side = side_of(w, &Side::save_button);
  const std::optional<std::string> path = choose_cas_file(FileMode::save);
  if (!path) return;
  errno = 0;
  if (side.image.save(*path)) return;
  const int err = errno ? errno : EIO;
  alert("Could not save \"" + *path + "\":\n" + std::strerror(err));
}
