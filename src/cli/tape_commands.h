// What the commands about the files on a tape share.
#pragma once

#include <string>

#include "image_report.h"

struct TapeFile;

// What is wrong with a file or stray blocks: "bad blocks 003, 007; no end block"; "" when
// nothing is.
std::string damage_text(const TapeFile &file);

// How reading an image ended, for the commands that walk its files: the stop, and how many
// more blocks the resync reading finds past it.
ImageReport reading_end(const CasImage &image, const ParseEnd &end);

// "reading stopped: unexpected byte 0x12 at offset 1019 with 3104 bytes not read; --resync
// finds 14 more blocks", or empty when reading went to the end (or to a trailer behind the
// last block).
std::string stopped_text(const ImageReport &end);
