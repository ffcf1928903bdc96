// The program's two images and the widgets that show them live for the whole run.
#include "side.h"

Side left_side;
Side right_side;
EditHistory edit_history;

Fl_Double_Window *main_window = nullptr;
Fl_Button *copy_left_button = nullptr;
Fl_Button *copy_right_button = nullptr;
Fl_Button *compare_button = nullptr;

void update_status(Side &side) {
  if (side.status)
    side.status->show_status(
        side_status(side.image, side.more_blocks, side.from_recording ? &side.recording : nullptr),
        edit_history.changed(side.image));
}
