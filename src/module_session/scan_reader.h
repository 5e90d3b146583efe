#pragma once
// A scan run on a thread of its own, handing whole scans to the caller's thread through a bounded
// queue. While the caller works on one scan the reader keeps taking the next ones off the port,
// so the module's stream never waits on the caller; a caller that stays behind by more than the
// queue holds stops the run (an overrun) rather than lose a scan. The caller's waits sleep on the
// queue and on the caller's own interruptions (a signal), never spin.

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "clock/system_clock.h"
#include "console/wake_pipe.h"
#include "module_session/module_session.h"
#include "module_session/session_terminal.h"

namespace kestovan {

class ScanReader {
  public:
    enum class End {
        running,
        stopped,    // an orderly stop, asked for: stop frame, end token and checksum passed
        overrun,    // the queue was full: stopped as an orderly stop
        cut_short,  // the cancel byte, asked for
        failed,     // the module or the port failed: failure()
    };

    // Checks the request (a SessionUsageError, before anything is sent), then runs the scan on a
    // thread of its own. The session and its terminal belong to that thread until it has ended.
    ScanReader(ModuleSession& session, SessionTerminal& terminal, const ScanRequest& request,
               std::size_t backlog);
    // Asks for the orderly stop and waits for the thread.
    ~ScanReader();
    ScanReader(const ScanReader&) = delete;
    ScanReader& operator=(const ScanReader&) = delete;

    // The next whole scan, sleeping until one is in. Nothing once the run has overrun (at once:
    // the caller waits for the end and takes what is left) or has ended with every scan handed
    // on. `wake` is what else ends the sleep: its check may throw TerminateRequest.
    std::optional<TakenScan> next(Interruptions& wake);
    // The orderly stop (the scan under way finishes; end token and checksum), or the cancel byte;
    // each returns at once.
    void request_stop();
    void request_cut_short();
    // Sleeps until the thread has ended, then joins it; `wake` as for next().
    void wait_until_ended(Interruptions& wake);
    bool ended();
    End end();
    const std::optional<SessionFailure>& failure() const { return failure_; }
    // The scans not handed on, taken out.
    std::vector<TakenScan> take_remaining();

  private:
    // What the reader's waits watch: the stop requests of the caller's thread.
    class Requests : public Interruptions {
      public:
        int wait_handle() const override { return pipe.wait_handle(); }
        // A cut asked for ends the operation under way, once.
        void check() override;
        WakePipe pipe;
        std::atomic<bool> stop{false};
        std::atomic<bool> cut{false};

      private:
        bool cut_raised_ = false;
    };

    void read_scans(const ScanRequest& request);
    void sleep_on(Interruptions& wake);

    ModuleSession& session_;
    SessionTerminal& terminal_;
    std::size_t backlog_;
    Requests requests_;
    WakePipe ready_;     // a scan queued, or the end
    SystemClock clock_;  // the caller's sleeps: the session's clock belongs to the reader
    std::mutex mutex_;   // guards the queue and the end
    std::deque<TakenScan> queue_;
    End end_ = End::running;
    bool overrun_ = false;
    std::optional<SessionFailure> failure_;  // written before the end, read after the join
    std::thread thread_;
};

}  // namespace kestovan
