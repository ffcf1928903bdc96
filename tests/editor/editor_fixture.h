// What the editor window tests share: block files, key presses, and the real main window
// with the one editor built as start-up builds them.
#pragma once

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <cstdio>
#include <cstring>
#include <string>

#include "hex_editor.h"
#include "list_view.h"
#include "main_window.h"
#include "open_editor.h"
#include "side.h"
#include "test_support.h"

// One block as it sits in a file: two leader bytes, sync, type, length, data, checksum.
inline Bytes block_bytes(uint8_t type, const Bytes &data, int stored_checksum = -1) {
  Bytes out;
  // Room first: g++ 12 at -O3 otherwise takes the insert below for an overrun and warns.
  out.reserve(data.size() + 6);
  out = {0x55, 0x55, 0x3C, type, static_cast<uint8_t>(data.size())};
  out.insert(out.end(), data.begin(), data.end());
  unsigned sum = type + data.size();
  for (uint8_t b : data)
    sum += b;
  out.push_back(static_cast<uint8_t>(stored_checksum < 0 ? sum : stored_checksum));
  return out;
}

inline Bytes join(std::initializer_list<Bytes> blocks) {
  Bytes out;
  for (const Bytes &b : blocks)
    out.insert(out.end(), b.begin(), b.end());
  return out;
}

inline std::string hex2(unsigned byte) {
  char text[3];
  std::snprintf(text, sizeof text, "%.2X", byte & 0xFFu);
  return text;
}

struct Key {
  int keysym;
  const char *text;
};
inline const Key backspace{FL_BackSpace, "\b"};
inline const Key tab{FL_Tab, "\t"};
inline const Key escape{FL_Escape, "\x1b"};

// Delivers one key press to the window the way the toolkit's event loop would.
inline void press(Fl_Window *window, Key key) {
  static char text[8]; // the toolkit may rewrite the event text in place
  std::strncpy(text, key.text, sizeof text - 1);
  Fl::e_keysym = key.keysym;
  Fl::e_text = text;
  Fl::e_length = static_cast<int>(std::strlen(text));
  Fl::e_state = 0;
  Fl::handle(FL_KEYBOARD, window);
}

// Types text one character at a time.
inline void type(Fl_Window *window, const std::string &text) {
  for (char c : text) {
    const char one[2] = {c, '\0'};
    press(window, {static_cast<unsigned char>(c), one});
  }
}

class EditorTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    if (hex_editor) return;
    set_colour_map();
    build_main_window();
    build_editor_window();
    main_window->show();
    Fl::check();
  }

  void SetUp() override {
    hex_editor->hide();
    edit_history = EditHistory{};
    for (Side *side : {&left_side, &right_side}) {
      side->image = CasImage();
      side->list->clear();
    }
    ed = hex_editor;
  }

  void TearDown() override { hex_editor->hide(); }

  void load(Side &side, const Bytes &file) {
    const std::string path = dir.file(&side == &left_side ? "left.cas" : "right.cas");
    write_file(path, file);
    ASSERT_TRUE(side.image.load(path));
    refresh_list(side.load_button);
  }

  // Selects the block's list line and presses the side's Edit block button.
  void open(Side &side, int block) {
    side.list->value(block + 2);
    side.edit_button->do_callback();
    Fl::check();
  }

  // Puts the focus in cell k; with select the next key replaces its text.
  void focus_cell(int k, bool select = true) {
    Fl_Input *cell = ed->cells[k];
    ASSERT_TRUE(cell->take_focus());
    ASSERT_EQ(Fl::focus(), cell);
    if (select)
      cell->position(cell->size(), 0);
    else
      cell->position(cell->size());
  }

  std::string cell(int k) const { return ed->cells[k]->value(); }

  TempDir dir;
  Zorvel_HexEditorWindow *ed = nullptr;
};
