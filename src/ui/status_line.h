// The line under each side's buttons: how its file was read, and a mark while it holds
// changes that are not saved.
#pragma once

#include <string>
#include <vector>

#include <FL/Fl_Box.H>

#include "reading_status.h"

class Zorvel_StatusLine : public Fl_Box {
public:
  Zorvel_StatusLine(int x, int y, int w, int h);

  // Shows the pieces, behind the mark when `changed`; shrinks the text to fit if it can.
  void show_status(std::vector<StatusPiece> pieces, bool changed);

  const std::vector<StatusPiece> &pieces() const { return pieces_; }
  bool changed() const { return changed_; }
  // The whole line as plain text, mark included: what a person reads.
  const std::string &text() const { return text_; }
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
  int width_at(int size) const;

  std::vector<StatusPiece> pieces_; // in order, left to right
  bool changed_ = false;            // the image differs from the file it came from
  std::string text_;                // also the tooltip, for a line too long to show whole
  struct LinkPlace {
    int from, to;
    size_t piece;
  };
  std::vector<LinkPlace> links_; // where the link pieces were drawn
  const StatusPiece *clicked_ = nullptr;
};
