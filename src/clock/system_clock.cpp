#include "clock/system_clock.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

namespace kestovan {

namespace {

// Longer sleeps are cut short; every caller loops until its own deadline anyway.
constexpr double max_sleep_seconds = 86400;
constexpr size_t max_wake_handles = 4;

}  // namespace

SystemClock::SystemClock() {
    clock_gettime(CLOCK_MONOTONIC, &origin_);
}

double SystemClock::now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // From the clock's creation: small numbers keep their fractions, in a float field too.
    return static_cast<double>(ts.tv_sec - origin_.tv_sec) +
           static_cast<double>(ts.tv_nsec - origin_.tv_nsec) / 1e9;
}

CivilTime SystemClock::civil_time() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // The calendar of a second is worked out once: a fast exchange asks the time many times a
    // second, and the time zone's rules cost far more than reading the clock.
    if (ts.tv_sec != fields_second_) {
        localtime_r(&ts.tv_sec, &fields_);
        fields_second_ = ts.tv_sec;
    }
    CivilTime c;
    c.year = fields_.tm_year + 1900;
    c.month = fields_.tm_mon + 1;
    c.day = fields_.tm_mday;
    c.hour = fields_.tm_hour;
    c.minute = fields_.tm_min;
    // A leap second (tm_sec 60) must not push the minute past its last second.
    c.second = fields_.tm_sec < 59 ? fields_.tm_sec : 59;
    c.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
    c.utc_offset_minutes = static_cast<int>(fields_.tm_gmtoff / 60);
    return c;
}

void SystemClock::sleep(double seconds, std::span<const int> wake_handles,
                        std::span<const int> writable_handles) {
    // The port, the keyboard and an output, or a few more: no allocation on the way to every
    // sleep.
    std::array<pollfd, max_wake_handles> fds{};
    size_t count = 0;
    for (int handle : wake_handles)
        if (handle >= 0 && count < fds.size()) fds[count++] = pollfd{handle, POLLIN, 0};
    for (int handle : writable_handles)
        if (handle >= 0 && count < fds.size()) fds[count++] = pollfd{handle, POLLOUT, 0};
    // To the microsecond: a reply's bytes are about a millisecond apart at 9600 baud, and a
    // wait rounded up to whole milliseconds would slow every exchange.
    timespec timeout{};
    if (seconds > 0) {
        double whole = std::floor(std::min(seconds, max_sleep_seconds));
        timeout.tv_sec = static_cast<time_t>(whole);
        timeout.tv_nsec = static_cast<long>(std::ceil((seconds - whole) * 1e6)) * 1000;
        if (timeout.tv_nsec >= 1000000000L) {
            timeout.tv_sec += 1;
            timeout.tv_nsec = 0;
        }
    }
    // Early returns (input, a signal) are fine: every caller loops on its own deadline.
    ::ppoll(fds.data(), count, &timeout, nullptr);
}

}  // namespace kestovan
