// Edit block: opens the one editor window on the block selected in a side's list.
#pragma once

class Fl_Widget;
class Zorvel_HexEditorWindow;

// The editor made at start-up; null until then.
extern Zorvel_HexEditorWindow *hex_editor;

// Creates the one editor window, modal, hidden and striped, and keeps it in hex_editor.
Zorvel_HexEditorWindow *build_editor_window();

// The Edit block button of either side; the left one when w is the left Edit block button.
void open_block_editor(Fl_Widget *w, void *);
