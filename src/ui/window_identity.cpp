#include "window_identity.h"

#include <FL/Fl_PNG_Image.H>
#include <FL/Fl_Window.H>
#include <memory>
#include <vector>

#include "icon_pngs.h"

void set_window_identity() {
  // The class matches the installed .desktop entry's StartupWMClass ("Zorvel": the toolkit
  // capitalises the class half of WM_CLASS).
  Fl_Window::default_xclass("zorvel");

  std::vector<std::unique_ptr<Fl_PNG_Image>> images;
  std::vector<const Fl_RGB_Image *> usable;
  for (int i = 0; i < icon_png_count; ++i) {
    const IconPng &png = icon_pngs[i];
    images.push_back(std::make_unique<Fl_PNG_Image>(nullptr, png.bytes, int(png.length)));
    // A PNG that did not decode leaves an empty image: the window goes without that size.
    if (images.back()->w() == png.size && images.back()->h() == png.size)
      usable.push_back(images.back().get());
  }
  // The toolkit keeps its own copies of the images.
  if (!usable.empty()) Fl_Window::default_icons(usable.data(), int(usable.size()));
}
