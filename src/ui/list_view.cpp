// Building the block list lines; line n of a list stands for block n - 2.
#include "list_view.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Select_Browser.H>
#include <cstdio>

#include "open_editor.h"
#include "recording_view.h"
#include "side.h"

// Turns the blocks of a side's image into browser lines, one each under a fixed header. Both the
// plain and the comparing rebuild go through fill_list, which empties the list and formats every
// block again, so a list holds no state of its own beyond its lines. A null comparison image means
// plain lines.
const char *const list_header = "@f@.Num Type Size CRCF CRCC\n";

namespace {

// Indexes 16 and 17 get their shades from set_colour_map, so the numbers must change in both
// places together.
constexpr int same_colour = 16;   // pale green: data areas equal
constexpr int differ_colour = 17; // pale red: data areas differ
constexpr int missing_colour = 7; // the list's white: no counterpart
constexpr size_t line_capacity = 96;

// Writes the line into buf; returns its length.
int format_into(char *buf, const CasBlock &b, unsigned index, int background) {
  const bool good = cas_block_good(b);
  const int text_colour = good ? FL_BLACK : FL_RED;

  const std::string trailing = cas_list_text(b);

  int n = 0;
  if (background != no_background)
    n = std::snprintf(buf, line_capacity, "@B%u", static_cast<unsigned>(background));
  char *p = buf + n;
  // The colour prefix uses up part of the buffer: "@B16" takes 4 of the 96 bytes, leaving 92 with
  // the final NUL.
  const size_t room = line_capacity - static_cast<size_t>(n);
  const unsigned len = b.length, crcf = b.stored_checksum, crcc = b.computed_checksum;
  switch (b.type) {
  case cas_name_block:
    // "@." ends the browser's format codes, so an "@" in the text after it is drawn as it stands.
    // Index 7 prints as 007.
    n += std::snprintf(p, room, "@f@C%d@.%.3u NAME  %3u  %3u  %3u %s", text_colour, index, len,
                       crcf, crcc, trailing.c_str());
    break;
  case cas_data_block:
    n += std::snprintf(p, room, "@f@C%d@.%.3u DATA  %3u  %3u  %3u %s", text_colour, index, len,
                       crcf, crcc, trailing.c_str());
    break;
  case cas_end_block:
    n += std::snprintf(p, room, "@f@C%d@.%.3u END   %3u  %3u  %3u %s", text_colour, index, len,
                       crcf, crcc, trailing.c_str());
    break;
  default:
    n += std::snprintf(p, room, "@f@C%d@.%.3u 0x%.02X  %3u  %3u  %3u %s", text_colour, index,
                       static_cast<unsigned>(b.type), len, crcf, crcc, trailing.c_str());
    break;
  }
  return n;
}

// Refills one list; `other` is the image to compare against, or null for normal mode.
void fill_list(Side &side, const std::vector<CasBlock> *other) {
  Fl_Select_Browser *list = side.list;
  list->clear();
  list->add(list_header);
  char buf[line_capacity];
  const std::vector<CasBlock> &blocks = side.image.blocks;
  for (size_t j = 0; j < blocks.size(); ++j) {
    const int bg = other ? compare_background(blocks[j], j, *other) : no_background;
    format_into(buf, blocks[j], static_cast<unsigned>(j), bg);
    // The browser copies the text, so buf can be reused for the next block.
    list->add(buf);
  }
}

} // namespace

std::string format_block_line(const CasBlock &block, unsigned index, int background) {
  char buf[line_capacity];
  const int n = format_into(buf, block, index, background);
  return std::string(buf, static_cast<size_t>(n));
}

int compare_background(const CasBlock &block, size_t j, const std::vector<CasBlock> &other) {
  // Blocks pair up by position: against 3 blocks, j = 3 has no counterpart. Type and checksums
  // play no part in the colour.
  if (other.size() <= j) return missing_colour;
  return block.data == other[j].data ? same_colour : differ_colour;
}

void refresh_list(Fl_Widget *w) {
  const Side &l = left_side;
  const bool left = w == l.load_button || w == l.reload_button || w == l.delete_button ||
                    w == l.edit_button || w == copy_left_button;
  Side &side = left ? left_side : right_side;
  // A plain rebuild drops this side's comparison colours; the other list keeps its own until it is
  // rebuilt.
  fill_list(side, nullptr);
  update_status(side); // every change to an image ends here
}

void list_action(Fl_Widget *w, void *) {
  Side &side = w == left_side.list ? left_side : right_side;
  follow_list_selection(side);
  if (Fl::event() != FL_RELEASE || Fl::event_clicks() == 0) return; // a click only selects
  open_block_editor(side.edit_button, nullptr);
}

void compare_images(Fl_Widget *, void *) {
  fill_list(left_side, &right_side.image.blocks);
  fill_list(right_side, &left_side.image.blocks);
}
