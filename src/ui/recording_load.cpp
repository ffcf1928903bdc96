/*
 * Decodes a tape recording while a modal box reports how far it has come. decode_recording gives
 * import_recording a callback that leads to Progress::update, which opens the box once the delay
 * has passed, moves the bar, runs the toolkit's events and returns false after a cancel. Since
 * those events run in the middle of decoding, other callbacks can fire then; the busy flag, read
 * through decoding_recording, lets them tell.
 */
#include "recording_load.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Progress.H>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "file_commands.h"
#include "literal_label.h"
#include "side.h"

double progress_delay = 0.25;
void (*progress_hook)(const ProgressBox &box) = nullptr;

namespace {

using Clock = std::chrono::steady_clock;

bool busy = false;

// Between two looks at the toolkit's events: often enough that the window feels alive,
// rarely enough that decoding does not wait on drawing.
constexpr auto pump_interval = std::chrono::milliseconds(40);

void press_cancel(Fl_Widget *, void *cancelled) {
  *static_cast<bool *>(cancelled) = true;
}

// The box and what it shows; made only once decoding has taken longer than the delay.
class Progress {
public:
  explicit Progress(const std::string &path) : path_(path), start_(Clock::now()) {}
  ~Progress() {
    if (window_) window_->hide();
  }

  // False once the user has cancelled.
  bool update(int64_t frames_read, int64_t frames_said) {
    const Clock::time_point now = Clock::now();
    if (!window_) {
      // Counted from construction: with a delay of 0.25, work over in 0.2 s opens no box, and
      // until there is a box nothing can cancel.
      if (std::chrono::duration<double>(now - start_).count() < progress_delay) return true;
      make_box();
    } else if (now - last_pump_ < pump_interval && frames_read < frames_said) {
      // Skipped, but never the last piece: the box ends full.
      return !cancelled_;
    }
    last_pump_ = now;
    if (frames_said > 0) {
      // 30,000 of 120,000 frames give 0.25 and "25 %"; the cap keeps the bar at full if more
      // frames come than were announced.
      const double part = std::min(1.0, static_cast<double>(frames_read) / frames_said);
      std::snprintf(percent_, sizeof percent_, "%d %%", static_cast<int>(part * 100));
      box_.bar->value(static_cast<float>(part));
      // The widget keeps this pointer, not a copy, so the text has to be a member.
      box_.bar->label(percent_);
    }
    // Waiting events run here, press_cancel among them, so cancelled_ is read again only
    // afterwards.
    Fl::check();
    if (progress_hook) progress_hook(box_);
    return !cancelled_;
  }

  bool cancelled() const { return cancelled_; }

private:
  void make_box() {
    constexpr int w = 380, h = 120;
    window_ = std::make_unique<Fl_Double_Window>(w, h, "Decoding");
    title_ = literal_label("Decoding " + shorten_path(path_));
    auto *what = new Fl_Box(15, 10, w - 30, 30, title_.c_str());
    what->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_CLIP);
    box_.bar = new Fl_Progress(15, 45, w - 30, 22);
    box_.bar->minimum(0);
    box_.bar->maximum(1);
    box_.bar->selection_color(FL_BLUE);
    box_.bar->labelcolor(FL_WHITE);
    box_.cancel = new Fl_Button(w - 115, 80, 100, 28, "Cancel");
    box_.cancel->callback(press_cancel, &cancelled_);
    window_->end();
    // Escape and the title bar cancel too.
    window_->callback(press_cancel, &cancelled_);
    window_->set_modal();
    if (main_window && main_window->shown())
      window_->position(main_window->x() + (main_window->w() - w) / 2,
                        main_window->y() + (main_window->h() - h) / 2);
    box_.window = window_.get();
    window_->show();
  }

  std::string path_;
  Clock::time_point start_, last_pump_;
  std::unique_ptr<Fl_Double_Window> window_;
  ProgressBox box_;
  std::string title_;
  char percent_[8] = "";
  bool cancelled_ = false;
};

} // namespace

bool decoding_recording() {
  return busy;
}

DecodeOutcome decode_recording(const std::string &path, TapeImport &result, std::string &reason) {
  // Declared before progress and so destroyed after it: the box is hidden while busy is still
  // true, and every way out clears the flag.
  struct Busy {
    Busy() { busy = true; }
    ~Busy() { busy = false; }
  } during;
  Progress progress(path);
  const bool ok =
      import_recording(path, ChannelChoice::automatic, result, reason,
                       [&](int64_t read, int64_t said) { return progress.update(read, said); });
  if (ok) return DecodeOutcome::done;
  // A false from import_recording means either; only the flag tells a cancel from a failure.
  return progress.cancelled() ? DecodeOutcome::cancelled : DecodeOutcome::failed;
}
