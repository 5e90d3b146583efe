/*
 * Runs the session's scan on a worker thread whose ScanControl pushes each whole scan into a
 * mutex-guarded deque and wakes ready_. The caller's next() pops scans, or sleeps on ready_ and
 * its own Interruptions. Stop and cut requests reach the worker through the Requests pipe that the
 * worker's terminal watches. When the scan returns or throws, the worker records how it ended, and
 * any failure, and wakes the caller a last time.
 */
#include "module_session/scan_reader.h"

#include <array>
#include <exception>

namespace kestovan {

namespace {
// A sleep with nothing to wake it but the queue or a signal still ends now and then.
constexpr double longest_sleep = 3600;
}  // namespace

void ScanReader::Requests::check() {
    // Draining clears the wake, so the next wait sleeps again instead of returning at once.
    pipe.drain();
    if (cut.load() && !cut_raised_) {
        // The cut is raised once; later checks return normally even though cut stays set.
        cut_raised_ = true;
        throw TerminateRequest{128 + 2};
    }
}

ScanReader::ScanReader(ModuleSession& session, SessionTerminal& terminal,
                       const ScanRequest& request, std::size_t backlog)
    : session_(session), terminal_(terminal), backlog_(backlog) {
    // Runs on the caller's thread with an empty control, so a usage error leaves the constructor
    // before any thread exists.
    session_.check_scan(request, {});
    thread_ = std::thread([this, request] { read_scans(request); });
}

ScanReader::~ScanReader() {
    request_stop();
    // Not joinable when wait_until_ended already joined the thread.
    if (thread_.joinable()) thread_.join();
}

void ScanReader::read_scans(const ScanRequest& request) {
    terminal_.watch(&requests_);
    ScanControl control;
    control.stop_requested = [this] {
        std::lock_guard lock(mutex_);
        // An overrun answers as a stop, so a full queue ends the run with an orderly stop.
        return overrun_ || requests_.stop.load();
    };
    control.take = [this](TakenScan&& scan) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(scan));
            // The scan is still queued: with backlog 4, a fifth waiting scan is kept and only sets
            // overrun_.
            if (queue_.size() > backlog_) overrun_ = true;
        }
        ready_.wake();
    };
    End end = End::stopped;
    try {
        session_.scan(request, control);
    } catch (const SessionFailure& failure) {
        failure_ = failure;
        end = End::failed;
    } catch (const SessionUsageError& error) {
        failure_ = SessionFailure{SessionFailure::Kind::module, error.why, {}};
        end = End::failed;
    } catch (const TerminateRequest&) {
        end = End::cut_short;
    } catch (const std::exception& e) {
        // Nothing may leave the thread: what went wrong is the run's end.
        failure_ = SessionFailure{SessionFailure::Kind::module, e.what(), {}};
        end = End::failed;
    }
    // The terminal stops watching before the end is published, so nothing of this run touches it
    // after the caller sees the end.
    terminal_.watch(nullptr);
    {
        std::lock_guard lock(mutex_);
        // Only an orderly stop becomes overrun; a cut or a failure keeps its own end even when the
        // queue overflowed.
        end_ = end == End::stopped && overrun_ ? End::overrun : end;
    }
    ready_.wake();
}

void ScanReader::sleep_on(Interruptions& wake) {
    std::array<int, 2> handles{ready_.wait_handle(), wake.wait_handle()};
    clock_.sleep(longest_sleep, handles);
    // Drained after either wake, so the next sleep blocks until something new arrives.
    ready_.drain();
    wake.check();
}

std::optional<TakenScan> ScanReader::next(Interruptions& wake) {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            // Returns at once even with scans queued; the caller collects them with
            // take_remaining() once the run has ended.
            if (overrun_) return std::nullopt;
            if (!queue_.empty()) {
                TakenScan scan = std::move(queue_.front());
                queue_.pop_front();
                return scan;
            }
            // Reached only with the queue empty, so every scan is handed on before the end is
            // reported.
            if (end_ != End::running) return std::nullopt;
        }
        sleep_on(wake);
    }
}

void ScanReader::request_stop() {
    requests_.stop.store(true);
    requests_.pipe.wake();
}

void ScanReader::request_cut_short() {
    requests_.cut.store(true);
    requests_.pipe.wake();
}

bool ScanReader::ended() {
    std::lock_guard lock(mutex_);
    return end_ != End::running;
}

void ScanReader::wait_until_ended(Interruptions& wake) {
    while (!ended()) sleep_on(wake);
    if (thread_.joinable()) thread_.join();
}

ScanReader::End ScanReader::end() {
    std::lock_guard lock(mutex_);
    return end_;
}

std::vector<TakenScan> ScanReader::take_remaining() {
    std::lock_guard lock(mutex_);
    std::vector<TakenScan> scans(std::make_move_iterator(queue_.begin()),
                                 std::make_move_iterator(queue_.end()));
    queue_.clear();
    return scans;
}

}  // namespace kestovan
