#include "open_editor.h"

#include <FL/Fl.H>

#include "hex_editor.h"
#include "side.h"

Zorvel_HexEditorWindow *hex_editor = nullptr;

namespace {

// Ctrl+M while the editor is up merges with the other side's copy. The cells would take the
// key's text (a carriage return) as typing, so it is caught before any widget sees it. Some
// terminals send Ctrl+M as Return; the toolkit tells them apart by the key and the Ctrl state.
int dispatch_with_editor_keys(int event, Fl_Window *window) {
  if (event == FL_KEYBOARD && hex_editor && hex_editor->visible() && Fl::event_state(FL_CTRL) &&
      Fl::event_key() == 'm') {
    hex_editor->merge_other_copy();
    return 1;
  }
  return Fl::handle_(event, window);
}

} // namespace

Zorvel_HexEditorWindow *build_editor_window() {
  hex_editor = new Zorvel_HexEditorWindow(); // hidden until Edit block, reused for every edit
  hex_editor->set_modal();
  hex_editor->stripe_rows();
  Fl::event_dispatch(dispatch_with_editor_keys);
  return hex_editor;
}

void open_block_editor(Fl_Widget *w, void *) {
  Side &side = side_of(w, &Side::edit_button);
  const int n = side.list->value(); // line 1 is the header, line n is block n - 2
  if (n < 2 || !hex_editor) return;
  const size_t index = static_cast<size_t>(n - 2);
  if (index >= side.image.blocks.size()) return;
  // The window is modal, so nothing can move this block while the pointer is held.
  hex_editor->opener = w;
  hex_editor->target = &side.image.blocks[index];
  hex_editor->working = *hex_editor->target;
  hex_editor->refresh_editor();
  hex_editor->show();
  hex_editor->redraw();
}
