// Measures a tape signal from its samples alone: where sound starts and stops, where each
// cycle rises through zero, and the bytes the cycle lengths spell.
#pragma once

#include <cstdint>
#include <vector>

// One stretch of sound between silences. edges[0] is where the sound starts (the last silent
// sample before it, so at most a sample early); every later edge is a rising zero crossing
// found by linear interpolation and ends the cycle before it.
struct SoundRun {
  std::vector<double> edges;
  std::vector<uint8_t> bytes; // cycles shorter than 1/1800 s read as 1, least significant first
  size_t loose_bits = 0;      // bits after the last whole byte
  size_t ones = 0, zeros = 0; // the bits read

  double start() const { return edges.front(); }
  double end() const { return edges.back(); }
  size_t cycles() const { return edges.size() - 1; }
  double cycle(size_t k) const { return edges[k + 1] - edges[k]; }
};

// Exact zeros in pairs are silence: a cycle only touches zero once, where it starts.
inline std::vector<SoundRun> measure_tape(const std::vector<float> &s, int rate) {
  std::vector<SoundRun> runs;
  bool sound = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (!sound) {
      if (s[i] == 0.0f) continue;
      runs.emplace_back();
      runs.back().edges.push_back(i > 0 ? static_cast<double>(i - 1) : 0.0);
      sound = true;
      continue;
    }
    if (s[i - 1] < 0.0f && s[i] >= 0.0f)
      runs.back().edges.push_back(static_cast<double>(i - 1) + s[i - 1] / (s[i - 1] - s[i]));
    if (s[i] == 0.0f && (i + 1 == s.size() || s[i + 1] == 0.0f)) sound = false;
  }
  const double threshold = rate / 1800.0;
  for (SoundRun &run : runs) {
    unsigned byte = 0, bits = 0;
    for (size_t k = 0; k < run.cycles(); ++k) {
      const bool one = run.cycle(k) < threshold;
      ++(one ? run.ones : run.zeros);
      byte |= static_cast<unsigned>(one) << bits;
      if (++bits == 8) {
        run.bytes.push_back(static_cast<uint8_t>(byte));
        byte = bits = 0;
      }
    }
    run.loose_bits = bits;
  }
  return runs;
}

// All bytes of all runs, in order.
inline std::vector<uint8_t> tape_bytes(const std::vector<SoundRun> &runs) {
  std::vector<uint8_t> all;
  for (const SoundRun &run : runs)
    all.insert(all.end(), run.bytes.begin(), run.bytes.end());
  return all;
}
