/*
 * Turns a recording into what a picture needs: coloured stretches, an envelope, labels and axis
 * steps. load_tape_picture imports the file and hands on to gather_picture, which builds the spans
 * from the import and streams the samples into the envelope. The rest is worked out from those
 * results without reading the file again, and place_labels takes its scale and text widths from
 * the caller, so it needs no drawing surface.
 */
#include "tape_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "block_text.h"
#include "sound_stream.h"

bool load_tape_picture(const std::string &path, ChannelChoice channel, TapePicture &picture,
                       std::string &reason, const ImportProgress &progress) {
  // Emptied first, so nothing of an earlier recording stays even when the import fails.
  picture = TapePicture{};
  picture.path = path;
  if (!import_recording(path, channel, picture.import, reason, progress)) return false;
  return gather_picture(picture, reason);
}

bool gather_picture(TapePicture &picture, std::string &reason) {
  picture.spans = tape_spans(picture.import);
  TapeEnvelope &envelope = picture.envelope;
  envelope = TapeEnvelope{};
  envelope.reserve(picture.import.frames);
  const bool read = stream_channel(
      picture.path, picture.import.channel, 0, picture.import.frames,
      [&envelope](const int32_t *s, size_t n) {
        envelope.feed(s, n);
        return true;
      },
      reason);
  // Runs after a failed read too; the spans, which need only the import, are set by then as well.
  envelope.finish();
  return read;
}

std::vector<TapeSpan> tape_spans(const TapeImport &import) {
  std::vector<TapeSpan> spans;
  const std::vector<TapeBlockPlace> &places = import.tape.places;
  const std::vector<CasBlock> &blocks = import.image.blocks;
  // Place i belongs to block i. With three places and two blocks the third span is cut, numbered
  // -1 so that it gets no label. The unread stretches follow at the end, so starts need not rise
  // through the whole list.
  for (size_t i = 0; i < places.size(); ++i) {
    const TapeBlockPlace &p = places[i];
    if (p.sync_start > p.leader_start)
      spans.push_back({p.leader_start, p.sync_start, SpanKind::leader, -1, 0});
    if (i < blocks.size())
      spans.push_back({p.sync_start, p.end,
                       cas_block_good(blocks[i]) ? SpanKind::good : SpanKind::bad,
                       static_cast<int>(i), blocks[i].type});
    else
      spans.push_back({p.sync_start, p.end, SpanKind::cut, -1, 0});
  }
  for (const SoundStretch &s : import.unread)
    spans.push_back({s.start, s.end, SpanKind::unread, -1, 0});
  return spans;
}

std::string span_label(const TapeSpan &span, bool short_form) {
  if (span.block < 0) return "";
  const std::string number = std::to_string(span.block);
  return short_form ? number : number + " " + block_type_text(span.type);
}

std::string seconds_text(double samples, int rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", samples / rate);
  return text;
}

std::vector<SpanLabel> place_labels(const std::vector<TapeSpan> &spans,
                                    const std::function<double(double)> &x_of,
                                    const std::function<double(const std::string &)> &width,
                                    double left, double right) {
  constexpr double gap = 6; // pixels between two labels
  struct Taken {
    double a, b;
  };
  std::vector<Taken> taken;
  std::vector<SpanLabel> out;
  const auto free = [&taken](double a, double b) {
    // With 100 to 140 taken and a gap of 6, another label may end at 94 or start at 146, no
    // nearer.
    for (const Taken &t : taken)
      if (a < t.b + gap && b > t.a - gap) return false;
    return true;
  };
  for (const bool bad_pass : {true, false}) {
    for (size_t i = 0; i < spans.size(); ++i) {
      const TapeSpan &s = spans[i];
      if (s.block < 0 || (s.kind == SpanKind::bad) != bad_pass) continue;
      const double a = x_of(s.start), b = x_of(s.end);
      if (b < left || a > right) continue;
      // The middle of the part in view: a block from -200 to 100 with left at 0 gets its label
      // around 50.
      const double mid = (std::max(a, left) + std::min(b, right)) / 2;
      for (const bool short_form : {false, true}) {
        const std::string text = span_label(s, short_form);
        const double w = width(text);
        // right - w is applied last, so a text wider than the whole range sticks out on the left.
        const double x0 = std::min(std::max(mid - w / 2, left), right - w);
        // The long form only where the block is wide enough to own most of it.
        if (!short_form && w > 2 * (b - a) + 8) continue;
        if (!free(x0, x0 + w)) continue;
        taken.push_back({x0, x0 + w});
        out.push_back({i, x0 + w / 2, text});
        break;
      }
    }
  }
  // Bad blocks were placed first, so out is not yet in order of x.
  std::sort(out.begin(), out.end(),
            [](const SpanLabel &p, const SpanLabel &q) { return p.x < q.x; });
  return out;
}

Rgb span_colour(SpanKind kind) {
  switch (kind) {
  case SpanKind::leader:
    return {0.45, 0.66, 0.90};
  case SpanKind::good:
    return {0.18, 0.62, 0.20};
  case SpanKind::bad:
    return {0.86, 0.13, 0.13};
  case SpanKind::cut:
    return {0.55, 0.20, 0.60};
  case SpanKind::unread:
    return {1.00, 0.55, 0.00};
  }
  return {0, 0, 0};
}

std::string picture_summary(const TapePicture &p) {
  const TapeImport &r = p.import;
  size_t bad = 0;
  for (const CasBlock &b : r.image.blocks)
    bad += cas_block_good(b) ? 0 : 1;
  // The buffer holds only the figures; the file name is added outside it and so cannot be cut
  // short.
  char text[256];
  std::snprintf(text, sizeof text, "%.3f s at %d Hz, %zu blocks, %zu bad", p.seconds(),
                r.sample_rate, r.image.blocks.size(), bad);
  const size_t slash = p.path.rfind('/');
  std::string s = (slash == std::string::npos ? p.path : p.path.substr(slash + 1)) + ": " + text;
  if (!r.unread.empty())
    s += ", " + std::to_string(r.unread.size()) +
         (r.unread.size() == 1 ? " stretch" : " stretches") + " of tape tones with no block";
  return s;
}

double time_step(double pixels_per_second, double min_pixels) {
  static const double steps[] = {0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1,
                                 0.2,    0.5,   1,     2,     5,    10,   15,   30,
                                 60,     120,   300,   600,   900,  1800, 3600, 7200};
  // Needs steps in rising order. At 100 pixels a second 0.5 gives 50, under 90, so 1 is taken;
  // past the table's end 7200 stands even if its ticks come closer.
  for (const double s : steps)
    if (s * pixels_per_second >= min_pixels) return s;
  return steps[sizeof steps / sizeof *steps - 1];
}

std::string time_label(double seconds, double step) {
  // 0.05 gives 1.3, rounded up to 2 decimals, and 0.0005 gives 4. The 1e-9 keeps 0.01 at 2 should
  // its logarithm come out a hair high.
  const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  char text[32];
  std::snprintf(text, sizeof text, "%.*f s", decimals, seconds);
  return text;
}
