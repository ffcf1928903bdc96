// The program's two images and the widgets that show them live for the whole run.
#include "side.h"

Side left_side;
Side right_side;

Fl_Double_Window *main_window = nullptr;
Fl_Button *copy_left_button = nullptr;
Fl_Button *copy_right_button = nullptr;
Fl_Button *compare_button = nullptr;
