#include "hex_editor.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <cstring>
#include <functional>

#include "block_merge.h"
#include "list_view.h"
#include "literal_label.h"
#include "side.h"
#include "transfer.h"

namespace {

constexpr int cell_w = 25, cell_h = 20; // one grid cell; a text row is as tall
constexpr int grid_x = 10, grid_y = 10; // top left of cell 0
constexpr int text_x = grid_x + grid_columns * cell_w;
constexpr Fl_Color stripe_colour = 18; // pale blue, set in the colour map at start-up
constexpr const char *blank_row = " ................ ";

// A cell whose byte differs from the other side's copy: amber over the row's own colour, so a
// marked cell on a striped row stays a shade apart from one on a plain row.
Fl_Color marked_colour(Fl_Color row) {
  return fl_color_average(fl_rgb_color(255, 170, 60), row, 0.55f);
}

Side &side_editing(Fl_Widget *opener) {
  return side_of(opener, &Side::edit_button);
}

Zorvel_HexEditorWindow *owner(Fl_Widget *w) {
  return static_cast<Zorvel_HexEditorWindow *>(w->window());
}

void cb_update(Fl_Widget *w, void *) {
  owner(w)->update_block();
}
void cb_reset(Fl_Widget *w, void *) {
  owner(w)->reset_block();
}
void cb_done(Fl_Widget *w, void *) {
  owner(w)->hide();
}
// Escape and the title bar's close button end an edit like Done; the main window stays up.
void cb_close(Fl_Widget *w, void *) {
  w->hide();
}

} // namespace

Zorvel_HexEditorWindow::Zorvel_HexEditorWindow() : Fl_Double_Window(566, 420, "Edit block") {
  resizable(nullptr); // also keeps the resize below from scaling the children

  frame = new Fl_Box(9, 9, 422, 322);
  frame->box(FL_BORDER_BOX);
  frame->color(FL_BACKGROUND2_COLOR);
  for (int r = 0; r < grid_rows; ++r) {
    Fl_Box *row = new Fl_Box(text_x, grid_y + cell_h * r, 136, cell_h, blank_row);
    row->box(FL_FLAT_BOX);
    row->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
    row->labelfont(FL_COURIER);
    row->color(FL_BACKGROUND2_COLOR);
    text_rows[r] = row;
  }

  // The text column is as wide as a row of dots in its font, whatever font the system has.
  int text_w = 0, text_h = 0;
  fl_font(text_rows[0]->labelfont(), text_rows[0]->labelsize());
  fl_measure(text_rows[0]->label(), text_w, text_h);
  size(text_w + 420, h());
  frame->size(text_w + 402, frame->h());
  for (Fl_Box *row : text_rows)
    row->size(text_w, row->h());

  for (int k = 0; k < grid_cells; ++k) {
    const int r = k / grid_columns, q = k % grid_columns;
    Fl_Input *cell = new Fl_Input(grid_x + cell_w * q, grid_y + cell_h * r, cell_w, cell_h);
    cell->box(FL_FLAT_BOX);
    cell->textfont(FL_COURIER);
    cell->when(FL_WHEN_CHANGED | FL_WHEN_RELEASE);
    cell->callback(on_cell_changed);
    cell->value("FF");
    cells[k] = cell;
  }

  info = new Fl_Box(10, frame->y() + frame->h() + 10, frame->w(), 30);
  info->box(FL_NO_BOX);
  info->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);

  const int a = (info->w() - 20) / 3;
  const int button_y = info->y() + info->h() + 10;
  update_button = new Fl_Button(10, button_y, a, 30, "Update block");
  update_button->callback(cb_update);
  reset_button = new Fl_Button(a + 20, button_y, a, 30, "Reset block");
  reset_button->callback(cb_reset);
  done_button = new Fl_Button(2 * a + 30, button_y, a, 30, "Done");
  done_button->callback(cb_done);

  end();
  callback(cb_close);
}

Zorvel_HexEditorWindow::~Zorvel_HexEditorWindow() = default;

void Zorvel_HexEditorWindow::stripe_rows() {
  odd_row_colour = stripe_colour;
  for (int r = 1; r < grid_rows; r += 2) {
    for (int q = 0; q < grid_columns; ++q)
      cells[r * grid_columns + q]->color(odd_row_colour);
    text_rows[r]->color(odd_row_colour);
  }
}

