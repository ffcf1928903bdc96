// The per-side file commands; each callback finds its side, calls the model, rebuilds the list.
#include "file_commands.h"

#include <FL/Fl_Native_File_Chooser.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <sys/stat.h>

#include "dropped_files.h"
#include "list_view.h"
#include "literal_label.h"
#include "read_file.h"
#include "reading_status.h"
#include "recording_load.h"
#include "recording_view.h"
#include "side.h"
#include "sound_kind.h"

std::optional<std::string> (*file_dialog_hook)(FileMode mode) = nullptr;
void (*alert_hook)(const std::string &message) = nullptr;
bool (*question_hook)(const std::string &question, const char *go_ahead) = nullptr;

namespace {

constexpr size_t label_limit = 40; // bytes a path label shows at most
constexpr size_t tail_bytes = 37;  // kept after the "..."

void alert(const char *title, const std::string &message) {
  if (alert_hook) {
    alert_hook(message);
    return;
  }
  fl_message_title(title);
  fl_alert("%s", message.c_str());
}

// A question with "Cancel" and one other answer; Cancel is the default, so Return and Escape
// never drop anything.
bool ask(const char *title, const std::string &question, const char *go_ahead) {
  if (question_hook) return question_hook(question, go_ahead);
  fl_message_title(title);
  // With no button 0 the default button (1) is Cancel; Escape closes the box, which gives 0.
  return fl_choice("%s", nullptr, "Cancel", go_ahead, question.c_str()) == 2;
}

// Saving over a file asks once, and the question says what is lost: over the file the side was
// read from with bytes reading left in it, those bytes; otherwise the file.
bool may_overwrite(Side &side, const std::string &path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true; // nothing to lose
  const UnreadBytes unread = unread_bytes(side.image);
  const bool worth_keeping =
      unread.kind != UnreadBytes::Kind::none && unread.kind != UnreadBytes::Kind::silence;
  const bool lost_bytes = worth_keeping && same_file(path, side.image.path);
  const std::string question =
      lost_bytes
          ? "\"" + path + "\" holds " + group_thousands(unread.count) +
                (unread.count == 1 ? " byte" : " bytes") + " after offset " +
                std::to_string(unread.offset) + " that were not read.\nSaving over it loses them."
          : "\"" + path + "\" already exists.\nSaving over it replaces it.";
  return ask("Save As", question, lost_bytes ? "Save" : "Replace");
}

// The label keeps the size of the lists and status lines; forty wide letters that overflow
// its box are drawn from its right edge, so that the file's name shows and the box clips the
// head of its folder, which the tooltip holds.
void fit_label(Fl_Box *box) {
  const int room = box->w() - 6; // the toolkit insets a left-aligned label by 3 on each side
  box->labelsize(side_text_size);
  fl_font(box->labelfont(), side_text_size);
  int w = 0, h = 0;
  fl_measure(box->label(), w, h);
  box->align(FL_ALIGN_INSIDE | FL_ALIGN_CLIP | (w <= room ? FL_ALIGN_LEFT : FL_ALIGN_RIGHT));
}

void set_label(Side &side, const std::string &text, const std::string &whole = "") {
  side.label_text = literal_label(text);
  side.label_tip = literal_label(whole); // the tooltip draws "@" codes too
  side.path_label->label(side.label_text.c_str());
  side.path_label->tooltip(side.label_tip.empty() ? nullptr : side.label_tip.c_str());
  fit_label(side.path_label);
}

// What reading a file into a side came to.
enum class ReadOutcome { done, failed, cancelled };

// Takes a decoded recording into the side's image as if its stream had been read from a file;
// a failed decoding leaves the image as a failed load does.
ReadOutcome decode_into_side(Side &side, const std::string &path, CasReading reading) {
  TapeImport decoded;
  std::string reason;
  switch (decode_recording(path, decoded, reason)) {
  case DecodeOutcome::cancelled:
    return ReadOutcome::cancelled;
  case DecodeOutcome::failed:
    side.image.blocks.clear();
    side.image.raw.reset();
    side.image.raw_length = 0;
    side.image.parse_end = ParseEnd{};
    side.image.load_error = reason;
    side.from_recording = false;
    side.decoding.reset();
    return ReadOutcome::failed;
  case DecodeOutcome::done:
    break;
  }
  side.recording = recording_notes(decoded);
  side.image = std::move(decoded.image);
  // What the picture shows: the places and the blocks as decoded, not as edited later.
  auto kept = std::make_shared<TapeImport>(std::move(decoded));
  kept->image = CasImage{};
  kept->image.blocks = side.image.blocks;
  side.decoding = std::move(kept);
  if (reading != CasReading::strict) side.image.parse(reading);
  side.image.path = path;
  side.image.load_error.clear();
  side.from_recording = true;
  return ReadOutcome::done;
}

// Reads the file into the side, forgetting the side's undo steps. A tape recording (known by
// its content, whatever its name) is decoded; a cancelled decoding leaves the side untouched.
ReadOutcome read_side(Side &side, const std::string &path, CasReading reading) {
  ReadOutcome outcome;
  if (is_sound_file(path)) {
    outcome = decode_into_side(side, path, reading);
    if (outcome == ReadOutcome::cancelled) return outcome;
    close_recording_view(side);
  } else {
    close_recording_view(side);
    side.decoding.reset();
    outcome = side.image.load(path, reading) ? ReadOutcome::done : ReadOutcome::failed;
    side.from_recording = false;
  }
  edit_history.forget(side.image);
  side.reading = reading;
  // Counted once here rather than on every refresh of the status line.
  const bool stopped = side.image.parse_end.stop != ParseStop::clean_end;
  // The decoder already searched the sound past any damage; its stream holds nothing more.
  side.more_blocks = outcome == ReadOutcome::done && stopped && !side.from_recording
                         ? side.image.resync_more_blocks()
                         : 0;
  return outcome;
}

// Reads the side's own file again, as Reload and the status line's link do.
void read_again(Side &side, CasReading reading) {
  const std::string path = side.image.path; // a copy: reading assigns path from its argument
  const ReadOutcome outcome = read_side(side, path, reading);
  if (outcome == ReadOutcome::cancelled) return;
  if (outcome == ReadOutcome::failed) set_label(side, "(Empty)");
  refresh_list(side.load_button);
}

} // namespace

