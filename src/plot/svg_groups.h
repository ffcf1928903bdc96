// cairo's SVG writer keeps no names or classes: a drawing marks where each named group starts
// and ends, and the markers are then turned into the group's own tags.
#pragma once

#include <string>
#include <vector>

#include <cairo.h>

// Draws a marker: call it before and after each group's drawing, on an SVG surface only.
void mark_svg_group(cairo_t *cr);

// Replaces the markers in svg (cairo's output) pairwise: the first of each pair by the opening
// tag openings gives for that group, the second by "</g>". False, svg left as it was, when the
// markers are not two per group.
bool wrap_svg_groups(std::string &svg, const std::vector<std::string> &openings);

// Text fit for an attribute value: &, <, > and " escaped.
std::string svg_attribute(const std::string &text);
