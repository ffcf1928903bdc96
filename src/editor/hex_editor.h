// The block editor: one modal window, made once at start-up and reused for every edit, that
// shows a block as a 16 by 16 hex grid and keeps the user's changes in a working copy until
// Update block writes them into the image.
#pragma once

#include <string>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>

#include "cas_block.h"
#include "hex_cells.h"

class Zorvel_HexEditorWindow : public Fl_Double_Window {
public:
  Zorvel_HexEditorWindow();
  ~Zorvel_HexEditorWindow();

  // Colours every odd grid row and its text row pale blue; start-up runs it once.
  void stripe_rows();
  // Shows the working copy in the grid, the text column and the info line.
  void refresh_editor();
  // Reads the grid back into the working copy and recomputes its checksum.
  void commit_cells();
  // Update block: writes the working copy, checksum corrected, over the target block.
  void update_block();
  // Reset block: drops the working copy's changes.
  void reset_block();
  // The block at the same place in the other side's image when it has the type and length of
  // the working copy; null otherwise.
  const CasBlock *other_copy() const;
  // Ctrl+M: merges the working copy with the other side's copy as repair merges two copies;
  // the cells take the merge, and the image waits for Update block.
  void merge_other_copy();

  Fl_Input *cells[grid_cells];  // cell k at row k / 16, column k % 16
  Fl_Box *frame;                // border behind the grid and the text column
  Fl_Box *text_rows[grid_rows]; // the text column, one box per grid row
  Fl_Box *info;                 // name, size and addresses under the grid
  Fl_Widget *opener = nullptr;  // Edit block button of the side being edited
  Fl_Button *update_button;     // "Update block"
  Fl_Button *reset_button;      // "Reset block"
  Fl_Button *done_button;       // "Done"
  CasBlock *target = nullptr;   // the block in its image; null until the first edit
  CasBlock working;             // the copy the grid shows and edits
  Fl_Color odd_row_colour = FL_BACKGROUND2_COLOR; // pale blue once striped

private:
  void show_label(Fl_Box *box, const std::string &text);
  // The info line, with a second line about the other side's copy where there is one: what
  // differs, or what a merge said.
  void show_info(const CasBlock *other, int differing, const std::string &merge_said = "");
};

// The callback of every cell: cleans what was typed and takes it into the working copy.
void on_cell_changed(Fl_Widget *w, void *);
