#include "program/waiting.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kestovan {

namespace {
constexpr double seconds_per_day = 86400;
// A key wait has no deadline; it still wakes now and then so the terminal can redraw.
constexpr double key_wait_slice = 3600;

}  // namespace

void idle(Program& p, double seconds, int32_t wake_bytes) {
    if (p.idle_work) {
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
    p.clock.sleep(seconds > 0 ? seconds : 0, handles, writable);
    p.port.pump();
    p.console.pump();
}

void idle_until(Program& p, double deadline) {
    for (double now = p.clock.now(); now < deadline; now = p.clock.now()) idle(p, deadline - now);
}

void idle_past_midnight(Program& p) {
    for (double before = p.clock.now();;) {
        idle(p, seconds_per_day - before);
        double now = p.clock.now();
        if (now < before) return;
        before = now;
    }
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
    if (p.console.key_waiting()) return;
    double start = p.clock.now();
    double deadline = start + seconds;
    // A time of day below the start means midnight passed: the wait is over.
    for (double now = start; now >= start && now < deadline && !p.console.key_waiting();
         now = p.clock.now())
        idle(p, deadline - now);
}

float seconds_since_midnight(Program& p) {
    double ticks = std::floor(p.clock.now() / clock_tick_seconds);
    return static_cast<float>(ticks * clock_tick_seconds);
}

std::string date_text(Program& p) {
    CivilTime t = p.clock.civil_time();
    char text[16];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", t.month, t.day, t.year);
    return text;
}

std::string time_text(Program& p) {
    CivilTime t = p.clock.civil_time();
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return text;
}

void tone(Program& p, float, float ticks) {
    double end = p.clock.now() + ticks * clock_tick_seconds;
    if (end >= seconds_per_day) {
        idle_past_midnight(p);
        end -= seconds_per_day;
    }
    idle_until(p, end);
}

}  // namespace kestovan
