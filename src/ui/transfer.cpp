// Block transfer and deletion; list line n stands for block n - 2, line 1 is the header.
#include "transfer.h"

#include <cstring>

#include "list_view.h"
#include "side.h"

void delete_block(Fl_Widget *w, void *) {
  Side &side = side_of(w, &Side::delete_button);
  const int n = side.list->value();
  if (n < 2) return;
  side.image.erase(static_cast<size_t>(n - 2));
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
  destination.image.insert_before(static_cast<size_t>(d - 2), copy);
  refresh_list(w);
}
