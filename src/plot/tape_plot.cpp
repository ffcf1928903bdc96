/*
 * Draws a recording as PNG or SVG into a string: an overview on top and, below it, close views of
 * chosen blocks. draw_tape_plot settles the stretch, the blocks and the heights, prepares the
 * close views, and only then creates the surface and draws. For SVG, each numbered block and close
 * view is drawn between two markers and its opening tag is pushed to openings; once cairo has
 * written everything, wrap_svg_groups turns the markers into groups. Pushes and markers must stay
 * in the same order.
 */
#include "tape_plot.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>

#include <cairo-svg.h>

#include "close_view.h"
#include "plot_draw.h"
#include "svg_groups.h"

namespace {

constexpr int close_view_height = 230;
constexpr int overview_height = 360;
constexpr int smallest_overview = 260;   // still room for the labels, the sound and the axis
constexpr int smallest_close_view = 120; // the title, a few cycles, their axis

// Only s is lowered, so tail must be lower case: "Take.PNG" ends with ".png".
bool ends_with(const std::string &s, const char *tail) {
  const std::string t(tail);
  if (s.size() < t.size()) return false;
  for (size_t i = 0; i < t.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - t.size() + i])) != t[i]) return false;
  return true;
}

void draw_legend(cairo_t *cr, double x, double y, bool cut) {
  const struct {
    SpanKind kind;
    const char *text;
  } keys[] = {{SpanKind::leader, "leader"},
              {SpanKind::good, "block read"},
              {SpanKind::bad, "bad block"},
              {SpanKind::unread, "tape tones, no block read"},
              {SpanKind::cut, "block cut short"}};
  for (const auto &k : keys) {
    if (k.kind == SpanKind::cut && !cut) continue;
    set_colour(cr, span_colour(k.kind));
    cairo_rectangle(cr, x, y - 9, 14, 10);
    cairo_fill(cr);
    put_text(cr, x + 18, y, k.text, 11, faint_text);
    x += 18 + text_width(cr, k.text, 11) + 18;
  }
  put_text(cr, x, y, "no colour: silence or noise", 11, faint_text);
}

