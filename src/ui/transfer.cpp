// Block transfer and deletion; list line n stands for block n - 2, line 1 is the header.
// Every change goes through the edit history, so it can be undone.
#include "transfer.h"

#include <cstring>

#include "list_view.h"
#include "side.h"

namespace {

bool same_block(const CasBlock &a, const CasBlock &b) {
  return a.type == b.type && a.length == b.length && a.data == b.data &&
         a.stored_checksum == b.stored_checksum && a.computed_checksum == b.computed_checksum &&
         a.leader_count == b.leader_count && std::memcmp(a.name, b.name, sizeof a.name) == 0;
}

// Rebuilds the list of the side an undo or redo changed and selects the block it touched.
void show_place(const EditPlace &place) {
  if (!place.image) return;
  Side &side = place.image == &left_side.image ? left_side : right_side;
  refresh_list(side.load_button);
  const size_t count = side.image.blocks.size();
  if (count > 0) side.list->value(static_cast<int>(std::min(place.index, count - 1)) + 2);
}

} // namespace

void delete_block(Fl_Widget *w, void *) {
  Side &side = side_of(w, &Side::delete_button);
  const int n = side.list->value();
  if (n < 2) return;
  edit_history.erase(side.image, static_cast<size_t>(n - 2));
  refresh_list(w);
}

void transfer_block(Fl_Widget *w, void *) {
  const bool to_right = w->label() && std::strcmp(w->label(), ">>>") == 0;
  Side &source = to_right ? left_side : right_side;
  Side &destination = to_right ? right_side : left_side;
  const int d = destination.list->value();
  const int s = source.list->value();
  if (d < 2 || s < 2 || static_cast<size_t>(s - 2) >= source.image.blocks.size()) return;
  // Copy first: the block is passed by reference into another vector.
  const CasBlock copy = source.image.blocks[static_cast<size_t>(s - 2)];
  edit_history.insert(destination.image, static_cast<size_t>(d - 2), copy);
  refresh_list(w);
}

void replace_block(Fl_Widget *opener, const CasBlock *target, const CasBlock &block) {
  Side &side = side_of(opener, &Side::edit_button);
  const std::vector<CasBlock> &blocks = side.image.blocks;
  if (blocks.empty() || target < blocks.data() || target >= blocks.data() + blocks.size()) return;
  if (same_block(*target, block)) return; // an unchanged block is not an unsaved change
  edit_history.replace(side.image, static_cast<size_t>(target - blocks.data()), block);
}

void undo_edit() {
  show_place(edit_history.undo());
}

void redo_edit() {
  show_place(edit_history.redo());
}
