#pragma once

namespace console {

// Opens each of the descriptors 0 (for reading), 1 and 2 (for writing) that is closed at start on
// /dev/null, so that no image or file opened later lands on standard input, output or error. Call
// it first thing in main. False when one of them is closed and /dev/null cannot be opened.
bool open_standard_descriptors();

}  // namespace console
