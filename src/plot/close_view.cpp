/*
 * Shows one tape block's sound close up, around its sync byte when it read well or around the
 * trouble when it did not. prepare_close_view reads the samples from the sound file, splits them
 * into bit cycles and picks the cycle to look at; draw_close_view then paints that result without
 * reading the file again. Positions are sample numbers counted from the start of the sound, so
 * view.first is subtracted to index view.samples.
 */
#include "close_view.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "block_text.h"
#include "plot_draw.h"
#include "sound_stream.h"

namespace {

constexpr double lead_seconds = 0.03; // leader before the sync: the tape's speed
constexpr double tail_seconds = 0.03; // sound after the cycle looked at
constexpr size_t cycles_around = 12;  // cycles shown on either side of it

// At 44100 samples a second, 66150.5 gives "1.500 s, sample 66150".
std::string place_text(double samples, int rate) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f s, sample %" PRId64, samples / rate,
                static_cast<int64_t>(std::floor(samples)));
  return text;
}

} // namespace

// False, with reason set by read_channel, only when the sound cannot be read; a block without bits
// still gives true. The block index must be valid for both the places and the image's blocks, as
// it is not checked.
bool prepare_close_view(const TapePicture &picture, size_t block, CloseView &view,
                        std::string &reason) {
  const TapeBlockPlace &p = picture.import.tape.places[block];
  const bool good = cas_block_good(picture.import.image.blocks[block]);
  const int rate = picture.rate();
  // A good block shows its sync byte; a bad one where its reading failed, or its last cycles
  // when every cycle fitted a bit and only the checksum disagrees.
  const double focus = good ? p.sync_start : p.fault >= 0 ? p.fault : p.end;
  // Starts from an empty view, so one used for another block keeps no old focus or fault.
  view = CloseView{};
  view.block = block;
  // At 44100 samples a second the lead is about 1323 samples; a sync closer than that to the start
  // of the sound is held at 0.
  view.first = std::max<int64_t>(0, static_cast<int64_t>(p.sync_start - lead_seconds * rate));
  const int64_t last =
      std::min<int64_t>(picture.import.frames, static_cast<int64_t>(focus + tail_seconds * rate));
  if (!read_channel(picture.path, picture.import.channel, view.first, last, view.samples, reason))
    return false;
  view.bits =
      read_block_bits(view.samples, view.first, rate, p.sync_start, static_cast<double>(last));
  // The focus stays at its default here; drawing checks for empty bits before it relies on it.
  if (view.bits.empty()) return true;
  // The cycle at the fault is the first that fits no bit from there on.
  size_t at = 0;
  // Larger than any real distance, so the first cycle is taken and at always names an existing
  // one.
  double nearest = 1e300;
  for (size_t i = 0; i < view.bits.size(); ++i)
    if (std::fabs(view.bits[i].start - focus) < nearest) {
      nearest = std::fabs(view.bits[i].start - focus);
      at = i;
    }
  // The nearest start can be a cycle or two off, so two on either side are searched: at 10 looks
  // through 8 to 12. Below 2 the search starts at 0, as the unsigned subtraction would wrap. If
  // all of them fit, the nearest stays.
  if (!good && p.fault >= 0)
    for (size_t i = at > 2 ? at - 2 : 0; i < view.bits.size() && i <= at + 2; ++i)
      if (!view.bits[i].fits) {
        at = i;
        break;
      }
  view.focus = at;
  // Set only when the chosen cycle really fits no bit; drawing then marks it in the colour for bad
  // spans.
  view.fault = !good && p.fault >= 0 && !view.bits[at].fits;
  return true;
}

