// Zorvel: start-up, then the toolkit's event loop until the last window closes.
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include "main_window.h"
#include "open_editor.h"

int main(int argc, char **argv) {
  Fl::visual(0);
  set_colour_map();
  Fl_Double_Window *window = build_main_window();
  build_editor_window();
  window->show(argc, argv);
  window->redraw();
  return Fl::run();
}
