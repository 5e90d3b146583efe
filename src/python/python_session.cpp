/*
 * Binds one ModuleSession to Python. Most operations run through call(), which takes the Busy
 * guard, refuses while a stream runs, waits for any reader a stream left behind, and then runs the
 * work with the GIL released. call() also turns TerminateRequest, SessionFailure and
 * SessionUsageError into Python exceptions. The stream methods skip call(): stream_start creates a
 * ScanReader that owns the terminal, and the other stream methods act only on the current stream's
 * number. streaming_, reader_ and stream_ together record which stream, if any, is still running
 * or unsettled.
 */
#include "python/python_session.h"

#include <stdexcept>

#include "python/python_arrays.h"
#include "python/python_errors.h"
#include "simulation_switches.h"

namespace kestovan::python {

namespace py = pybind11;

namespace {

constexpr const char* streaming_text =
    "a scan stream runs on this module: end its loop, or close it, first";

// Returns None for an output this session has not set.
py::object optional_volts(const std::optional<float>& volts) {
    return volts ? py::object(py::float_(as_shown(*volts))) : py::object(py::none());
}

// Without simulate, setup.simulate stays empty. With it, the switches are parsed, and the first
// complaint is raised as ValueError prefixed with "simulate: ".
MachineSetup machine_setup(const OpenOptions& options, const PortMap& ports) {
    MachineSetup setup{ports, std::nullopt};
    if (options.simulate) {
        sim::SimulationSetup simulation;
        if (std::optional<std::string> why =
                sim::apply_simulation_switches(*options.simulate, simulation))
            throw py::value_error("simulate: " + *why);
        setup.simulate = simulation;
    }
    return setup;
}

}  // namespace

// Guards busy_: exchange returns the old value, so a second concurrent entry sees true and throws
// without touching the flag, which the first caller's destructor then clears.
class PythonSession::Busy {
  public:
    explicit Busy(std::atomic<bool>& flag) : flag_(flag) {
        if (flag_.exchange(true))
            throw std::runtime_error(
                "another thread is using this module: one call at a time, the wire is never "
                "shared");
    }
    ~Busy() { flag_.store(false); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

  private:
    std::atomic<bool>& flag_;
};

// A port named COM1: or COM2: is still accepted alongside simulate.
PythonSession::PythonSession(const OpenOptions& options) {
    if (options.simulate && (options.com1 || options.com2 ||
                             (options.session.port && *options.session.port != "COM1:" &&
                              *options.session.port != "COM2:")))
        throw py::value_error(
            "simulate: the simulated module takes the place of every port; give no device "
            "(port, com1, com2) with it");
    PortMap ports;
    if (options.com1) ports.com1 = *options.com1;
    if (options.com2) ports.com2 = *options.com2;
    ProgramState settings;
    if (std::optional<std::string> why = load_session_settings(options.session, settings, ports))
        throw py::value_error(*why);
    // The machine keeps terminal_, which is declared before machine_ and so is destroyed after it.
    machine_ = std::make_unique<SessionMachine>(machine_setup(options, ports), terminal_);
    // The loaded settings go into the program state before ModuleSession is built on that program.
    machine_->program().state() = settings;
    session_ = std::make_unique<ModuleSession>(machine_->program());
    // Opening runs through call(), so a failure raises from the constructor, and the unique_ptrs
    // already built are destroyed.
    call([&] { session_->open(); });
}

PythonSession::~PythonSession() {
    // signals_ is destroyed before terminal_, so the terminal must stop watching it first.
    terminal_.watch(nullptr);
    auto end = [&] {
        reader_.reset();  // asks for the orderly stop and waits for it
        if (session_ && session_->is_open()) {
            // A destructor cannot raise, so a TerminateRequest from close is swallowed.
            try {
                session_->close();
            } catch (const TerminateRequest&) {
            }
        }
    };
    // gil_scoped_release needs the GIL held, so it is released only when this thread holds it.
    if (PyGILState_Check()) {
        py::gil_scoped_release release;
        end();
    } else {
        end();
    }
}

// Only the main thread sees Python's signals. Other threads wait on unwatched_, whose handle is -1
// and whose check does nothing.
Interruptions& PythonSession::caller_wake(bool main_thread) {
    if (main_thread) return signals_;
    return unwatched_;
}

// If the wait is interrupted, the reader is told to cut short and the exception propagates.
// Otherwise the failure is copied out before the reader is freed; ends other than failed, overrun
// included, are dropped here.
void PythonSession::settle_reader(Interruptions& wake) {
    if (!reader_) return;
    try {
        reader_->wait_until_ended(wake);
    } catch (const TerminateRequest&) {
        reader_->request_cut_short();
        throw;
    }
    std::optional<SessionFailure> failure;
    if (reader_->end() == ScanReader::End::failed) failure = reader_->failure();
    reader_.reset();
    if (failure) throw *failure;
}

template <class Work>
auto PythonSession::call(Work&& work) -> decltype(work()) {
    // The guard is taken first, so a second thread is refused before the streaming check.
    Busy busy(busy_);
    if (streaming_) throw std::runtime_error(streaming_text);
    bool main = on_main_thread();
    PythonSignals::Watch watch(signals_, main);
    try {
        {
            py::gil_scoped_release release;
            // The reader of a stream left behind owns the terminal until it has ended.
            settle_reader(caller_wake(main));
        }
        terminal_.watch(main ? static_cast<Interruptions*>(&signals_) : nullptr);
        py::gil_scoped_release release;
        // On an exception, this release is destroyed during unwinding, so the handlers below run
        // with the GIL and can build Python objects.
        return work();
    } catch (const TerminateRequest&) {
        signals_.raise_pending();
    } catch (const SessionFailure& failure) {
        raise_failure(failure);
    } catch (const SessionUsageError& error) {
        throw py::value_error(error.why);
    }
}

void PythonSession::close() {
    // Abandoning clears streaming_ so call() does not refuse. call() then waits for that reader
    // before closing.
    stream_abandon(stream_);
    // close reports a failure by returning it rather than throwing, and it is raised only after
    // the session has closed.
    std::optional<SessionFailure> failure = call([&] { return session_->close(); });
    if (failure) raise_failure(*failure);
}

// This does not use call(): it reads the cached settings with the GIL held, even while a stream
// runs.
py::tuple PythonSession::settings() const {
    const ProgramState& s = session_->settings();
    return py::make_tuple(int{s.channel}, int{s.gain}, s.polarity_code == s.BIPOLAR_CODE,
                          int{s.word_bits}, as_shown(s.sample_rate),
                          static_cast<int>(s.averaging_factor), s.dac_enable_bit != 0);
}

py::tuple PythonSession::configure(const SettingsChange& change) {
    call([&] { session_->configure(change); });
    return settings();
}

py::array PythonSession::read(std::optional<int64_t> count, std::optional<double> seconds) {
    std::vector<LiveReading> readings =
        call([&] { return session_->read({.count = count, .seconds = seconds}); });
    return reading_array(readings);
}

py::tuple PythonSession::set_dac(std::optional<double> a, std::optional<double> b) {
    call([&] { session_->set_dac(a, b); });
    return dac_volts();
}

py::tuple PythonSession::dac_volts() const {
    const DacVolts& volts = session_->dac_volts();
    return py::make_tuple(optional_volts(volts.a), optional_volts(volts.b));
}

int PythonSession::digital_inputs() {
    return call([&] { return session_->read_digital_inputs(); });
}

void PythonSession::set_output_code(int code) {
    call([&] { session_->send_output_code(code); });
}

py::array PythonSession::scan(const ScanRequest& request, std::optional<int64_t> scans,
                              std::optional<double> seconds) {
    if (!scans && !seconds)
        throw py::value_error(
            "scans or duration: a scan returned whole needs an end (scan_stream runs until its "
            "loop ends)");
    std::vector<TakenScan> taken;
    ScanControl control;
    control.scans = scans;
    control.seconds = seconds;
    // This runs during work with the GIL released, so it only moves scans into a C++ vector. The
    // array is built after call returns.
    control.take = [&](TakenScan&& scan) { taken.push_back(std::move(scan)); };
    call([&] { session_->scan(request, control); });
    return scan_array(taken);
}

// Since this runs through call(), a reader left earlier is settled first. The watch set inside the
// work replaces the main-thread watch that call() installed. Stream numbers start at 1, so 0 never
// names a stream.
int64_t PythonSession::stream_start(const ScanRequest& request, int64_t backlog) {
    if (backlog < 1)
        throw py::value_error("backlog " + std::to_string(backlog) + ": 1 or more whole scans");
    call([&] {
        // The reader takes the terminal from here on.
        terminal_.watch(nullptr);
        reader_ = std::make_unique<ScanReader>(*session_, terminal_, request,
                                               static_cast<std::size_t>(backlog));
    });
    streaming_ = true;
    return ++stream_;
}

// This skips call(), which would refuse while streaming_ is set. An empty next means the stream
// has ended, and the wait lets the reader finish before its end is read.
py::object PythonSession::stream_next(int64_t stream) {
    Busy busy(busy_);
    if (!is_running(stream)) return py::none();
    bool main = on_main_thread();
    PythonSignals::Watch watch(signals_, main);
    std::optional<TakenScan> scan;
    try {
        py::gil_scoped_release release;
        scan = reader_->next(caller_wake(main));
        if (!scan) reader_->wait_until_ended(caller_wake(main));
    } catch (const TerminateRequest&) {
        // What a stop does: the module stops at once; the reader ends on its own.
        reader_->request_cut_short();
        // Once streaming_ is cleared, the next call() settles the reader that is still running.
        streaming_ = false;
        signals_.raise_pending();
    }
    if (scan) return scan_array({*scan});
    return stream_ended();
}

// End, failure and remaining scans are read before the reader is freed. A normal end returns None.
py::object PythonSession::stream_ended() {
    streaming_ = false;
    ScanReader::End end = reader_->end();
    std::optional<SessionFailure> failure = reader_->failure();
    std::vector<TakenScan> remaining = reader_->take_remaining();
    reader_.reset();
    if (end == ScanReader::End::failed && failure) raise_failure(*failure);
    if (end == ScanReader::End::overrun)
        raise_overrun(
            "the loop fell more than its backlog of whole scans behind the module: "
            "the run was stopped, and the " +
                std::to_string(remaining.size()) + " scans not taken are in .data",
            scan_array(remaining));
    return py::none();
}

void PythonSession::stream_close(int64_t stream) {
    Busy busy(busy_);
    if (!is_running(stream)) return;
    bool main = on_main_thread();
    PythonSignals::Watch watch(signals_, main);
    // An orderly stop. If the wait is interrupted, the reader is cut short and kept for the next
    // call() to settle.
    reader_->request_stop();
    try {
        py::gil_scoped_release release;
        reader_->wait_until_ended(caller_wake(main));
    } catch (const TerminateRequest&) {
        reader_->request_cut_short();
        streaming_ = false;
        signals_.raise_pending();
    }
    // Unlike stream_next, this does not raise an overrun end.
    streaming_ = false;
    std::optional<SessionFailure> failure;
    if (reader_->end() == ScanReader::End::failed) failure = reader_->failure();
    reader_.reset();
    if (failure) raise_failure(*failure);
}

// Neither this nor stream_abandon waits or takes Busy; the reader stays, and the next call() or
// stream_close waits for it. This one sends a cut-short request, while stream_abandon asks for an
// orderly stop.
void PythonSession::stream_cut(int64_t stream) {
    if (!is_running(stream)) return;
    reader_->request_cut_short();
    streaming_ = false;
}

void PythonSession::stream_abandon(int64_t stream) {
    if (!is_running(stream)) return;
    reader_->request_stop();
    streaming_ = false;
}

}  // namespace kestovan::python
