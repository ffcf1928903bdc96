// Load, Reload and Save As for either side, and the file dialog behind them.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>

class Fl_Widget;
struct Side;

enum class FileMode { open, save };

// The dialog's filters: images, and for opening tape recordings too.
const char *file_dialog_filter(FileMode mode);

// Shows the file dialog; nothing when the user cancelled or the dialog failed.
std::optional<std::string> choose_cas_file(FileMode mode);

// The text a path label shows: at most 40 bytes, never a split UTF-8 character.
std::string shorten_path(const std::string &path);

// Loads a file into a side as Load does once the dialog has answered: the label shows the
// shortened path, or "(Empty)" when the file could not be read, and the list is rebuilt.
void load_path(Side &side, const std::string &path);

void load_image(Fl_Widget *w, void *);
void reload_image(Fl_Widget *w, void *);
void save_image_as(Fl_Widget *w, void *);
// The status line's "read them": reads the side's file again with the resync reading, which
// searches on past where the strict reading stopped (after the unsaved-changes question).
void read_past_stop(Fl_Widget *w, void *);

// What Load does once it has a path: reads the file into the side and shows the result in
// its path label, list and status line; the side's undo steps are forgotten.
void load_path(Side &side, const std::string &path);

// Files dropped on a side: the first of them is loaded as Load would, after the same
// question; anything but a local file is refused with a message.
void load_dropped(Side &side, const std::string &dropped);

// Before the sides' unsaved changes would be dropped to `then` ("quit", "load another
// file"): true when none of them holds any, or when the user chose "Discard".
bool may_discard_changes(std::initializer_list<Side *> sides, const char *then);

// Seams for tests: replace the file dialog, the message box and the question box (which
// answers true when the user chose `go_ahead` rather than "Cancel").
extern std::optional<std::string> (*file_dialog_hook)(FileMode mode);
extern void (*alert_hook)(const std::string &message);
extern bool (*question_hook)(const std::string &question, const char *go_ahead);
