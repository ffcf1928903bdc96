// A tape recording decoded for a side of the window, by the same code as zorvel-cas import,
// with a progress box once it takes longer than a blink.
#pragma once

#include <string>

#include "tape_import.h"

class Fl_Button;
class Fl_Double_Window;
class Fl_Progress;

enum class DecodeOutcome { done, failed, cancelled };

// Decodes the recording at path (of a stereo one, the channel that gives more good blocks).
// Past progress_delay seconds a modal box shows how far it has come, with a Cancel; the
// window keeps drawing meanwhile, and takes no other input. failed comes with the reason.
DecodeOutcome decode_recording(const std::string &path, TapeImport &result, std::string &reason);

// True while decode_recording runs: the toolkit's events go on, and nothing may start another
// load or change a side then.
bool decoding_recording();

// Seconds of decoding before the progress box shows.
extern double progress_delay;

// The progress box while it is shown.
struct ProgressBox {
  Fl_Double_Window *window = nullptr;
  Fl_Progress *bar = nullptr;
  Fl_Button *cancel = nullptr;
};
// Seam for tests: called after every update of the shown box.
extern void (*progress_hook)(const ProgressBox &box);
