// Delete block, and copying a block from one image into the other.
#pragma once

class Fl_Widget;

// Delete block: removes the selected block of the button's side.
void delete_block(Fl_Widget *w, void *);

// "<<<" and ">>>": copies the source's selected block in front of the destination's.
void transfer_block(Fl_Widget *w, void *);
