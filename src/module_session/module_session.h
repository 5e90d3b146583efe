#pragma once
// A session with a module that a program holds open (a script, through the Python module): open
// signs on and enters live operation as the live readout enters it, each operation runs on the
// module as the screens and the commands run it, and close leaves the module as every command
// leaves it (the master reset, the port released). Nothing here draws or prints.
//
// A failure of the module or the port becomes a SessionFailure, after the module has had the
// reset and the port is closed: the session is closed then. A TerminateRequest from the terminal
// (a signal the caller handles) ends the operation under way after what a stop does (a pending
// conversion withdrawn, a scan cut short) and leaves the session open: the next operation brings
// the module back into live operation when the stop left it elsewhere. A usage error
// (SessionUsageError) is thrown before anything is sent.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "module_session/dac_outputs.h"
#include "module_session/live_reading.h"
#include "module_session/scan_request.h"
#include "module_session/settings_change.h"
#include "module_session/streamed_scan.h"
#include "program/failure_sink.h"
#include "program/program.h"

namespace kestovan {

struct SessionFailure {
    enum class Kind { port, timeout, module };
    Kind kind = Kind::module;
    std::string message;              // the report's message: "Serial port time-out"
    std::vector<std::string> report;  // the report's lines, as the screen would show them

    // The lines, one a line.
    std::string text() const;
};

struct SessionUsageError {
    std::string why;  // names the value and what is allowed
};

class ModuleSession {
  public:
    // Over the machine of `p`, whose settings are in place.
    explicit ModuleSession(Program& p);
    ~ModuleSession();
    ModuleSession(const ModuleSession&) = delete;
    ModuleSession& operator=(const ModuleSession&) = delete;

    // Opens the port (a port that cannot be opened fails at once: a session does not retry for
    // the 20 s of a sign-on), signs on in live operation, checks the version, selects the channel
    // and runs the system calibration, as the live readout starts. The DAC outputs stay as the
    // module holds them. Interrupted, it leaves the port closed after a reset byte.
    void open();
    // The master reset and the port released; a failure of the reset comes back (the session is
    // closed all the same). Does nothing when closed.
    std::optional<SessionFailure> close();
    bool is_open() const { return open_; }
    const ProgramState& settings() const { return p_; }

    // Readings of the selected channel, each handed on only once a checksum check covers it.
    std::vector<LiveReading> read(const ReadingRequest& request);
    // Sends what differs from the settings in force (settings_change.h).
    void configure(const SettingsChange& change);
    // Volts 0-5 on the outputs given (dac_outputs.h); what the outputs hold.
    DacVolts set_dac(std::optional<double> a, std::optional<double> b);
    const DacVolts& dac_volts() const { return dac_.volts(); }
    // The eight digital inputs, read from the module.
    int read_digital_inputs();
    // The digital output code 0-255, sent; and the last one sent in this session.
    void send_output_code(int code);
    std::optional<int> output_code() const { return output_code_; }
    // A scan run set up by `request` and driven by `control` (streamed_scan.h). The module is in
    // scan operation afterwards; the next live operation brings it back.
    void scan(const ScanRequest& request, ScanControl& control);
    // The usage error of a scan, if any, thrown before anything is sent.
    void check_scan(const ScanRequest& request, const ScanControl& control) const;

  private:
    // Runs `work` with the module in live operation. After a TerminateRequest, `stop_cleanly`
    // does what a stop does and says whether the module is still in live operation.
    void run(const std::function<void()>& work, const std::function<bool()>& stop_cleanly);
    void enter_live_operation();
    [[noreturn]] void fail();
    void require_open() const;

    // The error reports of the operations, kept for the SessionFailure.
    class KeptReports : public FailureSink {
      public:
        void report_failure(const FailureReport& report) override { lines_ = report.lines; }
        std::vector<std::string> take() { return std::move(lines_); }

      private:
        std::vector<std::string> lines_;
    };

    Program& p_;
    KeptReports reports_;
    bool open_ = false;
    bool live_ = false;
    DacOutputs dac_;
    std::optional<int> output_code_;
};

}  // namespace kestovan
