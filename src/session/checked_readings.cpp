/*
 * Takes conversion readings from a module in live operation and hands each to a ReadingKeeper only
 * once a link checksum covering its bytes agrees. run sends the next request before the keeper
 * holds the last reading, so the module converts while the reading is handled. When the limits end
 * or a check falls due, a checksum request goes out instead. If run is left from outside, call
 * settle and then finish.
 */
#include "session/checked_readings.h"

#include "converter/conversion.h"
#include "link/cancel.h"
#include "link/command_set.h"
#include "link/link.h"
#include "program/error_report.h"
#include "program/waiting.h"
#include "session/calibration.h"

namespace kestovan {

namespace {
// A check is made early rather than late: when the next reading, half as long again as the last,
// would end past the interval.
constexpr double reading_length_margin = 1.5;
}  // namespace

void CheckedReadings::run(const ReadingLimits& limits) {
    limits_ = limits;
    if (p_.recalibration_due) system_calibration(p_);
    started_ = true;
    watch_.emplace(p_.clock.now());
    since_check_.emplace(p_.clock.now());
    // A count of zero or less sends no request, so unchecked_ stays false and a later finish sends
    // nothing.
    if (limits_.count && *limits_.count <= 0) {
        count_reached_ = true;
        return;
    }
    request_reading();
    for (;;) {
        if (!await_reading()) break;
        TakenReading reading = take_reading();
        double now = reading.now;
        count_reached_ = limits_.count && taken_ >= *limits_.count;
        bool time_up =
            limits_.duration_seconds && watch_->elapsed(now) >= *limits_.duration_seconds;
        bool more = !count_reached_ && !time_up;
        // A checksum request takes the place of the next reading request, so the check covers
        // every byte read so far.
        bool check = !more || check_due(now);
        // The module works on the next request while the reading is evaluated and kept.
        if (check) {
            request_check();
        } else {
            request_reading();
        }
        keeper_.hold(p_, reading);
        if (!check) continue;
        take_check();
        // The check just taken covers every reading, so run returns without needing finish.
        if (!more) return;
        request_reading();
    }
    // Reached only when the time ran out during a wait and the request was withdrawn.
    finish();
}

void CheckedReadings::settle() {
    // A cancel cut off before its answer was drained is made again: its echo ends the drain.
    if (withdrawing_) withdraw_reading();
    if (pending_ != Pending::reading) return;
    // A whole reply is the token byte plus bytes_per_reading; a shorter one is cancelled rather
    // than read in part.
    if (waiting_count(p_) >= p_.bytes_per_reading + 1) {
        keeper_.hold(p_, take_reading());
    } else {
        withdraw_reading();
    }
}

void CheckedReadings::finish() {
    if (!started_) return;
    // A check still in flight is answered first; if it passed and no request followed it, nothing
    // more is sent.
    if (pending_ == Pending::check) take_check();
    if (!unchecked_) return;
    request_check();
    take_check();
}

void CheckedReadings::request_reading() {
    send_frame(p_, command::conversion, 0);
    pending_ = Pending::reading;
    // Set at the request, so finish owes a check even when the reply never comes.
    unchecked_ = true;
    since_request_.emplace(p_.clock.now());
}

bool CheckedReadings::await_reading() {
    p_.expected_bytes = static_cast<int16_t>(p_.bytes_per_reading + 1);
    if (limits_.duration_seconds) {
        // When the time is up before a reply could time out, the wait ends there.
        double left = *limits_.duration_seconds - watch_->elapsed(p_.clock.now());
        // Example: a 10 s run at 9.7 s with a 1 s reply timeout waits only the 0.3 s left, then
        // withdraws the request.
        if (left < p_.reply_timeout) {
            for (; left > 0 && waiting_count(p_) < p_.expected_bytes;
                 left = *limits_.duration_seconds - watch_->elapsed(p_.clock.now()))
                idle(p_, left, p_.expected_bytes);
            if (waiting_count(p_) < p_.expected_bytes) {
                withdraw_reading();
                return false;
            }
        }
    }
    await_reply(p_, false);
    return true;
}

TakenReading CheckedReadings::take_reading() {
    pending_ = Pending::nothing;
    TakenReading reading;
    reading.now = p_.clock.now();
    reading.t = p_.clock.civil_time();
    // This request-to-reply time lets check_due predict the length of the next reading.
    reading_seconds_ = since_request_->elapsed(reading.now);
    reading.seconds = watch_->elapsed(reading.now);
    read_reply_byte(p_);
    if (p_.rx_byte != command::conversion) {
        p_.error_text = " Get conv token failure";
        report_error(p_);
    }
    read_conversion_count(p_);
    reading.number = ++taken_;
    if (held_.readings++ == 0) held_.first = reading.t;
    held_.last = reading.t;
    return reading;
}

void CheckedReadings::withdraw_reading() {
    pending_ = Pending::nothing;
    // withdrawing_ stays true only if cancel_request is left midway, which tells settle to cancel
    // again.
    withdrawing_ = true;
    cancel_request(p_);
    withdrawing_ = false;
}

bool CheckedReadings::check_due(double now) {
    // Example: 1.2 s since the last check and a 0.6 s last reading give 1.2 + 1.5 × 0.6 = 2.1 ≥ 2,
    // so a check is due.
    return since_check_->elapsed(now) + reading_length_margin * reading_seconds_ >= check_interval;
}

void CheckedReadings::request_check() {
    request_checksum(p_);
    pending_ = Pending::check;
    since_check_.emplace(p_.clock.now());
}

void CheckedReadings::take_check() {
    ChecksumComparison sums = take_checksum_reply(p_);
    pending_ = Pending::nothing;
    if (!sums.agrees) {
        HeldStretch failed = held_;
        // held_ is emptied before discard, so the release below is skipped for the dropped
        // stretch.
        held_ = {};
        keeper_.discard(failed, sums);
        report_checksum_mismatch(p_, sums);
    }
    unchecked_ = false;
    if (held_.readings == 0) return;
    held_ = {};
    keeper_.release();
}

}  // namespace kestovan
