// The picture of a side's recording: opened from the status line's link, it and the side's
// list follow each other.
#include "gui_fixture.h"

#include <FL/Fl.H>
#include <FL/Fl_Select_Browser.H>

#include "recording_view.h"

namespace {

const std::string dropout_wav = "dragon32_helloworld_real_dropout.wav";

// Clicks the status line's link that opens the picture.
void click_picture_link(const Side &side) {
  for (int i = 0; i < 5; ++i)
    Fl::wait(0.05); // the line knows where its links are once drawn
  const Zorvel_StatusLine *line = side.status;
  for (int x = line->x(); x < line->x() + line->w(); ++x)
    if (const StatusPiece *p = line->link_at(x); p && p->picture) {
      click_in(line->window(), x, line->y() + line->h() / 2);
      return;
    }
  ADD_FAILURE() << "no link to the picture on \"" << line->text() << "\"";
}

} // namespace

TEST_F(GuiTest, ThePictureAndTheListFollowEachOther) {
  NEED_RECORDINGS();
  press_with_path(right_side.load_button, wav_file(dropout_wav));
  ASSERT_EQ(right_side.image.blocks.size(), 3u);
  EXPECT_EQ(recording_view_of(right_side), nullptr);
  click_picture_link(right_side);
  Zorvel_RecordingView *view = recording_view_of(right_side);
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->shown());
  EXPECT_EQ(recording_view_of(left_side), nullptr);
  Zorvel_TapeCanvas *canvas = view->canvas();

  // A click in the middle of each block selects its line: the header is line 1.
  for (const TapeSpan &s : canvas->picture().spans) {
    if (s.block < 0) continue;
    SCOPED_TRACE(s.block);
    const int x = static_cast<int>((canvas->x_of(s.start) + canvas->x_of(s.end)) / 2);
    click_in(view, x, canvas->y() + canvas->h() / 2);
    EXPECT_EQ(right_side.list->value(), s.block + 2);
    EXPECT_EQ(canvas->marked(), s.block);
  }

  // The wheel zooms in around the pointer; a line chosen in the list comes into view.
  const double whole = canvas->view_to() - canvas->view_from();
  Fl::e_x = canvas->x() + canvas->w() / 2;
  Fl::e_dy = -3;
  Fl::handle(FL_MOUSEWHEEL, view);
  EXPECT_LT(canvas->view_to() - canvas->view_from(), whole);
  for (int i = 0; i < 8; ++i)
    Fl::handle(FL_MOUSEWHEEL, view);
  right_side.list->value(2);
  right_side.list->do_callback();
  EXPECT_EQ(canvas->marked(), 0);
  const TapeBlockPlace &first = canvas->picture().import.tape.places[0];
  EXPECT_LE(canvas->view_from(), first.sync_start);
  EXPECT_GE(canvas->view_to(), first.end);

  // Loading something else closes the picture of what was there.
  press_with_path(right_side.load_button, wav_file(dropout_wav));
  EXPECT_EQ(recording_view_of(right_side), nullptr);
}
