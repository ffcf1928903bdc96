// What the commands about the files on a tape share.
#pragma once

#include <string>

struct TapeFile;

// What is wrong with a file or stray blocks: "bad blocks 003, 007; no end block"; "" when
// nothing is.
std::string damage_text(const TapeFile &file);
