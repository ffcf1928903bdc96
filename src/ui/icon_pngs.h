// The program's icon as PNGs of several sizes, rendered from data/zorvel.svg at build time.
#pragma once

struct IconPng {
  int size; // width and height in pixels
  const unsigned char *bytes;
  unsigned length;
};

extern const IconPng icon_pngs[];
extern const int icon_png_count;
