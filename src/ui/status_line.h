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
  // Whether x (in window coordinates) is on the link piece as last drawn; a click there
  // fires the callback.
  bool on_link(int x) const { return x >= link_from_ && x < link_to_; }

  static const char *const changed_mark; // "unsaved:"

protected:
  void draw() override;
  int handle(int event) override;

private:
  int width_at(int size) const;

  std::vector<StatusPiece> pieces_; // in order, left to right
  bool changed_ = false;            // the image differs from the file it came from
  std::string text_;                // also the tooltip, for a line too long to show whole
  int link_from_ = 0, link_to_ = 0; // where the link piece was drawn
};
