// Load, Reload and Save As for either side, and the file dialog behind them.
#pragma once

#include <optional>
#include <string>

class Fl_Widget;
struct Side;

enum class FileMode { open, save };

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

// Seams for tests: replace the file dialog and the message box.
extern std::optional<std::string> (*file_dialog_hook)(FileMode mode);
extern void (*alert_hook)(const std::string &message);
