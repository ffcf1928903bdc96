/*
 * Draws a recording's envelope over its coloured spans and lets the mouse zoom, scroll and pick
 * blocks in it. After construction the range shown changes only through view(), which clamps it,
 * and x_of maps samples to pixels for both drawing and hit-testing, so the two agree. Each side
 * has one window slot: show_recording_view fills it from the side's decoding and ties clicks to
 * the list, follow_list_selection carries a list selection the other way, and close_recording_view
 * empties it.
 */
#include "recording_view.h"

#include <FL/Fl.H>
#include <FL/Fl_Select_Browser.H>
#include <FL/fl_draw.H>
#include <algorithm>
#include <cmath>

#include "side.h"

namespace {

constexpr int margin = 8;
constexpr int title_h = 22, label_h = 16, strip_h = 12, axis_h = 34, hint_h = 18;
constexpr double finest_zoom = 2; // samples a pixel at the closest

Fl_Color colour_of(Rgb c, double alpha = 1) {
  // No alpha in the toolkit's drawing: a faint colour is the colour mixed into white.
  const auto mix = [alpha](double v) {
    // Components run from 0 to 1: at alpha 0.16 a 0 becomes 0.84, drawn as 214, while a 1 stays
    // 255 at any alpha.
    return static_cast<uchar>(std::lround(255 * (v * alpha + (1 - alpha))));
  };
  return fl_rgb_color(mix(c.r), mix(c.g), mix(c.b));
}

} // namespace

Zorvel_TapeCanvas::Zorvel_TapeCanvas(int x, int y, int w, int h,
                                     std::shared_ptr<const TapePicture> picture)
    : Fl_Widget(x, y, w, h), picture_(std::move(picture)) {
  // At least 1, so that an empty recording does not make x_of divide by zero.
  to_ = std::max<double>(1, static_cast<double>(picture_->import.frames));
}

void Zorvel_TapeCanvas::view(double from, double to) {
  const double frames = std::max<double>(1, static_cast<double>(picture_->import.frames));
  // The width is settled first, then the start is moved to fit it. With 100,000 frames and a
  // widget 600 wide, asking for 99,000 to 99,500 gives the least width, 1,200, and so 98,800 to
  // 100,000. A recording shorter than the least width is shown whole.
  double width = std::min(frames, std::max(to - from, finest_zoom * std::max(1, w())));
  from = std::min(std::max(0.0, from), frames - width);
  from_ = from;
  to_ = from + width;
  redraw();
}

void Zorvel_TapeCanvas::show_block(int block) {
  marked_ = block;
  for (const TapeSpan &s : picture_->spans) {
    if (s.block != block) continue;
    // In a view of 44,100 samples a block of 1,000 counts as narrow (30,000 is less), and the view
    // shrinks to 3,000 around it; one of 2,000 keeps the zoom and is only centred.
    const double width = to_ - from_, length = s.end - s.start;
    // A block too narrow to pick out is shown a third of the width across.
    const double wanted = length * 30 < width ? length * 3 : width;
    const double mid = (s.start + s.end) / 2;
    view(mid - wanted / 2, mid + wanted / 2);
    return;
  }
  // No span carries this number: the view stays, but the old mark has to be drawn away.
  redraw();
}

double Zorvel_TapeCanvas::x_of(double sample) const {
  const int left = x() + margin, width = w() - 2 * margin;
  return left + (sample - from_) / (to_ - from_) * width;
}

int Zorvel_TapeCanvas::block_at(int px) const {
  // Rounded outwards as draw() does, so a block thinner than a pixel can still be hit. Where two
  // blocks share a pixel, the first in the list wins.
  for (const TapeSpan &s : picture_->spans)
    if (s.block >= 0 && px >= std::floor(x_of(s.start)) && px <= std::ceil(x_of(s.end)))
      return s.block;
  return -1;
}

int Zorvel_TapeCanvas::wave_top() const {
  return y() + title_h + label_h + strip_h + 2;
}
int Zorvel_TapeCanvas::wave_bottom() const {
  return y() + h() - axis_h - hint_h;
}

void Zorvel_TapeCanvas::draw_axis(int left, int width, int ay) {
  const int rate = picture_->rate();
  const double from = from_ / rate, to = to_ / rate, per_second = width / (to - from);
  const double step = time_step(per_second);
  fl_color(fl_rgb_color(100, 100, 100));
  fl_xyline(left, ay, left + width);
  fl_font(FL_HELVETICA, 11);
  // Ticks sit on multiples of the step, not on the left edge: from 2.3 s with a step of 0.5 the
  // first is at 2.5, so they travel with the sound while scrolling.
  for (double t = std::ceil(from / step) * step; t <= to; t += step) {
    const int tx = static_cast<int>(std::floor(left + (t - from) * per_second));
    fl_yxline(tx, ay, ay + 4);
    const std::string label = time_label(t, step);
    const int lw = static_cast<int>(fl_width(label.c_str()));
    // Only the label is dropped near an edge; its tick is already drawn.
    if (tx - lw / 2 < left - 4 || tx + lw / 2 > left + width + 4) continue;
    fl_draw(label.c_str(), tx - lw / 2, ay + 16);
  }
}

