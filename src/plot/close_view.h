// A close view of one block: the cycles around the first that fits neither bit (or around the
// sync, for a block read well), where each bit starts and ends, and the bits read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <cairo.h>

#include "block_bits.h"
#include "tape_picture.h"

struct PlotBox {
  double x, y, w, h;
};

struct CloseView {
  size_t block = 0;
  int64_t first = 0;            // the sample number of samples[0]
  std::vector<int32_t> samples; // a short stretch around the cycles shown
  std::vector<BitCycle> bits;   // from the sync on
  size_t focus = 0;             // the cycle looked at, an index into bits
  bool fault = false;           // that cycle fits neither bit
};

// Reads the stretch around block again from the recording. False with the reason.
bool prepare_close_view(const TapePicture &picture, size_t block, CloseView &view,
                        std::string &reason);

void draw_close_view(cairo_t *cr, const TapePicture &picture, const CloseView &view,
                     const PlotBox &box);