void Zorvel_HexEditorWindow::refresh_editor() {
  if (!target) return;
  const Fl_Widget *focused = Fl::focus();
  char text[3];
  for (int i = 0; i < grid_cells; ++i) {
    format_cell(working, i, cells[i] == focused, text);
    cells[i]->value(text); // redraws only when the text differs
  }
  for (int r = 0; r < grid_rows; ++r)
    show_label(text_rows[r], text_row(working, r));
  const CasBlock *other = other_copy();
  int differing = 0;
  for (int i = 0; i < grid_cells; ++i) {
    const bool marked = other && cell_differs(working, *other, i);
    differing += marked;
    const Fl_Color row = (i / grid_columns) % 2 ? odd_row_colour : FL_BACKGROUND2_COLOR;
    const Fl_Color colour = marked ? marked_colour(row) : row;
    if (cells[i]->color() == colour) continue;
    cells[i]->color(colour);
    cells[i]->redraw();
  }
  show_info(other, differing);
}

const CasBlock *Zorvel_HexEditorWindow::other_copy() const {
  if (!target || !opener) return nullptr;
  const Side &side = side_editing(opener);
  const Side &other = &side == &left_side ? right_side : left_side;
  const std::vector<CasBlock> &blocks = side.image.blocks;
  const std::less<const CasBlock *> before;
  if (before(target, blocks.data()) || !before(target, blocks.data() + blocks.size()))
    return nullptr; // not a block of the side that opened the editor
  const size_t index = static_cast<size_t>(target - blocks.data());
  if (index >= other.image.blocks.size()) return nullptr;
  const CasBlock &copy = other.image.blocks[index];
  return comparable_copies(working, copy) ? &copy : nullptr;
}

void Zorvel_HexEditorWindow::merge_other_copy() {
  if (!target) return;
  const CasBlock *other = other_copy();
  std::string said = "Nothing to merge: the other side has no block of this type and length here";
  if (other) {
    const BlockMerge merge = merge_block_copies({block_view(working), block_view(*other)});
    if (merge.merged) read_merge(merge, working);
    said = (merge.merged ? "Merged: " : "Not merged: ") + merge.how;
  }
  refresh_editor();
  int differing = 0;
  for (int i = 0; other && i < grid_cells; ++i)
    differing += cell_differs(working, *other, i);
  show_info(other, differing, said);
}

void Zorvel_HexEditorWindow::show_info(const CasBlock *other, int differing,
                                       const std::string &merge_said) {
  // Each line shown literally (a block's name is user data); the break between them is ours.
  std::string text = literal_label(info_line(working));
  if (!merge_said.empty())
    text += "\n" + literal_label(merge_said);
  else if (other)
    text += "\n" + literal_label(difference_line(
                       differing, &side_editing(opener) == &left_side ? "right" : "left"));
  show_label(info, text);
}

void Zorvel_HexEditorWindow::commit_cells() {
  if (!target) return;
  const char *texts[grid_cells];
  for (int j = 0; j < working.length; ++j)
    texts[j] = cells[j]->value();
  commit_texts(working, texts);
}

void Zorvel_HexEditorWindow::update_block() {
  if (!target) return;
  commit_cells();
  replace_block(opener, target, working); // a step that can be undone
  refresh_editor();
  refresh_list(opener);
}

void Zorvel_HexEditorWindow::reset_block() {
  if (!target) return;
  working = *target;
  refresh_editor();
}

// Labels are copied, since the texts they come from are temporaries.
void Zorvel_HexEditorWindow::show_label(Fl_Box *box, const std::string &text) {
  if (box->label() && text == box->label()) return;
  box->copy_label(text.c_str());
  box->redraw_label(); // a box without a background needs the window to repaint behind it
}

void on_cell_changed(Fl_Widget *w, void *) {
  auto *cell = static_cast<Fl_Input *>(w);
  Zorvel_HexEditorWindow *editor = owner(cell);
  const CleanedCell cleaned = clean_cell_text(cell->value());
  if (cleaned.changed) {
    cell->value(cleaned.text.c_str());
    cell->redraw();
  }
  if (!editor->target) return;
  editor->commit_cells();
  editor->refresh_editor();
  // Only the working copy changed, so the list still shows the image's block.
  refresh_list(editor->opener);
}