void Zorvel_TapeCanvas::draw() {
  const TapePicture &p = *picture_;
  fl_push_clip(x(), y(), w(), h());
  fl_rectf(x(), y(), w(), h(), FL_WHITE);
  const int left = x() + margin, width = w() - 2 * margin;
  fl_font(FL_HELVETICA_BOLD, 13);
  fl_color(FL_BLACK);
  fl_draw(picture_summary(p).c_str(), left, y() + 16);

  const int top = wave_top(), bottom = wave_bottom(), strip_y = top - strip_h - 2;
  fl_rectf(left, top, width, bottom - top, fl_rgb_color(248, 248, 248));
  // Spans partly in view have ends outside it; this clip keeps them off the margins.
  fl_push_clip(left, y(), width, h());
  const auto span_x = [this](const TapeSpan &s, int &x0, int &x1) {
    x0 = static_cast<int>(std::floor(x_of(s.start)));
    // At least one pixel wide, so a short span does not vanish when zoomed out.
    x1 = std::max(x0 + 1, static_cast<int>(std::ceil(x_of(s.end))));
  };
  for (const TapeSpan &s : p.spans) {
    if (s.end < from_ || s.start > to_) continue;
    int x0, x1;
    span_x(s, x0, x1);
    fl_rectf(x0, top, x1 - x0, bottom - top, colour_of(span_colour(s.kind), 0.16));
  }
  // The envelope: a few thousand numbers whatever the length of the recording.
  lo_.resize(static_cast<size_t>(std::max(1, width)));
  p.envelope.columns(from_, to_, lo_, hi_);
  // The loudest column in view, not in the recording, sets the scale: a peak of 0.5 gives a gain
  // of 1.84 and fills 92 % of the half height. Quiet parts therefore grow when zoomed in on, and
  // pure silence keeps a gain of 1.
  float peak = 0;
  for (size_t c = 0; c < lo_.size(); ++c)
    peak = std::max({peak, std::fabs(lo_[c]), std::fabs(hi_[c])});
  const double gain = peak > 0 ? 0.92 / peak : 1, mid = (top + bottom) / 2.0,
               half = (bottom - top) / 2.0;
  fl_color(colour_of(wave_colour_rgb));
  for (size_t c = 0; c < lo_.size(); ++c) {
    const int y0 = static_cast<int>(std::lround(mid - hi_[c] * gain * half));
    const int y1 = static_cast<int>(std::lround(mid - lo_[c] * gain * half));
    fl_yxline(left + static_cast<int>(c), y0, std::max(y0, y1));
  }
  const std::vector<TapeBlockPlace> &places = p.import.tape.places;
  fl_color(colour_of(span_colour(SpanKind::bad)));
  // Places and blocks are matched by index, so the loop ends with the shorter of the two.
  for (size_t i = 0; i < places.size() && i < p.import.image.blocks.size(); ++i)
    if (places[i].fault >= from_ && places[i].fault <= to_ &&
        !cas_block_good(p.import.image.blocks[i]))
      fl_yxline(static_cast<int>(x_of(places[i].fault)), top, bottom);
  // Blocks go in a second pass, over the other spans, so a neighbour rounded onto the same pixel
  // cannot cover a block or the frame of the marked one.
  for (const bool blocks : {false, true})
    for (const TapeSpan &s : p.spans) {
      if (s.end < from_ || s.start > to_ || (s.block >= 0) != blocks) continue;
      int x0, x1;
      span_x(s, x0, x1);
      fl_rectf(x0, strip_y, x1 - x0, strip_h, colour_of(span_colour(s.kind)));
      if (s.block >= 0 && s.block == marked_) {
        fl_color(FL_BLACK);
        fl_line_style(FL_SOLID, 2);
        fl_rect(x0 - 1, strip_y - 1, x1 - x0 + 2, bottom - strip_y + 2);
        fl_line_style(0);
      }
    }
  // Has to be set before place_labels, whose width callback measures in the current font.
  fl_font(FL_HELVETICA_BOLD, 11);
  for (const SpanLabel &l : place_labels(
           p.spans, [this](double s) { return x_of(s); },
           [](const std::string &t) { return fl_width(t.c_str()); }, left, left + width)) {
    const bool bad = p.spans[l.span].kind == SpanKind::bad;
    fl_color(bad ? colour_of(span_colour(SpanKind::bad)) : FL_BLACK);
    fl_draw(l.text.c_str(), static_cast<int>(l.x - fl_width(l.text.c_str()) / 2), strip_y - 4);
  }
  fl_pop_clip();
  // Drawn after the inner clip is gone, since its labels may reach 4 pixels into the margins.
  draw_axis(left, width, bottom + 3);
  fl_font(FL_HELVETICA, 11);
  fl_color(fl_rgb_color(100, 100, 100));
  fl_draw("wheel: zoom   drag: scroll   click a block: select its line in the list", left,
          y() + h() - 5);
  fl_pop_clip();
}

