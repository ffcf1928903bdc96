// One keystroke in the block editor, which also rebuilds the list of the side it was opened
// from, beside that list rebuild alone on the same image. Run under a display (xvfb-run).
#include <benchmark/benchmark.h>

#include <FL/Fl.H>
#include <cstring>

#include "hex_editor.h"
#include "list_view.h"
#include "main_window.h"
#include "open_editor.h"
#include "side.h"

namespace {

// A name block, data blocks of 255 bytes, an end block: `count` blocks in all.
void fill_image(CasImage &image, int count) {
  image.blocks.clear();
  for (int j = 0; j < count; ++j) {
    CasBlock b;
    b.type = j == 0 ? 0x00 : j == count - 1 ? 0xFF : 0x01;
    b.length = b.type == 0x00 ? 15 : b.type == 0x01 ? 255 : 0;
    for (int i = 0; i < b.length; ++i)
      b.data[i] = static_cast<uint8_t>(i * 7 + j);
    b.computed_checksum = cas_checksum(b.type, b.length, b.data.data());
    b.stored_checksum = j % 3 ? b.computed_checksum : 0; // some lines in red
    cas_set_name(b);
    image.blocks.push_back(b);
  }
}

// Opens the editor on block 1 of a left image of `count` blocks, focus in cell 0.
void open_on_image(int count) {
  hex_editor->hide();
  fill_image(left_side.image, count);
  refresh_list(left_side.load_button);
  left_side.list->value(3);
  left_side.edit_button->do_callback();
  Fl::check();
  hex_editor->cells[0]->take_focus();
}

// Replaces cell 0's text with one typed character, as the event loop delivers it.
void type_into_cell0(char c) {
  static char text[2];
  text[0] = c;
  Fl_Input *cell = hex_editor->cells[0];
  cell->position(cell->size(), 0);
  Fl::e_keysym = c;
  Fl::e_text = text;
  Fl::e_length = 1;
  Fl::e_state = 0;
  Fl::handle(FL_KEYBOARD, hex_editor);
}

void BM_Keystroke(benchmark::State &state) {
  open_on_image(static_cast<int>(state.range(0)));
  char c = '1';
  for (auto _ : state) {
    type_into_cell0(c);
    c = c == '1' ? '2' : '1'; // a real change every time
  }
  benchmark::DoNotOptimize(hex_editor->working.stored_checksum);
}

void BM_RefreshListAlone(benchmark::State &state) {
  open_on_image(static_cast<int>(state.range(0)));
  for (auto _ : state)
    refresh_list(hex_editor->opener);
  benchmark::DoNotOptimize(left_side.list->size());
}

// The editor's own steps after a keystroke, without the list: a cross-check of the difference.
void BM_CommitAndRefreshEditor(benchmark::State &state) {
  open_on_image(static_cast<int>(state.range(0)));
  char c = '1';
  for (auto _ : state) {
    const char text[2] = {c, '\0'};
    hex_editor->cells[0]->value(text);
    hex_editor->commit_cells();
    hex_editor->refresh_editor();
    c = c == '1' ? '2' : '1';
  }
  benchmark::DoNotOptimize(hex_editor->working.stored_checksum);
}

// The keystroke followed by drawing what it damaged in both windows: one frame's work.
void BM_KeystrokeAndDraw(benchmark::State &state) {
  open_on_image(static_cast<int>(state.range(0)));
  Fl::flush();
  char c = '1';
  for (auto _ : state) {
    type_into_cell0(c);
    Fl::flush();
    c = c == '1' ? '2' : '1';
  }
}

BENCHMARK(BM_RefreshListAlone)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Keystroke)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommitAndRefreshEditor)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokeAndDraw)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  set_colour_map();
  build_main_window();
  build_editor_window();
  main_window->show();
  Fl::check();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
