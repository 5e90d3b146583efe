#pragma once
// What recording does while the program waits: writes the rows held for a second, and puts the
// message of a failure that stopped recording on the status line.

#include "console/console.h"
#include "record/recorder.h"

namespace kestovan {

// Called as a wait begins. The message goes on row 25 from column 1, the rest of the row
// blanked; the cursor is left where it was, so the screen that waits goes on writing where it
// would have. Returns how long the wait may sleep: `seconds`, or less when rows are held and
// their second will be up sooner.
double keep_recording(Recorder& recorder, Console& console, double now, double seconds);

}  // namespace kestovan
