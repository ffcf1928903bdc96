// A recording drawn as a picture file with cairo: the sound's envelope with every block laid
// over it, a time axis, and for chosen blocks a close view of their cycles and bits.
#pragma once

#include <string>

#include "tape_picture.h"

enum class PlotFormat { png, svg };

struct PlotRequest {
  int width = 1600;
  int height = 0;  // 0: as tall as the overview and the close views need
  double from = 0; // seconds
  double to = -1;  // seconds; below 0 the end of the recording
  int block = -1;  // the block to look at closely; below 0 every bad block
};

constexpr int smallest_plot_width = 1200;
constexpr int smallest_plot_height = 300;
constexpr int largest_plot_side = 8000; // a picture of 8000 by 8000 pixels takes 256 MB to draw
constexpr int most_close_views = 8;     // bad blocks looked at closely in one picture

// PNG or SVG by the name's ending (either case); false when it is neither.
bool plot_format_for(const std::string &path, PlotFormat &format);

// The picture's file contents in bytes. False with the reason when the close views' samples
// cannot be read again or the drawing fails. In SVG each block is a group with class "block
// good" or "block bad", data-block (its number), data-start and data-end (seconds from sync to
// end, as import prints them); each close view is a group with class "close-view" and
// data-block.
bool draw_tape_plot(const TapePicture &picture, const PlotRequest &request, PlotFormat format,
                    std::string &bytes, std::string &reason);
