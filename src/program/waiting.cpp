/*
 * Routes every wait through idle(): idle work may shorten the sleep and post a status message, the
 * screen is drawn, the clock sleeps on the port and console handles, and both are pumped
 * afterwards. The other waits loop over idle() and read the steady clock again on each pass, so an
 * early wake just starts a shorter slice. The date, time and timer helpers format or round the
 * clocks' readings.
 */
#include "program/waiting.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kestovan {

namespace {
// A key wait has no deadline; it still wakes now and then so the terminal can redraw.
constexpr double key_wait_slice = 3600;

}  // namespace

void idle(Program& p, double seconds, int32_t wake_bytes) {
    if (p.idle_work) {
        // Idle work may shorten the sleep to keep its own schedule, and its status message is
        // shown before present() draws the screen.
        seconds = p.idle_work->before_wait(p.clock.now(), seconds);
        if (auto message = p.idle_work->take_status_message())
            p.console.screen().show_on_status_line(*message);
    }
    p.console.present();
    // A change the terminal put off is shown by the next wait, at the latest a tick from now.
    seconds = std::min(seconds, p.console.seconds_until_shown());
    p.port.wake_on_bytes(wake_bytes);
    std::array<int, 2> handles{p.port.wait_handle(), p.console.wait_handle()};
    std::array<int, 1> writable{p.idle_work ? p.idle_work->writable_handle() : -1};
    // A negative length, as from a deadline already passed, becomes a zero sleep that still pumps
    // the port and the console.
    p.clock.sleep(seconds > 0 ? seconds : 0, handles, writable);
    p.port.pump();
    p.console.pump();
}

void idle_until(Program& p, double deadline) {
    for (double now = p.clock.now(); now < deadline; now = p.clock.now()) idle(p, deadline - now);
}

std::string wait_key(Program& p) {
    p.console.present();
    p.console.pump();
    while (!p.console.key_waiting()) idle(p, key_wait_slice);
    return p.console.take_key(false);
}

std::string poll_key(Program& p) {
    p.port.pump();
    p.console.pump();
    return p.console.take_key(true);
}

void sleep_until_key(Program& p, double seconds) {
    p.console.present();
    p.console.pump();
    // A key already waiting ends the call at once, before any deadline is set.
    if (p.console.key_waiting()) return;
    double deadline = p.clock.now() + seconds;
    for (double now = p.clock.now(); now < deadline && !p.console.key_waiting();
         now = p.clock.now())
        idle(p, deadline - now);
}

void sleep_until_next_key(Program& p, double seconds) {
    p.console.present();
    p.console.pump();
    // Counting the queue rather than testing it lets keys typed earlier stay queued without ending
    // the sleep.
    size_t typed_before = p.console.keys_queued();
    double deadline = p.clock.now() + seconds;
    for (double now = p.clock.now(); now < deadline && p.console.keys_queued() == typed_before;
         now = p.clock.now())
        idle(p, deadline - now);
}

double timer_seconds(Program& p) {
    // With ticks of 1/18.2 s, a reading of 1.0 s floors to 18 ticks, about 0.989 s.
    return std::floor(p.clock.now() / clock_tick_seconds) * clock_tick_seconds;
}

std::string date_text(const CivilTime& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", t.month, t.day, t.year);
    return text;
}

std::string time_text(const CivilTime& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return text;
}

std::string date_text(Program& p) {
    return date_text(p.clock.civil_time());
}

std::string time_text(Program& p) {
    return time_text(p.clock.civil_time());
}

// The frequency is ignored and only the length is spent idling: 9.1 ticks idle for 0.5 s.
void tone(Program& p, float, float ticks) {
    idle_until(p, p.clock.now() + ticks * clock_tick_seconds);
}

}  // namespace kestovan
