// Rebuilding the block lists against formatting the same lines with no widget at all.
// Needs a display: run under xvfb-run.
#include <benchmark/benchmark.h>

#include <FL/Fl.H>
#include <FL/x.H>
#include <string>
#include <vector>

#include "list_view.h"
#include "main_window.h"
#include "side.h"

namespace {

// A tape of n blocks as they come off a real recording: a name block, full data blocks with
// every 50th one damaged, and an end block.
std::vector<CasBlock> tape(size_t n, uint8_t seed) {
  std::vector<CasBlock> blocks(n);
  for (size_t j = 0; j < n; ++j) {
    CasBlock &b = blocks[j];
    b.type = j == 0 ? 0x00 : j + 1 == n ? 0xFF : 0x01;
    b.length = b.type == 0x01 ? 255 : b.type == 0x00 ? 15 : 0;
    for (unsigned i = 0; i < b.length; ++i)
      b.data[i] = static_cast<uint8_t>(i * 7 + j + seed);
    if (b.type == 0x00) std::copy_n("TAPENAME", 8, b.data.begin());
    b.computed_checksum = cas_checksum(b.type, b.length, b.data.data());
    b.stored_checksum = b.computed_checksum ^ (j % 50 == 7 ? 0x01 : 0x00);
    b.leader_count = j == 0 ? 128 : 2;
    cas_set_name(b);
  }
  return blocks;
}

void use_tapes(size_t n) {
  left_side.image.blocks = tape(n, 0);
  right_side.image.blocks = tape(n, 0);
  // Every third block of the right tape differs, so both comparison colours are drawn.
  for (size_t j = 0; j < n; j += 3)
    right_side.image.blocks[j].data[100] ^= 0xFF;
}

// Baseline: the lines of one list as strings, no widget.
void format_lines(benchmark::State &state) {
  use_tapes(static_cast<size_t>(state.range(0)));
  const std::vector<CasBlock> &blocks = left_side.image.blocks;
  for (auto _ : state) {
    std::vector<std::string> lines;
    lines.reserve(blocks.size() + 1);
    lines.emplace_back(list_header);
    for (size_t j = 0; j < blocks.size(); ++j)
      lines.push_back(format_block_line(blocks[j], static_cast<unsigned>(j), no_background));
    benchmark::DoNotOptimize(lines.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void refresh_list(benchmark::State &state) {
  use_tapes(static_cast<size_t>(state.range(0)));
  for (auto _ : state)
    refresh_list(left_side.load_button);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Baseline: the lines of both lists in comparison mode, no widget.
void format_compared_lines(benchmark::State &state) {
  use_tapes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    for (const Side *s : {&left_side, &right_side}) {
      const std::vector<CasBlock> &blocks = s->image.blocks;
      const std::vector<CasBlock> &other = other_side(*s).image.blocks;
      std::vector<std::string> lines;
      lines.reserve(blocks.size() + 1);
      lines.emplace_back(list_header);
      for (size_t j = 0; j < blocks.size(); ++j)
        lines.push_back(format_block_line(blocks[j], static_cast<unsigned>(j),
                                          compare_background(blocks[j], j, other)));
      benchmark::DoNotOptimize(lines.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}

void compare_images(benchmark::State &state) {
  use_tapes(static_cast<size_t>(state.range(0)));
  for (auto _ : state)
    compare_images(compare_button, nullptr);
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}

BENCHMARK(format_lines)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(refresh_list)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(format_compared_lines)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(compare_images)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
  fl_open_display(); // the lists measure their lines with the display's fonts
  if (!fl_display) return 1;
  set_colour_map();
  build_main_window();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
