// Start-up pieces shared by main and the tests: the colour map and the main window.
#pragma once

class Fl_Double_Window;

// Puts the pale green, red and blue the lists and the editor use into the colour map.
void set_colour_map();

// Creates the main window with all its widgets and callbacks (not shown), and has the process
// ignore SIGXFSZ so that a save past a file size limit fails like any other.
Fl_Double_Window *build_main_window();
