/*
 * Does recording's share of each wait. Due rows are flushed, a pending stop message is painted on
 * the bottom row, and the sleep is capped at the next flush deadline.
 */
#include "record/recording_status.h"

#include <algorithm>

namespace kestovan {

namespace {

void show_stop_message(Recorder& recorder, Console& console) {
    std::optional<std::string> message = recorder.take_stop_message();
    if (!message) return;
    Screen& screen = console.screen();
    int row = screen.cursor_row(), column = screen.cursor_column();
    // Cut to the screen width, then padded with spaces so older text on that row is blanked.
    std::string line = message->substr(0, Screen::columns);
    line.resize(Screen::columns, ' ');
    screen.move_cursor(Screen::rows, 1);
    screen.write(line, Ending::stay);
    screen.move_cursor(row, column);
}

}  // namespace

double keep_recording(Recorder& recorder, Console& console, double now, double seconds) {
    recorder.flush_if_due(now);
    show_stop_message(recorder, console);
    return std::min(seconds, recorder.seconds_to_flush(now));
}

}  // namespace kestovan