// Needs the picture the view was prepared from, since view.block indexes its places and blocks.
void draw_close_view(cairo_t *cr, const TapePicture &picture, const CloseView &view,
                     const PlotBox &box) {
  const int rate = picture.rate();
  const TapeBlockPlace &p = picture.import.tape.places[view.block];
  const CasBlock &block = picture.import.image.blocks[view.block];
  std::string title = "block " + std::to_string(view.block) + " " + block_type_text(block.type);
  if (cas_block_good(block))
    title += ", read well: its sync byte at " + place_text(p.sync_start, rate);
  else if (p.fault >= 0)
    title += ", bad: first cycle that fits neither bit at " + place_text(p.fault, rate);
  else
    title += ", bad: every cycle fits a bit; its last cycles to " + place_text(p.end, rate);
  put_text(cr, box.x, box.y + 16, title, 12, text_colour, true);

  // Leaves 40 units above the plot for the title and 26 below for the time axis.
  const double x = box.x, y = box.y + 40, w = box.w, h = box.h - 40 - 26;
  set_colour(cr, area_colour);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
  frame(cr, x, y, w, h, {0.8, 0.8, 0.8});
  // Without samples or bits a and b would be equal, and x_of would divide by zero.
  if (view.samples.empty()) return;
  const std::vector<BitCycle> &bits = view.bits;
  // The stretch shown: the cycles around the one looked at, or the samples when none was read.
  double a = static_cast<double>(view.first),
         b = static_cast<double>(view.first + static_cast<int64_t>(view.samples.size()));
  // With no bits both stay 0, and the loop's own check against bits.size() keeps it from running.
  size_t lo = 0, hi = 0;
  if (!bits.empty()) {
    // A focus of 20 shows cycles 8 to 32; one of 5 starts at 0 instead of wrapping below it.
    lo = view.focus > cycles_around ? view.focus - cycles_around : 0;
    hi = std::min(bits.size() - 1, view.focus + cycles_around);
    // A fortieth of the span is left free at each side, but never beyond the samples that were
    // read.
    const double pad = (bits[hi].end - bits[lo].start) / 40;
    a = std::max(a, bits[lo].start - pad);
    b = std::min(b, bits[hi].end + pad);
  }
  const auto x_of = [&](double s) { return x + (s - a) / (b - a) * w; };

  // Spans and the wave can reach past a and b, so drawing is clipped to the box.
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  // Each cycle's span, the one looked at marked, bytes set apart.
  for (size_t i = lo; i <= hi && i < bits.size(); ++i) {
    const BitCycle &c = bits[i];
    const double x0 = x_of(c.start), x1 = x_of(c.end);
    if (i == view.focus) {
      set_colour(cr, span_colour(view.fault ? SpanKind::bad : SpanKind::leader), 0.25);
      cairo_rectangle(cr, x0, y, x1 - x0, h);
      cairo_fill(cr);
    }
    const bool byte_start = i % 8 == 0;
    set_colour(cr, byte_start ? Rgb{0.35, 0.35, 0.35} : Rgb{0.72, 0.72, 0.72});
    cairo_set_line_width(cr, byte_start ? 1.5 : 1);
    cairo_move_to(cr, std::floor(x0) + 0.5, y);
    // Cairo centres a line on its coordinate, so the half puts a line of width 1 on one pixel
    // column instead of blurring it over two.
    cairo_line_to(cr, std::floor(x0) + 0.5, y + h);
    cairo_stroke(cr);
    const std::string digit = std::to_string(c.bit);
    const double dw = text_width(cr, digit, 13, true);
    put_text(cr, (x0 + x1 - dw) / 2, y + 16, digit, 13,
             c.fits ? span_colour(SpanKind::good) : span_colour(SpanKind::bad), true);
    // A whole byte in view gets its value, the machine sending the lowest bit first.
    if (i % 8 == 7 && i >= lo + 7) {
      // Bits 1, 0, 1 and then five 0s give 1 + 4, shown as 05. With lo at 8, cycle 15 is the first
      // to complete a byte, labelled byte 1; a byte begun left of lo gets no label.
      unsigned value = 0;
      for (size_t k = 0; k < 8; ++k)
        value |= static_cast<unsigned>(bits[i - 7 + k].bit) << k;
      char text[32];
      std::snprintf(text, sizeof text, "byte %zu: %02X", i / 8, value);
      const double bw = text_width(cr, text, 11);
      put_text(cr, (x_of(bits[i - 7].start) + x1 - bw) / 2, y + h - 6, text, 11, faint_text);
    }
  }
  // The samples themselves, scaled to the loudest of the stretch.
  const int64_t s0 = std::max<int64_t>(view.first, static_cast<int64_t>(std::floor(a)));
  const int64_t s1 = std::min<int64_t>(view.first + static_cast<int64_t>(view.samples.size()),
                                       static_cast<int64_t>(std::ceil(b)) + 1);
  // Starting at 1 keeps silence from dividing by zero in the scale.
  double peak = 1;
  for (int64_t s = s0; s < s1; ++s)
    peak = std::max(peak, std::fabs(double(view.samples[static_cast<size_t>(s - view.first)])));
  // With h 240 the loudest sample reaches 0.8 * (120 - 20) = 80 units from the middle, clear of
  // the digits above and the byte values below.
  const double mid = y + h / 2, scale = 0.8 * (h / 2 - 20) / peak;
  set_colour(cr, {0.85, 0.85, 0.85});
  cairo_set_line_width(cr, 1);
  cairo_move_to(cr, x, std::floor(mid) + 0.5);
  cairo_line_to(cr, x + w, std::floor(mid) + 0.5);
  cairo_stroke(cr);
  set_colour(cr, wave_colour);
  cairo_set_line_width(cr, 1.5);
  for (int64_t s = s0; s < s1; ++s) {
    const double v = view.samples[static_cast<size_t>(s - view.first)];
    const double px = x_of(static_cast<double>(s)), py = mid - v * scale;
    if (s == s0)
      cairo_move_to(cr, px, py);
    else
      cairo_line_to(cr, px, py);
  }
  cairo_stroke(cr);
  // Lifts the clip, which would otherwise hide the time axis below the box.
  cairo_restore(cr);
  if (bits.empty())
    put_text(cr, x + 8, y + 16, "no crossing found at the sync: no bits to show", 12,
             span_colour(SpanKind::bad));
  draw_time_axis(cr, x, y + h + 2, w, a / rate, b / rate);
}