// The whole recording or a stretch of it; each block's strip and label inside its SVG group.
void draw_overview(cairo_t *cr, const TapePicture &p, double from, double to, const PlotBox &box,
                   bool mark, std::vector<std::string> &openings) {
  const int rate = p.rate();
  const double a = from * rate, b = to * rate;
  const double left = box.x + 10, width = box.w - 20;
  // Sample a falls on left and b on left + width. Needs to > from, which draw_tape_plot checks, or
  // it would divide by 0.
  const auto x_of = [&](double sample) { return left + (sample - a) / (b - a) * width; };
  put_text(cr, left, box.y + 18, picture_summary(p), 13, text_colour, true);

  // In a box 360 high the sound starts 62 down and is 360 - 62 - 50 = 248 high; the 50 left hold
  // the axis and the legend.
  const double label_y = box.y + 40, strip_y = box.y + 46, strip_h = 14;
  const double wave_y = strip_y + strip_h + 2, wave_h = box.h - (wave_y - box.y) - 50;
  set_colour(cr, area_colour);
  cairo_rectangle(cr, left, wave_y, width, wave_h);
  cairo_fill(cr);

  cairo_save(cr);
  cairo_rectangle(cr, left, box.y, width, box.h);
  cairo_clip(cr);
  // Faint backgrounds behind the sound, so that the stretches show through it.
  for (const TapeSpan &s : p.spans) {
    // Only stretches wholly outside are skipped; one partly in view is drawn at full length and
    // the clip cuts it.
    if (s.end < a || s.start > b) continue;
    set_colour(cr, span_colour(s.kind), 0.16);
    const double x0 = x_of(s.start);
    cairo_rectangle(cr, x0, wave_y, std::max(1.0, x_of(s.end) - x0), wave_h);
    cairo_fill(cr);
  }
  // The envelope, one column a pixel, scaled to the loudest of the view.
  const size_t columns = static_cast<size_t>(std::max(1.0, width));
  std::vector<float> lo(columns), hi(columns);
  p.envelope.columns(a, b, lo, hi);
  float peak = 0;
  for (size_t c = 0; c < columns; ++c)
    peak = std::max({peak, std::fabs(lo[c]), std::fabs(hi[c])});
  // The loudest value reaches 92% of half the height: a peak of 0.5 gives a gain of 1.84. Silence
  // has no peak to divide by, so it gets 1.
  const double gain = peak > 0 ? 0.92 / peak : 1, mid = wave_y + wave_h / 2;
  set_colour(cr, wave_colour);
  for (size_t c = 0; c < columns; ++c) {
    // y grows downwards, so hi gives the top. A column is at least a pixel high, which draws
    // silence as a line.
    const double top = mid - hi[c] * gain * wave_h / 2, bottom = mid - lo[c] * gain * wave_h / 2;
    cairo_rectangle(cr, left + static_cast<double>(c), top, 1, std::max(1.0, bottom - top));
  }
  cairo_fill(cr);
  // Where each bad block's reading first failed.
  for (size_t i = 0; i < p.import.tape.places.size() && i < p.import.image.blocks.size(); ++i) {
    const double f = p.import.tape.places[i].fault;
    if (f < a || f > b || cas_block_good(p.import.image.blocks[i])) continue;
    set_colour(cr, span_colour(SpanKind::bad));
    cairo_set_line_width(cr, 1.5);
    const double fx = std::floor(x_of(f)) + 0.5;
    cairo_move_to(cr, fx, wave_y);
    cairo_line_to(cr, fx, wave_y + wave_h);
    cairo_stroke(cr);
  }

  const std::vector<SpanLabel> labels = place_labels(
      p.spans, x_of, [cr](const std::string &t) { return text_width(cr, t, 11, true); }, left,
      left + width);
  std::vector<const SpanLabel *> label_of(p.spans.size(), nullptr);
  for (const SpanLabel &l : labels)
    label_of[l.span] = &l;
  // Numbered blocks come second, so their strips lie over a leader or other stretch they touch.
  for (const bool blocks : {false, true}) {
    for (size_t i = 0; i < p.spans.size(); ++i) {
      const TapeSpan &s = p.spans[i];
      if (s.end < a || s.start > b || (s.block >= 0) != blocks) continue;
      // One opening for two markers, with the strip and label between them; wrap_svg_groups
      // refuses any other count.
      if (mark && blocks) {
        openings.push_back(
            std::string("<g class=\"block ") + (s.kind == SpanKind::good ? "good" : "bad") +
            "\" data-block=\"" + std::to_string(s.block) + "\" data-start=\"" +
            seconds_text(s.start, rate) + "\" data-end=\"" + seconds_text(s.end, rate) + "\">");
        mark_svg_group(cr);
      }
      const double x0 = x_of(s.start);
      set_colour(cr, span_colour(s.kind));
      cairo_rectangle(cr, x0, strip_y, std::max(1.0, x_of(s.end) - x0), strip_h);
      cairo_fill(cr);
      if (const SpanLabel *l = label_of[i]) {
        const double w = text_width(cr, l->text, 11, true);
        const Rgb c = s.kind == SpanKind::bad ? span_colour(SpanKind::bad) : text_colour;
        put_text(cr, l->x - w / 2, label_y, l->text, 11, c, true);
      }
      if (mark && blocks) mark_svg_group(cr);
    }
  }
  // Lifts the clip: axis labels may reach 4 pixels past either end.
  cairo_restore(cr);
  draw_time_axis(cr, left, wave_y + wave_h + 4, width, from, to);
  draw_legend(cr, left, box.y + box.h - 8, p.import.tape.ends_inside_block);
}

