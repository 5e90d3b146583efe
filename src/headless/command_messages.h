#pragma once
// What a command without a screen says on standard error: notes (what the settings could not
// take as given), errors (the error report among them), while standard error is a terminal one
// line drawn over in place (the sign-on while it runs, then the progress), and a progress line of
// its own whenever SIGUSR1 asks for one. Standard output stays for data.

#include <functional>
#include <string>
#include <vector>

#include "console/unattended_terminal.h"
#include "program/failure_sink.h"
#include "program/sign_on_watch.h"

namespace kestovan {

class CommandMessages : public FailureSink, public SignOnWatch {
  public:
    // A warning; left out with --quiet.
    virtual void note(const std::string& line) = 0;
    virtual void error(const std::string& line) = 0;
    // The progress line, shown only where it can be drawn over; the caller keeps the pace.
    virtual void progress(const std::string& line) = 0;
    // Whether a progress line would be shown at all.
    virtual bool shows_progress() const = 0;
    // A line that stands only while something runs, then is taken away (passed), or drawn over
    // by the next; shown only where it can be.
    virtual void passing(const std::string& line) { (void)line; }
    virtual void passed() {}

    // An error report is written as errors, one line each: what failed (a sign-on that gave up
    // names the device and the rate), when in ISO 8601, the bytes that were waiting, and the
    // last byte received when there was one.
    void report_failure(const FailureReport& report) override;
    // "signing on to /dev/ttyUSB0 at 9600 baud ..." while the sign-on runs.
    void signing_on(const std::string& device, const std::string& baud) override;
    void signed_on() override { passed(); }

    // Progress on request (SIGUSR1): the run's progress line, once, whatever shows_progress says.
    // `report` gives the line; the run sets it while it counts, and an empty one while it does not.
    void set_progress_report(std::function<std::string()> report) {
        progress_report_ = std::move(report);
    }
    // Writes the progress line when one was asked for since the last call.
    void answer_progress_request() {
        if (progress_requested() && progress_report_) progress_on_request(progress_report_());
    }

  protected:
    // Whether a progress line was asked for since the last call.
    virtual bool progress_requested() { return false; }
    // A line asked for stands on a line of its own, as an error does.
    virtual void progress_on_request(const std::string& line) { error(line); }

  private:
    std::function<std::string()> progress_report_;
};

// Standard error of this process, through the unattended console. The progress line is drawn
// only when standard error is a terminal, the rows do not go to that terminal, and the run is not
// --quiet; a note or an error first clears it.
class StandardErrorMessages : public CommandMessages {
  public:
    StandardErrorMessages(UnattendedTerminal& terminal, bool quiet, bool rows_to_standard_output);
    // A progress line still shown is ended, so the shell's prompt starts on a line of its own.
    ~StandardErrorMessages() override;
    StandardErrorMessages(const StandardErrorMessages&) = delete;
    StandardErrorMessages& operator=(const StandardErrorMessages&) = delete;

    void note(const std::string& line) override;
    void error(const std::string& line) override;
    void progress(const std::string& line) override;
    bool shows_progress() const override { return progress_shown_; }
    void passing(const std::string& line) override;
    void passed() override;

  protected:
    bool progress_requested() override { return terminal_.take_progress_request(); }

  private:
    void clear_progress();

    UnattendedTerminal& terminal_;
    bool quiet_;
    bool progress_shown_;
    // A passing line may stand among rows going to the same terminal: it is gone before they
    // come.
    bool passing_shown_;
    bool progress_on_screen_ = false;
    bool passing_on_screen_ = false;
};

}  // namespace kestovan
