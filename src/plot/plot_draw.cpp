/*
 * Small cairo helpers for text, a time axis and outlines. put_text and text_width pick the font
 * through the same choose_font, so a measured width is the width drawn, and draw_time_axis centres
 * its labels on that. The helpers set the colour, font or line width they need on cr and leave it
 * so.
 */
#include "plot_draw.h"

#include <cmath>
#include <cstdio>

void set_colour(cairo_t *cr, Rgb c, double alpha) {
  if (alpha >= 1)
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
  else
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

namespace {
void choose_font(cairo_t *cr, double size, bool bold) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}
} // namespace

void put_text(cairo_t *cr, double x, double y, const std::string &text, double size, Rgb colour,
              bool bold) {
  choose_font(cr, size, bold);
  set_colour(cr, colour);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text.c_str());
  // cairo_show_text leaves a current point after the text, which a later line would start from.
  cairo_new_path(cr);
}

double text_width(cairo_t *cr, const std::string &text, double size, bool bold) {
  choose_font(cr, size, bold);
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  return e.x_advance;
}

void draw_time_axis(cairo_t *cr, double x, double y, double w, double from, double to) {
  if (!(to > from) || w <= 0) return;
  const double per_second = w / (to - from);
  const double step = time_step(per_second);
  set_colour(cr, faint_text);
  cairo_set_line_width(cr, 1);
  cairo_move_to(cr, x, std::floor(y) + 0.5);
  cairo_line_to(cr, x + w, std::floor(y) + 0.5);
  cairo_stroke(cr);
  // From 0.7 s with a step of 1 the first tick is at 1; the small allowance keeps a tick due at to
  // when the additions round up.
  for (double t = std::ceil(from / step) * step; t <= to + step * 1e-6; t += step) {
    const double tx = std::floor(x + (t - from) * per_second) + 0.5;
    set_colour(cr, faint_text);
    cairo_move_to(cr, tx, y);
    cairo_line_to(cr, tx, y + 5);
    cairo_stroke(cr);
    const std::string label = time_label(t, step);
    const double lw = text_width(cr, label, 11);
    double lx = tx - lw / 2;
    if (lx < x - 4 || lx + lw > x + w + 4) continue; // no label hangs out of the axis
    put_text(cr, lx, y + 17, label, 11, faint_text);
  }
}

void frame(cairo_t *cr, double x, double y, double w, double h, Rgb colour) {
  set_colour(cr, colour);
  cairo_set_line_width(cr, 1);
  // x 10 and w 100 run from 10.5 to 109.5, so the line fills pixels 10 to 109.
  cairo_rectangle(cr, std::floor(x) + 0.5, std::floor(y) + 0.5, std::floor(w) - 1,
                  std::floor(h) - 1);
  cairo_stroke(cr);
}