// cairo hands its output over piece by piece, for PNG and SVG alike, so each piece is added to the
// string.
cairo_status_t append(void *closure, const unsigned char *data, unsigned int length) {
  static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

struct SurfaceFree {
  void operator()(cairo_surface_t *s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
  void operator()(cairo_t *c) const { cairo_destroy(c); }
};

} // namespace

// Judges by the ending alone, in capitals or not; format is untouched when it returns false.
bool plot_format_for(const std::string &path, PlotFormat &format) {
  if (ends_with(path, ".png")) {
    format = PlotFormat::png;
    return true;
  }
  if (ends_with(path, ".svg")) {
    format = PlotFormat::svg;
    return true;
  }
  return false;
}

bool draw_tape_plot(const TapePicture &picture, const PlotRequest &request, PlotFormat format,
                    std::string &bytes, std::string &reason) {
  const double seconds = picture.seconds();
  const double from = std::max(0.0, request.from);
  // A negative to means the end of the recording.
  const double to = request.to < 0 ? seconds : std::min(request.to, seconds);
  // Written so that a NaN in to is refused as well.
  if (!(to > from)) {
    reason =
        "nothing to draw between " + std::to_string(from) + " s and " + std::to_string(to) + " s";
    return false;
  }
  // The blocks looked at closely: the one asked for, or the bad ones in the stretch drawn.
  std::vector<size_t> close;
  const std::vector<CasBlock> &blocks = picture.import.image.blocks;
  const std::vector<TapeBlockPlace> &places = picture.import.tape.places;
  if (request.block >= 0) {
    // Needs both a decoded block and its place, so the block a recording breaks off in is refused.
    if (static_cast<size_t>(request.block) >= std::min(blocks.size(), places.size())) {
      reason = "the recording has no block " + std::to_string(request.block);
      return false;
    }
    close.push_back(static_cast<size_t>(request.block));
  } else {
    // Places are in samples, from and to in seconds, hence the rate. A block that only touches the
    // stretch counts, and the first most_close_views are kept.
    for (size_t i = 0; i < blocks.size() && i < places.size(); ++i)
      if (!cas_block_good(blocks[i]) && places[i].end >= from * picture.rate() &&
          places[i].sync_start <= to * picture.rate() && close.size() < most_close_views)
        close.push_back(i);
  }
  // A height asked for keeps only the close views that fit it, each still tall enough to read.
  const int width = std::min(std::max(request.width, smallest_plot_width), largest_plot_side);
  if (request.height > 0) {
    // A height of 600 leaves 340 below the smallest overview, room for two close views of 120;
    // less than 380 leaves none.
    const int room = std::max(0, request.height - smallest_overview) / smallest_close_view;
    if (close.size() > static_cast<size_t>(room)) close.resize(static_cast<size_t>(room));
  }
  std::vector<CloseView> views(close.size());
  // All are prepared before bytes is cleared, so a failure here leaves the caller's string as it
  // was.
  for (size_t i = 0; i < close.size(); ++i)
    if (!prepare_close_view(picture, close[i], views[i], reason)) return false;

  const int wanted = overview_height + static_cast<int>(views.size()) * close_view_height;
  const int height =
      std::min(std::max(request.height > 0 ? request.height : wanted, smallest_plot_height),
               largest_plot_side);
  // Size limits aside, two views by default make 360 + 460 = 820, which gives 360 to the overview
  // and 230 to each view. At 600 the overview would get 140, so it is held at 260 and each view
  // gets 170.
  const double top_h =
      views.empty() ? height
                    : std::max(double{smallest_overview},
                               height - static_cast<double>(views.size()) * close_view_height);
  const double view_h = views.empty() ? 0 : (height - top_h) / static_cast<double>(views.size());

  bytes.clear();
  // The SVG surface keeps a pointer to bytes and may write until it is finished, so bytes must
  // outlive it.
  std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
      format == PlotFormat::png
          ? cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)
          : cairo_svg_surface_create_for_stream(append, &bytes, width, height));
  if (format == PlotFormat::svg)
    cairo_svg_surface_set_document_unit(surface.get(), CAIRO_SVG_UNIT_PX);
  std::vector<std::string> openings;
  {
    std::unique_ptr<cairo_t, ContextFree> cr(cairo_create(surface.get()));
    cairo_t *c = cr.get();
    cairo_set_source_rgb(c, 1, 1, 1);
    cairo_paint(c);
    draw_overview(c, picture, from, to, {0, 0, double(width), top_h}, format == PlotFormat::svg,
                  openings);
    for (size_t i = 0; i < views.size(); ++i) {
      const bool mark = format == PlotFormat::svg;
      if (mark) {
        openings.push_back("<g class=\"close-view\" data-block=\"" +
                           std::to_string(views[i].block) + "\">");
        mark_svg_group(c);
      }
      draw_close_view(c, picture, views[i],
                      {10, top_h + view_h * static_cast<double>(i), width - 20.0, view_h - 8});
      if (mark) mark_svg_group(c);
    }
    // A cairo context keeps its first error and ignores later drawing, so one check covers it all.
    if (cairo_status(c) != CAIRO_STATUS_SUCCESS) {
      reason = cairo_status_to_string(cairo_status(c));
      return false;
    }
  }
  cairo_status_t status;
  if (format == PlotFormat::png) {
    cairo_surface_flush(surface.get());
    status = cairo_surface_write_to_png_stream(surface.get(), append, &bytes);
  } else {
    // cairo may hold back the end of the SVG until finish, so bytes is complete, and ready for
    // wrap_svg_groups, only after it.
    cairo_surface_finish(surface.get());
    status = cairo_surface_status(surface.get());
  }
  if (status != CAIRO_STATUS_SUCCESS) {
    reason = cairo_status_to_string(status);
    return false;
  }
  if (format == PlotFormat::svg && !wrap_svg_groups(bytes, openings)) {
    reason = "the drawing's blocks could not be named in the SVG";
    return false;
  }
  return true;
}