int Zorvel_TapeCanvas::handle(int event) {
  switch (event) {
  case FL_ENTER:
  case FL_LEAVE:
  case FL_FOCUS:
  case FL_UNFOCUS:
    return 1;
  case FL_MOUSEWHEEL: {
    if (Fl::event_dy() == 0) return 0;
    // The sample under the pointer stays where it is.
    const double at =
        from_ + (Fl::event_x() - x() - margin) / double(w() - 2 * margin) * (to_ - from_);
    // Both ends move in proportion to their distance from the pointer: 1,000 to 3,000 with the
    // pointer at 2,000 becomes 1,200 to 2,800 at 0.8. Only where view() clamps can the sample
    // under the pointer shift.
    const double factor = Fl::event_dy() > 0 ? 1.25 : 0.8;
    view(at - (at - from_) * factor, at + (to_ - at) * factor);
    return 1;
  }
  case FL_PUSH:
    if (Fl::event_button() != FL_LEFT_MOUSE) return 0;
    push_x_ = Fl::event_x();
    push_from_ = from_;
    dragged_ = false;
    return 1;
  case FL_DRAG: {
    const int dx = Fl::event_x() - push_x_;
    // Once past 3 pixels it stays a drag, even if the pointer comes back, so its release selects
    // nothing.
    if (std::abs(dx) > 3) dragged_ = true;
    if (!dragged_) return 1;
    const double per_pixel = (to_ - from_) / (w() - 2 * margin);
    // Reckoned from where the press began, not from the last event, so pulling past an end and
    // back leaves no drift. At 10 samples a pixel, 50 pixels to the right shows 500 samples
    // earlier.
    view(push_from_ - dx * per_pixel, push_from_ - dx * per_pixel + (to_ - from_));
    return 1;
  }
  case FL_RELEASE:
    if (!dragged_) {
      const int block = block_at(Fl::event_x());
      if (block >= 0) {
        marked_ = block;
        redraw();
        if (on_block) on_block(block);
      }
    }
    return 1;
  }
  return Fl_Widget::handle(event);
}

Zorvel_RecordingView::Zorvel_RecordingView(std::shared_ptr<const TapePicture> picture,
                                           const char *title)
    : Fl_Double_Window(1100, 330, title) {
  // Made while the window is the current group, so it becomes the window's child and is deleted
  // with it.
  canvas_ = new Zorvel_TapeCanvas(0, 0, w(), h(), std::move(picture));
  resizable(canvas_);
  // The least width also keeps the drawing width, w() less both margins, above zero for the
  // divisions in the canvas.
  size_range(600, 220);
  end();
}

// The side's link to its window.
namespace {

std::unique_ptr<Zorvel_RecordingView> views[2];

// Sides are told apart by address: a copy of left_side would get the right side's slot.
std::unique_ptr<Zorvel_RecordingView> &view_slot(const Side &side) {
  return views[&side == &left_side ? 0 : 1];
}

} // namespace

Zorvel_RecordingView *recording_view_of(const Side &side) {
  return view_slot(side).get();
}

bool show_recording_view(Side &side, std::string &reason) {
  std::unique_ptr<Zorvel_RecordingView> &slot = view_slot(side);
  // An open window is reused with the picture it has, so close_recording_view must run before the
  // side takes another recording.
  if (!slot) {
    if (!side.decoding) {
      reason = "the side holds no recording";
      return false;
    }
    auto picture = std::make_shared<TapePicture>();
    picture->path = side.image.path;
    const TapeImport &d = *side.decoding;
    TapeImport &i = picture->import; // an image is not copied whole: its blocks are enough
    i.image.blocks = d.image.blocks;
    i.tape = d.tape;
    i.sample_rate = d.sample_rate;
    i.channels = d.channels;
    i.channel = d.channel;
    i.frames = d.frames;
    i.frames_said = d.frames_said;
    i.strength = d.strength;
    i.unread = d.unread;
    // The slot is filled only after this succeeds, so a failure leaves no window and the next call
    // tries afresh.
    if (!gather_picture(*picture, reason)) return false;
    side.view_title = "Zorvel: " + side.image.path;
    slot = std::make_unique<Zorvel_RecordingView>(picture, side.view_title.c_str());
    Fl_Select_Browser *list = side.list;
    // Setting the list's value from code does not run its callback, so a click on the canvas does
    // not come back as a selection and recentre the view.
    slot->canvas()->on_block = [list](int block) {
      // Line 1 is the list's header; a block's line follows it.
      const int line = block + 2;
      // The list can be shorter than the picture's own copy of the blocks.
      if (line > list->size()) return;
      list->value(line);
      if (!list->displayed(line)) list->middleline(line);
    };
  }
  slot->show();
  // A line selected before the window opened is marked at once.
  follow_list_selection(side);
  return true;
}

void follow_list_selection(Side &side) {
  Zorvel_RecordingView *view = recording_view_of(side);
  if (!view || !side.list || side.list->value() < 2) return;
  view->canvas()->show_block(side.list->value() - 2);
}

void close_recording_view(Side &side) {
  std::unique_ptr<Zorvel_RecordingView> &slot = view_slot(side);
  if (slot) slot->hide();
  slot.reset();
}
