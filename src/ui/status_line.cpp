#include "status_line.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <algorithm>

const char *const Zorvel_StatusLine::changed_mark = "unsaved:";

namespace {

constexpr int inset = 3;    // as the toolkit insets a left-aligned label
constexpr int mark_gap = 4; // between the mark and the text
const char *const ellipsis = "...";

} // namespace

std::vector<StatusPiece> fitted_pieces(const std::vector<StatusPiece> &pieces, int room,
                                       const std::function<int(const std::string &)> &width) {
  int total = 0;
  for (const StatusPiece &p : pieces)
    total += width(p.text);
  if (total <= room) return pieces;
  bool briefer = false;
  for (const StatusPiece &p : pieces)
    briefer = briefer || !p.brief.empty();
  if (briefer) {
    // The short forms first: the line then says all it can before anything is left out.
    std::vector<StatusPiece> brief = pieces;
    for (StatusPiece &p : brief)
      if (!p.brief.empty()) p.text = std::move(p.brief), p.brief.clear();
    return fitted_pieces(brief, room, width);
  }
  // The link is what a person can do about the line: it keeps its room, what comes before it
  // is cut instead.
  for (size_t i = pieces.size(); i-- > 0;) {
    if (!pieces[i].link) continue;
    const std::vector<StatusPiece> before(pieces.begin(), pieces.begin() + i);
    const std::string gap = " ";
    std::vector<StatusPiece> shown =
        fitted_pieces(before, room - width(pieces[i].text) - width(gap), width);
    if (shown.size() < before.size() || (!shown.empty() && shown.back().text == ellipsis))
      shown.push_back({gap}); // "..." does not run into the link
    shown.push_back(pieces[i]);
    return shown;
  }
  std::vector<StatusPiece> shown;
  int used = width(ellipsis);
  size_t n = 0;
  for (; n < pieces.size() && used + width(pieces[n].text) <= room; ++n) {
    used += width(pieces[n].text);
    shown.push_back(pieces[n]);
  }
  if (n == 0 && !pieces.empty()) {
    // Even the first piece is too long: its words that fit, never half a word, and never
    // ending on a number, which would read as one cut short.
    StatusPiece first = pieces[0];
    size_t space = first.text.size();
    while ((space = first.text.rfind(' ', space - 1)) != std::string::npos && space > 0) {
      const size_t word = first.text.rfind(' ', space - 1);
      const char starts = first.text[word == std::string::npos ? 0 : word + 1];
      if (starts >= '0' && starts <= '9') continue;
      if (width(first.text.substr(0, space)) + used <= room) break;
    }
    first.text = space == std::string::npos ? std::string() : first.text.substr(0, space);
    if (!first.text.empty()) shown.push_back(first);
  }
  // A separator left last says nothing.
  while (!shown.empty() && (shown.back().text == "; " || shown.back().text == " "))
    shown.pop_back();
  // What is left out starts inside the first piece when that was cut.
  bool alarm_left_out = n == 0 && !pieces.empty() && pieces[0].alarm;
  for (size_t i = std::max<size_t>(n, 1); i < pieces.size(); ++i)
    alarm_left_out = alarm_left_out || pieces[i].alarm;
  shown.push_back({ellipsis, alarm_left_out});
  return shown;
}

Zorvel_StatusLine::Zorvel_StatusLine(int x, int y, int w, int h) : Fl_Box(x, y, w, h) {
  box(FL_FLAT_BOX); // paints its own background, so a shorter line leaves nothing behind
  labelsize(side_text_size);
}

void Zorvel_StatusLine::show_status(std::vector<StatusPiece> pieces, bool changed) {
  pieces_ = std::move(pieces);
  changed_ = changed;
  text_ = changed ? std::string(changed_mark) + " " : "";
  for (const StatusPiece &p : pieces_)
    text_ += p.text;
  fl_font(FL_HELVETICA, labelsize());
  shown_ = fitted_pieces(pieces_, w() - 2 * inset - mark_width(), [](const std::string &t) {
    return static_cast<int>(fl_width(t.c_str()));
  });
  tooltip(text_.empty() ? nullptr : text_.c_str());
  redraw();
}

std::string Zorvel_StatusLine::shown_text() const {
  std::string shown = changed_ ? std::string(changed_mark) + " " : "";
  for (const StatusPiece &p : shown_)
    shown += p.text;
  return shown;
}

int Zorvel_StatusLine::mark_width() const {
  if (!changed_) return 0;
  fl_font(FL_HELVETICA_BOLD, labelsize());
  const int width = static_cast<int>(fl_width(changed_mark)) + mark_gap;
  fl_font(FL_HELVETICA, labelsize());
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
  for (size_t i = 0; i < shown_.size(); ++i) {
    const StatusPiece &p = shown_[i];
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
    if (x >= l.from && x < l.to && l.piece < shown_.size()) return &shown_[l.piece];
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
