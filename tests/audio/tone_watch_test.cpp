// Telling tape tones from the other sounds a recording holds, whatever the bits say.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tone_watch.h"

namespace {

// The rate every sound here is made at; each case runs at several.
int rate = 44100;
constexpr double full = 2147483647.0;

// Noise that is the same on every run.
struct Noise {
  uint32_t seed = 12345;
  double next() { // uniform in [-1, 1)
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / 8388608.0 - 1;
  }
};

// Bits as the machine writes them, one sine cycle each, at speed times the nominal 1200 and
// 2400 Hz; alternating for a leader, a fixed pseudo-random pattern for data.
std::vector<double> tape_cycles(double seconds, double speed, bool leader) {
  std::vector<double> out;
  uint32_t bits = 0xB5A3C917u;
  for (int bit = 0; out.size() < seconds * rate; ++bit) {
    const bool one = leader ? bit % 2 == 0 : (bits >> (bit % 32)) & 1;
    const double length = rate / (speed * (one ? 2400 : 1200));
    for (double t = 0; t < length; t += 1)
      out.push_back(std::sin(2 * M_PI * t / length));
  }
  return out;
}

std::vector<double> scaled(std::vector<double> x, double gain) {
  for (double &v : x)
    v *= gain;
  return x;
}

std::vector<int32_t> samples(const std::vector<double> &x, double gain) {
  std::vector<int32_t> s;
  for (double v : x)
    s.push_back(static_cast<int32_t>(std::lround(std::max(-1.0, std::min(1.0, v * gain)) * full)));
  return s;
}

// Seconds of tape tones found in the middle second of three: quiet, the sound, quiet.
double tones_found(const std::vector<double> &sound, double noise_level, int quantise_bits = 0) {
  Noise n;
  std::vector<double> x(rate, 0.0);
  x.insert(x.end(), sound.begin(), sound.end());
  x.insert(x.end(), rate, 0.0);
  for (double &v : x) {
    v += noise_level * n.next();
    if (quantise_bits > 0) {
      // A converter's dither of one step either way, then the steps.
      const double step = std::pow(2.0, 1 - quantise_bits);
      v = std::round(v / step + (n.next() + n.next()) / 2) * step;
    }
  }
  ToneWatch watch(rate);
  const std::vector<int32_t> s = samples(x, 1);
  // Pieces of an odd size: the watch carries its windows across them.
  for (size_t at = 0; at < s.size(); at += 1001)
    watch.feed(s.data() + at, std::min<size_t>(1001, s.size() - at));
  watch.finish();
  double seconds = 0;
  for (const SoundStretch &st : watch.stretches())
    seconds += (st.end - st.start) / rate;
  return seconds;
}

TEST(ToneWatch, FindsTapeTonesAndNothingElseAtEveryRate) {
  for (int r : {8000, 22050, 44100, 96000}) {
    SCOPED_TRACE(r);
    rate = r;
    std::vector<double> hum(rate), click(rate, 0.0);
    for (int i = 0; i < rate; ++i) {
      const double t = static_cast<double>(i) / rate;
      hum[i] = 0.5 * std::sin(2 * M_PI * 50 * t) + 0.2 * std::sin(2 * M_PI * 150 * t);
    }
    for (int i = 0; i < rate; i += rate / 8)
      click[i] = 0.9;
    const struct {
      const char *what;
      std::vector<double> sound;
      double noise;
      int bits;
      bool tape;
    } cases[] = {
        {"a leader", tape_cycles(1, 1, true), 0, 0, true},
        {"data bits", tape_cycles(1, 1, false), 0, 0, true},
        {"a slow machine's leader", tape_cycles(1, 0.7, true), 0, 0, true},
        {"a fast machine's data", tape_cycles(1, 1.4, false), 0, 0, true},
        {"data in white noise as loud as the tape", tape_cycles(1, 1, false), 1.0, 0, true},
        {"a leader a few steps high in 8 bits", scaled(tape_cycles(1, 1, true), 3.0 / 128), 0, 8,
         true},
        {"white noise", std::vector<double>(rate, 0.0), 0.5, 0, false},
        {"hum", hum, 0, 0, false},
        {"clicks", click, 0.001, 0, false},
        {"8-bit silence with dither", std::vector<double>(rate, 0.0), 0, 8, false},
    };
    for (const auto &c : cases) {
      const double found = tones_found(c.sound, c.noise, c.bits);
      if (c.tape)
        EXPECT_GT(found, 0.9) << c.what;
      else
        EXPECT_LT(found, 0.1) << c.what;
    }
  }
}

} // namespace
