// The block lists: one line per block under a header, plain or coloured by comparison.
#pragma once

#include <string>
#include <vector>

#include "cas_block.h"

class Fl_Widget;

constexpr int no_background = -1; // line without a comparison colour

// The list line for block `index`; background is a colour index or no_background.
std::string format_block_line(const CasBlock &block, unsigned index, int background);

// Comparison colour of block j against the other image's blocks.
int compare_background(const CasBlock &block, size_t j, const std::vector<CasBlock> &other);

// Rebuilds the list of the side whose command `w` fired, in normal mode.
void refresh_list(Fl_Widget *w);

// A list's own action: a double-click on a block line opens the editor on that block, as
// Edit block would. (Enter on a focused list is the main window's key.)
void list_action(Fl_Widget *w, void *);

// The Compare button: rebuilds both lists with comparison colours.
void compare_images(Fl_Widget *w, void *);

extern const char *const list_header;
