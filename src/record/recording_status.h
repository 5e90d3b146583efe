#pragma once
// What recording does while the program waits: writes the rows held for a second, and puts the
// message of a failure that stopped recording on the status line.

#include "console/console.h"
#include "record/recorder.h"

namespace kestovan {

// The message goes on row 25 from column 1, the rest of the row blanked; the cursor is left
// where it was, so the screen that waits goes on writing where it would have.
void keep_recording(Recorder& recorder, Console& console, double now);

}  // namespace kestovan
