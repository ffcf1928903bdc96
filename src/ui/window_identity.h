// The class and the icon every window of the program carries, so that desktops group its
// windows, match them to the menu entry and show the cassette in task bars and switchers.
#pragma once

// Call before the first window is shown.
void set_window_identity();
