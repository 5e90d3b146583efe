#include "headless/command_run.h"

#include "console/terminal.h"
#include "headless/row_output.h"
#include "link/cancel.h"

namespace kestovan {

namespace {

constexpr double seconds_per_day = 86400;

// While the run ends, a failure of the module or the port is one note, not a second report: the
// run has already ended for its own reason.
class EndingFailures : public FailureSink {
  public:
    explicit EndingFailures(CommandMessages& messages) : messages_(messages) {}
    void report_failure(const std::vector<std::string>& lines) override {
        messages_.note("kestovan: while stopping:" + (lines.empty() ? std::string() : lines[0]));
    }

  private:
    CommandMessages& messages_;
};

// How long the end of a run that did not end as it should may spend on the rows a reader that
// fell behind has not taken yet.
constexpr double held_rows_seconds = 2;

// How the work (or a step of the ending) ended.
enum class Outcome { done, signal, failure, reader_gone, output_stalled };

struct RunEnd {
    Outcome outcome = Outcome::done;
    int status = status_done;
};

// Runs `step`; a step that ends by a signal, a failure or a closed output says so.
RunEnd attempt(CommandMessages& messages, const std::function<void()>& step) {
    if (!step) return {};
    try {
        step();
        return {};
    } catch (const TerminateRequest& request) {
        return {Outcome::signal, request.status};
    } catch (const FailureReported&) {
        return {Outcome::failure, status_failure};
    } catch (const OutputFailed& failed) {
        if (failed.reader_gone) return {Outcome::reader_gone, status_reader_gone};
        messages.error("kestovan: " + failed.what);
        return {failed.stalled ? Outcome::output_stalled : Outcome::failure, status_failure};
    }
}

}  // namespace

int run_command(Program& p, CommandMessages& messages, RowOutput& output,
                const CommandSteps& steps) {
    p.failure_sink = &messages;
    RunEnd end = attempt(messages, steps.work);

    EndingFailures quietly(messages);
    p.failure_sink = &quietly;
    // A second signal cuts the stop short: the file is still completed, at a whole row.
    bool cut_short = false;
    auto then = [&](const std::function<void()>& step) {
        if (cut_short) return;
        RunEnd step_end = attempt(messages, step);
        if (step_end.outcome == Outcome::signal) cut_short = true;
        if (end.outcome == Outcome::done && step_end.outcome != Outcome::done) end = step_end;
    };
    if (end.outcome == Outcome::signal || end.outcome == Outcome::reader_gone ||
        end.outcome == Outcome::output_stalled)
        then(steps.stop_cleanly);
    if (p.port.is_open()) {
        // A sign-on cut short leaves its port recovery armed; the reset must not reopen quietly.
        p.port_recovery_armed = FALSE;
        then([&] { master_reset(p); });
    }
    // Every row already read goes to a reader that fell behind: at its own pace when the run
    // ended as it should (a signal then ends that wait), else for a short time at most, whatever
    // signals come meanwhile.
    cut_short = false;
    if (end.outcome == Outcome::done) then([&] { output.write_held(p, std::nullopt); });
    cut_short = false;
    then([&] { output.write_held(p, held_rows_seconds); });
    then(steps.complete_output);
    p.failure_sink = nullptr;
    return end.status;
}

double Stopwatch::elapsed(double now) {
    double step = now - last_;
    // A time of day below the last one means midnight has passed.
    if (step < 0) step += seconds_per_day;
    elapsed_ += step;
    last_ = now;
    return elapsed_;
}

}  // namespace kestovan
