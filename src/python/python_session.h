#pragma once
// The object behind kestovan.Module: one session with a module, its machine and its terminal.
// Every call that waits releases the GIL, watches Python's signals when it runs on the main
// thread, and turns what ends it into Python's terms: a failure into the package's exceptions, a
// usage error into ValueError, a signal's exception into itself. One call at a time: a second
// thread's call while one runs raises RuntimeError, and so does any call but the stream's own
// while a scan stream runs.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "module_session/module_session.h"
#include "module_session/scan_reader.h"
#include "module_session/session_machine.h"
#include "module_session/session_settings.h"
#include "module_session/session_terminal.h"
#include "python/python_signals.h"

namespace kestovan::python {

struct OpenOptions {
    SessionOptions session;
    std::optional<std::string> com1, com2;
    // The simulated module's switches (as t417sim takes them), or nothing for a real port.
    std::optional<std::vector<std::string>> simulate;
};

class PythonSession {
  public:
    // Opens the session (signs on): the package's exceptions, ValueError, or a signal's.
    explicit PythonSession(const OpenOptions& options);
    // A session still open is closed quietly, a stream stopped first.
    ~PythonSession();
    PythonSession(const PythonSession&) = delete;
    PythonSession& operator=(const PythonSession&) = delete;

    // The master reset and the port released; a failed reset raises, the session closed all the
    // same. A running stream is stopped first.
    void close();
    bool closed() const { return !session_->is_open(); }
    // (channel, gain, bipolar, word_bits, rate, averaging, dac_enabled)
    pybind11::tuple settings() const;
    pybind11::tuple configure(const SettingsChange& change);
    pybind11::array read(std::optional<int64_t> count, std::optional<double> seconds);
    // (a, b): the volts each output holds, None for one this session has not set.
    pybind11::tuple set_dac(std::optional<double> a, std::optional<double> b);
    pybind11::tuple dac_volts() const;
    int digital_inputs();
    std::optional<int> output_code() const { return session_->output_code(); }
    void set_output_code(int code);
    pybind11::array scan(const ScanRequest& request, std::optional<int64_t> scans,
                         std::optional<double> seconds);

    // A scan stream: started, each whole scan (None once it has ended), closed in order (stop
    // frame, end token, checksum), cut short (the cancel byte), or left to stop on its own (the
    // next call waits for it and raises what ended it badly).
    // Each stream is known by the number stream_start gives; a call with the number of a
    // stream that has ended does nothing (next gives None).
    int64_t stream_start(const ScanRequest& request, int64_t backlog);
    pybind11::object stream_next(int64_t stream);
    void stream_close(int64_t stream);
    void stream_cut(int64_t stream);
    void stream_abandon(int64_t stream);
    bool streaming() const { return streaming_; }

  private:
    class Busy;
    // Runs `work` (GIL released, signals watched) after any stream left behind has ended.
    template <class Work>
    auto call(Work&& work) -> decltype(work());
    // Waits for a reader left behind (a stream ended without being closed), and raises the
    // failure it ended in. GIL released.
    void settle_reader(Interruptions& wake);
    // What the caller's waits watch: Python's signals on the main thread, else nothing.
    Interruptions& caller_wake(bool main_thread);
    // The end of a stream's reader, turned into Python's terms.
    pybind11::object stream_ended();
    bool is_running(int64_t stream) const { return streaming_ && reader_ && stream == stream_; }

    class Unwatched : public Interruptions {
      public:
        int wait_handle() const override { return -1; }
        void check() override {}
    };

    SessionTerminal terminal_;
    PythonSignals signals_;
    Unwatched unwatched_;
    std::unique_ptr<SessionMachine> machine_;
    std::unique_ptr<ModuleSession> session_;
    std::unique_ptr<ScanReader> reader_;
    bool streaming_ = false;
    int64_t stream_ = 0;  // the number of the last stream started
    std::atomic<bool> busy_{false};
};

}  // namespace kestovan::python
