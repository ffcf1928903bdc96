/*
 * Puts named groups into the SVG text cairo has written. mark_svg_group draws one recognisable
 * path before and after a group, and wrap_svg_groups later swaps those paths in turn for an
 * opening and a closing tag. The openings must therefore stand in the order the groups were drawn,
 * and groups cannot nest.
 */
#include "svg_groups.h"

namespace {

// A tiny square filled even-odd: nothing else in a picture is, so its path is found again in
// the output. White, at the corner, under the background's colour.
constexpr double marker_side = 0.125;
// Spells out the marker_side square as cairo writes it, so the two change together.
constexpr const char *marker_path = "d=\"M 0 0 L 0.125 0 L 0.125 0.125 L 0 0.125 Z M 0 0 \"";
constexpr const char *marker_rule = "fill-rule:evenodd;";

} // namespace

void mark_svg_group(cairo_t *cr) {
  cairo_save(cr);
  // Device coordinates and no clip: a transform would change the path's text, and a clip that
  // leaves out the corner could drop it.
  cairo_identity_matrix(cr);
  cairo_reset_clip(cr);
  cairo_new_path(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, 0, 0, marker_side, marker_side);
  cairo_fill(cr);
  cairo_restore(cr);
}

bool wrap_svg_groups(std::string &svg, const std::vector<std::string> &openings) {
  std::string out;
  out.reserve(svg.size() + openings.size() * 96);
  size_t from = 0, markers = 0;
  for (;;) {
    const size_t d = svg.find(marker_path, from);
    if (d == std::string::npos) break;
    const size_t start = svg.rfind("<path", d);
    const size_t end = svg.find("/>", d);
    // A path start before from lies in text already dealt with, and start - from would wrap round.
    if (start == std::string::npos || start < from || end == std::string::npos) return false;
    if (svg.substr(start, d - start).find(marker_rule) == std::string::npos) return false;
    if (markers / 2 >= openings.size()) return false;
    out.append(svg, from, start - from);
    out += markers % 2 == 0 ? openings[markers / 2] : std::string("</g>");
    ++markers;
    from = end + 2;
  }
  if (markers != openings.size() * 2) return false;
  out.append(svg, from, std::string::npos);
  svg.swap(out);
  return true;
}

std::string svg_attribute(const std::string &text) {
  std::string out;
  // Goes by the input's characters, so the & of an entity just added is not escaped again.
  for (const char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    default:
      out += c;
    }
  }
  return out;
}
