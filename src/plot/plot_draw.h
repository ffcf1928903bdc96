// What the parts of a recording's picture share: colours, text, the time axis.
#pragma once

#include <string>

#include <cairo.h>

#include "tape_picture.h"

constexpr Rgb wave_colour = wave_colour_rgb;
constexpr Rgb text_colour{0.10, 0.10, 0.10};
constexpr Rgb faint_text{0.40, 0.40, 0.40};
constexpr Rgb area_colour{0.975, 0.975, 0.975};

void set_colour(cairo_t *cr, Rgb c, double alpha = 1);

// Text with its left end at x and its baseline at y.
void put_text(cairo_t *cr, double x, double y, const std::string &text, double size,
              Rgb colour = text_colour, bool bold = false);
double text_width(cairo_t *cr, const std::string &text, double size, bool bold = false);

// A time axis under [x, x + w) for seconds [from, to): ticks at a round step, labelled.
void draw_time_axis(cairo_t *cr, double x, double y, double w, double from, double to);

// A rectangle's outline on whole pixels.
void frame(cairo_t *cr, double x, double y, double w, double h, Rgb colour);