const char *file_dialog_filter(FileMode mode) {
  // Recordings are known by their content when loaded; the names only fill the dialog's list.
  // Both cases, since the toolkit matches names as they are written.
  return mode == FileMode::open
             ? "Dragon CAS files\t*.cas\n"
               "Tape recordings\t*.{wav,WAV,flac,FLAC,aif,AIF,aiff,AIFF,aifc,AIFC,ogg,OGG,oga,caf,"
               "au,snd,w64,rf64,voc,8svx,mp3,MP3}\n"
             : "Dragon CAS files\t*.cas\n";
}

std::optional<std::string> choose_cas_file(FileMode mode) {
  if (file_dialog_hook) return file_dialog_hook(mode);
  Fl_Native_File_Chooser chooser;
  if (mode == FileMode::open) {
    chooser.title("Select file to open");
    chooser.type(Fl_Native_File_Chooser::BROWSE_FILE);
  } else {
    chooser.title("Save as");
    chooser.type(Fl_Native_File_Chooser::BROWSE_SAVE_FILE);
    // No overwrite question from the chooser: Save As asks its own one, which can say what
    // would be lost, or refuses a recording without asking first.
    chooser.options(Fl_Native_File_Chooser::USE_FILTER_EXT);
  }
  chooser.filter(file_dialog_filter(mode));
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

bool may_discard_changes(std::initializer_list<Side *> sides, const char *then) {
  std::string names;
  for (Side *side : sides) {
    if (!edit_history.changed(side->image)) continue;
    names += std::string(names.empty() ? "" : " and ") + side_name(*side);
  }
  if (names.empty()) return true;
  const bool both = names.find(" and ") != std::string::npos;
  std::string question = "The " + names + (both ? " images have" : " image has") +
                         " changes that are not saved.\nDiscard them and " + then + "?";
  return ask("Unsaved changes", question, "Discard");
}

void load_path(Side &side, const std::string &path) {
  if (decoding_recording()) return;
  const ReadOutcome outcome = read_side(side, path, CasReading::strict);
  if (outcome == ReadOutcome::cancelled) return;
  if (outcome == ReadOutcome::done)
    set_label(side, shorten_path(path), path);
  else
    set_label(side, "(Empty)");
  refresh_list(side.load_button);
}

void load_dropped(Side &side, const std::string &dropped) {
  if (decoding_recording()) return;
  std::string path, refused;
  if (!first_dropped_path(dropped, path, refused)) {
    if (!refused.empty())
      alert("Load", "Only files on this computer can be loaded, not \"" + refused + "\".");
    return;
  }
  if (!may_discard_changes({&side}, "load another file")) return;
  load_path(side, path);
}

void load_image(Fl_Widget *w, void *) {
  Side &side = side_of(w, &Side::load_button);
  // Asked before the dialog, so a choice of file is never thrown away by a Cancel after it.
  if (!may_discard_changes({&side}, "load another file")) return;
  const std::optional<std::string> path = choose_cas_file(FileMode::open);
  if (!path) return;
  load_path(side, *path);
}

void reload_image(Fl_Widget *w, void *) {
  Side &side = side_of(w, &Side::reload_button);
  if (!may_discard_changes({&side}, "read the file again")) return;
  const bool never_loaded = side.image.path.empty();
  read_again(side, side.reading);
  if (!never_loaded) return;
  side.image.load_error = nothing_loaded; // not the system's words for an empty path
  update_status(side);
}

void read_past_stop(Fl_Widget *w, void *) {
  Side &side = w == left_side.status ? left_side : right_side;
  if (const StatusPiece *link = side.status->clicked(); link && link->picture) {
    std::string reason;
    if (!show_recording_view(side, reason))
      alert("Show the recording", "The recording could not be read again: " + reason);
    return;
  }
  if (!may_discard_changes({&side}, "read the file again")) return;
  read_again(side, CasReading::resync);
}

void save_image_as(Fl_Widget *w, void *) {
  Side &side = side_of(w, &Side::save_button);
  const std::optional<std::string> path = choose_cas_file(FileMode::save);
  if (!path) return;
  // Told by content, as loading tells it: a recording named x.cas is still a recording.
  if (is_sound_file(*path)) {
    alert("Save As", "\"" + *path +
                         "\" is a tape recording.\nZorvel saves images (.cas) and never writes "
                         "over a recording; choose another file.");
    return;
  }
  // What would refuse the save is said before any question about replacing.
  if (const WriteOutcome can = check_output(*path, ExistingFile::replace_writable); !can.ok) {
    alert("Save As", "Could not save \"" + *path + "\":\n" + can.reason);
    return;
  }
  if (!may_overwrite(side, *path)) return;
  const bool over_source = same_file(*path, side.image.path);
  std::string reason;
  if (side.image.save(*path, ExistingFile::replace_writable, reason)) {
    edit_history.mark_saved(side.image);
    // The file read now holds the side's blocks and nothing else: no bytes are left unread.
    if (over_source) {
      side.image.parse_end = ParseEnd{};
      side.more_blocks = 0;
    }
    update_status(side);
    return;
  }
  alert("Save As", "Could not save \"" + *path + "\":\n" + reason);
}
