/*
 * Drives the module as a session. open() signs on and brings the module into live operation, each
 * request then runs through run(), and close() resets the module and closes the port. A reported
 * failure is turned into a thrown SessionFailure after the module is reset and the port closed.
 * `live_` records whether the module is still in live operation, so a request after a scan or an
 * unclean stop first re-enters it.
 */
#include "module_session/module_session.h"

#include <cmath>
#include <string_view>

#include "converter/digital_io.h"
#include "link/cancel.h"
#include "link/link.h"
#include "module_session/live_readings.h"
#include "program/error_report.h"
#include "session/calibration.h"
#include "session/live_start.h"

namespace kestovan {

namespace {

constexpr int highest_output_code = 255;

// The texts of the reports that mean a module that does not answer, and a port that failed.
constexpr std::string_view time_out_text = "Serial port time-out";
constexpr std::string_view no_sign_on_text = "can't sign on";
constexpr std::string_view port_failure_text = "Serial port failure";

// Leading spaces go first, so " Serial port failure: ..." matches; a text of only spaces becomes
// empty, since min() caps the npos from find_first_not_of. A time-out or failed sign-on counts as
// timeout, a port failure text as port, and anything else as module.
SessionFailure failure_of(const std::string& error_text, std::vector<std::string> report) {
    std::string_view message = error_text;
    message.remove_prefix(std::min(message.find_first_not_of(' '), message.size()));
    SessionFailure failure{SessionFailure::Kind::module, std::string(message), std::move(report)};
    if (message == time_out_text || message == no_sign_on_text)
        failure.kind = SessionFailure::Kind::timeout;
    if (message.starts_with(port_failure_text)) failure.kind = SessionFailure::Kind::port;
    return failure;
}

// While the session ends after a failure, the reset's own failure says nothing new.
class NoReports : public FailureSink {
  public:
    void report_failure(const FailureReport&) override {}
};

}  // namespace

// The report's lines joined by newlines, or the bare message when the report has none.
std::string SessionFailure::text() const {
    std::string text;
    for (const std::string& line : report) text += (text.empty() ? "" : "\n") + line;
    return text.empty() ? message : text;
}

// Failures go into this session's sink from here on; the destructor takes it out again, so the
// program never points at a sink that is gone.
ModuleSession::ModuleSession(Program& p) : p_(p) {
    p_.failure_sink = &reports_;
}

ModuleSession::~ModuleSession() {
    p_.failure_sink = nullptr;
}

void ModuleSession::require_open() const {
    if (!open_) throw SessionUsageError{"the module is closed: open it again to go on"};
}

void ModuleSession::open() {
    if (open_) return;
    // The outputs stay as the module holds them: a session is not a program start for it.
    p_.dac_init_pending = FALSE;
    // Marked open before the sign-on, so fail() and the terminate path both find it set and clear
    // it.
    open_ = true;
    try {
        try {
            p_.port.open(p_.port_name, 300, p_.input_buffer_size);
        } catch (const PortError& e) {
            // The prefix is the one failure_of classifies as a port failure once the leading space
            // is stripped.
            p_.error_text = " Serial port failure: " + std::string(e.what());
            report_error(p_);
        }
        start_live_operation(p_);
        system_calibration(p_);
        live_ = true;
    } catch (const FailureReported&) {
        fail();
    } catch (const TerminateRequest&) {
        // The module may be part way into the sign-on: the reset byte returns it to its start.
        NoReports quiet;
        // The reset's failure is dropped by the quiet sink, and the request is rethrown with the
        // port closed.
        p_.failure_sink = &quiet;
        try {
            send_reset_byte(p_);
        } catch (const FailureReported&) {
        }
        p_.failure_sink = &reports_;
        p_.port.close();
        open_ = false;
        throw;
    }
}

// Unlike fail(), a failing reset is returned rather than thrown, and the port is closed on every
// way out.
std::optional<SessionFailure> ModuleSession::close() {
    if (!open_) return std::nullopt;
    open_ = false;
    live_ = false;
    std::optional<SessionFailure> failure;
    try {
        // A sign-on cut short leaves its port recovery armed; the reset must not reopen quietly.
        p_.port_recovery_armed = FALSE;
        master_reset(p_);
    } catch (const FailureReported&) {
        failure = failure_of(p_.error_text, reports_.take());
    } catch (const TerminateRequest&) {
        p_.port.close();
        throw;
    }
    p_.port.close();
    return failure;
}

void ModuleSession::fail() {
    // Taken before the reset, which may overwrite the error text and the reports.
    SessionFailure failure = failure_of(p_.error_text, reports_.take());
    open_ = false;
    live_ = false;
    NoReports quiet;
    p_.failure_sink = &quiet;
    // Resets only where the port is still open; a failure or stop request during the reset is
    // swallowed, so the first failure is the one thrown.
    if (p_.port.is_open()) {
        p_.port_recovery_armed = FALSE;
        try {
            master_reset(p_);
        } catch (const FailureReported&) {
        } catch (const TerminateRequest&) {
        }
    }
    p_.port.close();
    p_.failure_sink = &reports_;
    throw failure;
}

void ModuleSession::enter_live_operation() {
    // From wherever the module was left (a scan, a stop part way through an exchange).
    master_reset(p_);
    start_live_operation(p_);
    system_calibration(p_);
    live_ = true;
}

// `stop_cleanly` says whether the module is still live after a stop request. When it is null,
// returns false or throws, `live_` is cleared, so the next request resets the module first.
void ModuleSession::run(const std::function<void()>& work,
                        const std::function<bool()>& stop_cleanly) {
    require_open();
    try {
        if (!live_) enter_live_operation();
        work();
    } catch (const FailureReported&) {
        fail();
    } catch (const TerminateRequest&) {
        bool still_live = false;
        if (stop_cleanly) {
            // A failure or a second request during the stop leaves the module for the next
            // operation to bring back; the first request is what ends this one.
            try {
                still_live = stop_cleanly();
            } catch (const FailureReported&) {
            } catch (const TerminateRequest&) {
            }
        }
        if (!still_live) live_ = false;
        throw;
    }
}

std::vector<LiveReading> ModuleSession::read(const ReadingRequest& request) {
    // Exactly one of count and duration must be given; NaN and infinity fail the isfinite test.
    if (request.count.has_value() == request.seconds.has_value())
        throw SessionUsageError{"give the number of readings or the duration, one of the two"};
    if (request.count && *request.count < 0)
        throw SessionUsageError{"n " + std::to_string(*request.count) + ": 0 or more readings"};
    if (request.seconds && !(std::isfinite(*request.seconds) && *request.seconds >= 0))
        throw SessionUsageError{"duration: a number of seconds, 0 or more"};
    std::vector<LiveReading> readings;
    LiveReadings live(p_, readings);
    run([&] { live.take(request); },
        [&] {
            // What a key does in the live readout: the request under way withdrawn.
            live.settle();
            return true;
        });
    return readings;
}

void ModuleSession::configure(const SettingsChange& change) {
    if (std::optional<std::string> why = settings_change_refused(p_, change))
        throw SessionUsageError{*why};
    run([&] { change_settings(p_, change); }, nullptr);
}

DacVolts ModuleSession::set_dac(std::optional<double> a, std::optional<double> b) {
    // Both voltages are checked before either is set, so a refused B leaves A untouched as well.
    for (auto [name, volts] : {std::pair{"a", a}, std::pair{"b", b}})
        if (volts)
            if (std::optional<std::string> why = dac_volts_refused(name, *volts))
                throw SessionUsageError{*why};
    run([&] { dac_.set(p_, a, b); }, nullptr);
    return dac_.volts();
}

int ModuleSession::read_digital_inputs() {
    run([&] { request_digital_inputs(p_); }, nullptr);
    return p_.digital_input_value;
}

void ModuleSession::send_output_code(int code) {
    if (code < 0 || code > highest_output_code)
        throw SessionUsageError{"output_code " + std::to_string(code) + ": 0 to 255"};
    run(
        [&] {
            p_.digital_output_code = static_cast<int16_t>(code);
            kestovan::send_output_code(p_);
            // Recorded only once the code went out without a failure or stop.
            output_code_ = code;
        },
        nullptr);
}

void ModuleSession::check_scan(const ScanRequest& request, const ScanControl& control) const {
    require_open();
    // Tried on a copy of the program state, so a refused request changes nothing in the session.
    ProgramState trial = p_;
    if (std::optional<std::string> why = set_up_scan(trial, request)) throw SessionUsageError{*why};
    if (control.scans && *control.scans < 1)
        throw SessionUsageError{"scans " + std::to_string(*control.scans) + ": 1 or more"};
    if (control.seconds && !(std::isfinite(*control.seconds) && *control.seconds > 0))
        throw SessionUsageError{"duration: a number of seconds above 0"};
}

void ModuleSession::scan(const ScanRequest& request, ScanControl& control) {
    check_scan(request, control);
    bool scanning = false;
    run(
        [&] {
            set_up_scan(p_, request);
            // The scan takes the module out of live operation, so the next reading request brings
            // it back.
            live_ = false;
            run_streamed_scan(p_, control, scanning);
        },
        [&] {
            // Cut short only if the scan had begun; returning false leaves `live_` cleared.
            if (scanning) cut_scan_short(p_);
            return false;
        });
}

}  // namespace kestovan
