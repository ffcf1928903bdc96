// The picture of a side's recording in a window of its own: the sound's envelope with the
// blocks read from it, zoomed with the wheel and scrolled by dragging; a click on a block
// selects its line in the side's list, and a line selected there brings its block into view.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Widget.H>

#include "tape_picture.h"

class Zorvel_TapeCanvas : public Fl_Widget {
public:
  Zorvel_TapeCanvas(int x, int y, int w, int h, std::shared_ptr<const TapePicture> picture);

  // Heard when a block is clicked, with its number.
  std::function<void(int block)> on_block;

  // The samples shown, [from, to); kept within the recording, never narrower than a few
  // samples a pixel.
  void view(double from, double to);
  double view_from() const { return from_; }
  double view_to() const { return to_; }
  // Brings the block into view (zooming in when it is too narrow to see) and marks it.
  void show_block(int block);
  int marked() const { return marked_; }

  // Where a sample is drawn, and the block drawn at window coordinate x (-1 for none).
  double x_of(double sample) const;
  int block_at(int x) const;
  const TapePicture &picture() const { return *picture_; }

protected:
  void draw() override;
  int handle(int event) override;

private:
  int wave_top() const;
  int wave_bottom() const;
  void draw_axis(int left, int width, int y);

  std::shared_ptr<const TapePicture> picture_;
  double from_ = 0, to_ = 1;
  int marked_ = -1;
  int push_x_ = 0;             // where a press or drag started
  double push_from_ = 0;       // the view's start then
  bool dragged_ = false;       // the pointer moved far enough to be a drag, not a click
  std::vector<float> lo_, hi_; // the envelope's columns, kept between redraws
};

class Zorvel_RecordingView : public Fl_Double_Window {
public:
  Zorvel_RecordingView(std::shared_ptr<const TapePicture> picture, const char *title);
  Zorvel_TapeCanvas *canvas() const { return canvas_; }

private:
  Zorvel_TapeCanvas *canvas_;
};

struct Side;
// Opens the picture of the recording the side holds (or brings its window forward); false with
// the reason when the recording cannot be read again.
bool show_recording_view(Side &side, std::string &reason);
// The side's picture window, or null when none is open.
Zorvel_RecordingView *recording_view_of(const Side &side);
// The side's list has a new line selected: its block comes into view in the picture.
void follow_list_selection(Side &side);
// The side is about to hold something else: its picture window goes.
void close_recording_view(Side &side);
