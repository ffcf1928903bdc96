// The line under each side's buttons: how its file was read, and a mark while it holds
// changes that are not saved.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <FL/Fl_Box.H>

#include "reading_status.h"

// One size for the lists, the path labels and the status lines, so that the two sides read
// alike: the lists' own, which nothing goes below.
constexpr int side_text_size = 14;

// The pieces that fit in room: all of them, else their short forms where they have one, then
// whole pieces from the start and "..." (red when a red piece is left out), so that no number
// is ever cut in two. A first piece too long alone is cut at
// a space. width measures a text as it will be drawn.
std::vector<StatusPiece> fitted_pieces(const std::vector<StatusPiece> &pieces, int room,
                                       const std::function<int(const std::string &)> &width);

class Zorvel_StatusLine : public Fl_Box {
public:
  Zorvel_StatusLine(int x, int y, int w, int h);

  // Shows the pieces, behind the mark when `changed`; what does not fit is left out at a
  // boundary between pieces and the whole line is in the tooltip.
  void show_status(std::vector<StatusPiece> pieces, bool changed);

  const std::vector<StatusPiece> &pieces() const { return pieces_; }
  bool changed() const { return changed_; }
  // The whole line as plain text, mark included: what a person reads.
  const std::string &text() const { return text_; }
  // The line as drawn, mark included: text() or its start and "...".
  std::string shown_text() const;
  // The link piece under x (in window coordinates) as last drawn, or null; a click on one
  // fires the callback, and clicked() tells which it was.
  const StatusPiece *link_at(int x) const;
  bool on_link(int x) const { return link_at(x) != nullptr; }
  const StatusPiece *clicked() const { return clicked_; }

  static const char *const changed_mark; // "unsaved:"

protected:
  void draw() override;
  int handle(int event) override;

private:
  int mark_width() const;

  std::vector<StatusPiece> pieces_; // in order, left to right
  std::vector<StatusPiece> shown_;  // the pieces that fit, as drawn
  bool changed_ = false;            // the image differs from the file it came from
  std::string text_;                // also the tooltip, for a line too long to show whole
  struct LinkPlace {
    int from, to;
    size_t piece;
  };
  std::vector<LinkPlace> links_; // where the link pieces were drawn
  const StatusPiece *clicked_ = nullptr;
};
