#include "headless/command_run.h"

#include "console/terminal.h"
#include "headless/row_output.h"
#include "link/cancel.h"
#include "program/unsaved_data.h"
#include "session/sign_on.h"

namespace kestovan {

namespace {

using Outcome = RunEnding::Outcome;

// While the run ends, a failure of the module or the port is one note, not a second report: the
// run has already ended for its own reason.
class EndingFailures : public FailureSink {
  public:
    explicit EndingFailures(CommandMessages& messages) : messages_(messages) {}
    void report_failure(const FailureReport& report) override {
        messages_.note("kestovan: while stopping:" +
                       (report.lines.empty() ? std::string() : report.lines[0]));
    }

  private:
    CommandMessages& messages_;
};

// The error report's message without the blanks it begins with.
std::string error_message(const Program& p) {
    size_t first = p.error_text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : p.error_text.substr(first);
}

// How long the end of a run that did not end as it should may spend on the rows a reader that
// fell behind has not taken yet.
constexpr double held_rows_seconds = 2;

// Runs `step`; a step that ends by a signal, a failure or a closed output says so.
RunEnding attempt(const Program& p, CommandMessages& messages, const std::function<void()>& step) {
    if (!step) return {};
    try {
        step();
        return {};
    } catch (const TerminateRequest& request) {
        return {Outcome::signal, request.status, signal_ending(request.status)};
    } catch (const FailureReported&) {
        return {Outcome::failure, status_failure, error_message(p)};
    } catch (const OutputFailed& failed) {
        if (failed.reader_gone)
            return {Outcome::reader_gone, status_reader_gone, "the reader went away"};
        messages.error("kestovan: " + failed.what);
        return {failed.stalled ? Outcome::output_stalled : Outcome::failure, status_failure,
                failed.what};
    }
}

}  // namespace

int run_command(Program& p, CommandMessages& messages, RowOutput& output,
                const CommandSteps& steps) {
    // A command is not a program start for the module: its sign-on leaves the DAC outputs as the
    // module holds them, so what one command set is there for the next.
    p.dac_init_pending = FALSE;
    p.failure_sink = &messages;
    RunEnding end = attempt(p, messages, steps.work);

    EndingFailures quietly(messages);
    p.failure_sink = &quietly;
    // A second signal cuts the stop short: the file is still completed, at a whole row.
    auto then = [&](const std::function<void()>& step) {
        if (end.cut_short) return;
        RunEnding step_end = attempt(p, messages, step);
        if (step_end.outcome == Outcome::signal) end.cut_short = true;
        if (end.outcome == Outcome::done && step_end.outcome != Outcome::done) {
            bool cut_short = end.cut_short;
            end = step_end;
            end.cut_short = cut_short;
        }
    };
    if (end.outcome == Outcome::signal || end.outcome == Outcome::reader_gone ||
        end.outcome == Outcome::output_stalled)
        then(steps.stop_cleanly);
    if (end.outcome == Outcome::signal && !end.cut_short && steps.verify) {
        // A check that fails is the run's failure, whatever ended the run.
        p.failure_sink = &messages;
        RunEnding verdict = attempt(p, messages, steps.verify);
        p.failure_sink = &quietly;
        if (verdict.outcome == Outcome::signal) end.cut_short = true;
        // The run still ended by the signal; the status says what the check found.
        if (verdict.outcome == Outcome::failure || verdict.outcome == Outcome::reader_gone)
            end.status = verdict.status;
    }
    if (p.port.is_open()) {
        bool in_sign_on = p.port_recovery_armed != FALSE;
        // A sign-on cut short leaves its port recovery armed; the reset must not reopen quietly.
        p.port_recovery_armed = FALSE;
        then([&] { in_sign_on ? reset_after_sign_on(p) : master_reset(p); });
    }
    // Every row already read goes to a reader that fell behind: at its own pace when the run
    // ended as it should (a signal then ends that wait), else for a short time at most, whatever
    // signals come meanwhile.
    bool cut_short = end.cut_short;
    end.cut_short = false;
    if (end.outcome == Outcome::done) then([&] { output.write_held(p, std::nullopt); });
    end.cut_short = false;
    then([&] { output.write_held(p, held_rows_seconds); });
    end.cut_short = false;
    then([&] {
        if (steps.complete_output) {
            RunEnding ending = end;
            ending.cut_short = cut_short;
            steps.complete_output(ending);
        }
    });
    p.failure_sink = nullptr;
    return end.status;
}

}  // namespace kestovan
