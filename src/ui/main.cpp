// Zorvel: start-up, then the toolkit's event loop until the last window closes.
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include "hex_editor.h"
#include "main_window.h"
#include "open_editor.h"

int main(int argc, char **argv) {
  Fl::visual(0);
  set_colour_map();
  Fl_Double_Window *window = build_main_window();
  hex_editor = new Zorvel_HexEditorWindow(); // hidden until Edit block, reused for every edit
  hex_editor->set_modal();
  hex_editor->stripe_rows();
  window->show(argc, argv);
  window->redraw();
  return Fl::run();
}
