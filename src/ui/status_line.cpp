#include "status_line.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <algorithm>

const char *const Zorvel_StatusLine::changed_mark = "unsaved:";

namespace {

constexpr int largest_size = 12; // a step below the buttons' text: it is a note, not a control
constexpr int smallest_size = 9; // still readable; a longer line is clipped, the tooltip has it
constexpr int inset = 3;         // as the toolkit insets a left-aligned label
constexpr int mark_gap = 4;      // between the mark and the text

} // namespace

Zorvel_StatusLine::Zorvel_StatusLine(int x, int y, int w, int h) : Fl_Box(x, y, w, h) {
  box(FL_FLAT_BOX); // paints its own background, so a shorter line leaves nothing behind
  labelsize(largest_size);
}

void Zorvel_StatusLine::show_status(std::vector<StatusPiece> pieces, bool changed) {
  pieces_ = std::move(pieces);
  changed_ = changed;
  text_ = changed ? std::string(changed_mark) + " " : "";
  for (const StatusPiece &p : pieces_)
    text_ += p.text;
  int size = largest_size;
  while (size > smallest_size && width_at(size) > w() - 2 * inset)
    --size;
  labelsize(size);
  tooltip(text_.empty() ? nullptr : text_.c_str());
  redraw();
}

int Zorvel_StatusLine::width_at(int size) const {
  int width = 0;
  if (changed_) {
    fl_font(FL_HELVETICA_BOLD, size);
    width += static_cast<int>(fl_width(changed_mark)) + mark_gap;
  }
  fl_font(FL_HELVETICA, size);
  for (const StatusPiece &p : pieces_)
    width += static_cast<int>(fl_width(p.text.c_str()));
  return width;
}

void Zorvel_StatusLine::draw() {
  draw_box();
  fl_push_clip(x() + inset, y(), w() - 2 * inset, h());
  const int size = labelsize();
  int at = x() + inset;
  fl_font(FL_HELVETICA, size);
  const int baseline = y() + (h() + fl_height()) / 2 - fl_descent();
  if (changed_) {
    fl_font(FL_HELVETICA_BOLD, size);
    fl_color(active_r() ? FL_FOREGROUND_COLOR : fl_inactive(FL_FOREGROUND_COLOR));
    fl_draw(changed_mark, at, baseline);
    at += static_cast<int>(fl_width(changed_mark)) + mark_gap;
  }
  fl_font(FL_HELVETICA, size);
  links_.clear();
  for (size_t i = 0; i < pieces_.size(); ++i) {
    const StatusPiece &p = pieces_[i];
    const int width = static_cast<int>(fl_width(p.text.c_str()));
    fl_color(p.link ? FL_BLUE : p.alarm ? FL_RED : FL_FOREGROUND_COLOR);
    fl_draw(p.text.c_str(), at, baseline);
    if (p.link) {
      fl_line(at, baseline + 1, at + width - 1, baseline + 1); // underlined, as links are
      links_.push_back({at, std::min(at + width, x() + w() - inset), i});
    }
    at += width;
  }
  fl_pop_clip();
}

const StatusPiece *Zorvel_StatusLine::link_at(int x) const {
  for (const LinkPlace &l : links_)
    if (x >= l.from && x < l.to && l.piece < pieces_.size()) return &pieces_[l.piece];
  return nullptr;
}

int Zorvel_StatusLine::handle(int event) {
  switch (event) {
  case FL_ENTER:
  case FL_LEAVE:
    return 1; // for the tooltip and the pointer's shape
  case FL_MOVE:
    if (window()) window()->cursor(on_link(Fl::event_x()) ? FL_CURSOR_HAND : FL_CURSOR_DEFAULT);
    return 1;
  case FL_PUSH:
    clicked_ = link_at(Fl::event_x());
    if (!clicked_) return 0;
    if (window()) window()->cursor(FL_CURSOR_DEFAULT);
    do_callback();
    clicked_ = nullptr;
    return 1;
  }
  return Fl_Box::handle(event);
}
