// Delete block, copying a block from one image into the other, and taking such changes back.
#pragma once

class Fl_Widget;
struct CasBlock;

// Delete block: removes the selected block of the button's side.
void delete_block(Fl_Widget *w, void *);

// "<<<" and ">>>": copies the source's selected block in front of the destination's.
void transfer_block(Fl_Widget *w, void *);

// Update block: puts `block` over `target`, a block of the image whose Edit block button is
// `opener`, as a step that can be undone; nothing when they are equal already.
void replace_block(Fl_Widget *opener, const CasBlock *target, const CasBlock &block);

// Ctrl+Z, and Ctrl+Shift+Z or Ctrl+Y: the latest change to either image taken back or done
// again; the side it changed shows it with that block selected.
void undo_edit();
void redo_edit();
