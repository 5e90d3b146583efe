#pragma once
// Python's signals as interruptions of a session's waits. While a call runs on Python's main
// thread, Python's signal wake-up descriptor is a pipe the waits sleep on: a signal (Ctrl-C)
// wakes them at once, the signal's Python handler runs, and when it raises (KeyboardInterrupt),
// the operation under way stops as a stop does and the exception is raised from the call. A
// handler that does not raise lets the wait go on. Calls on other threads watch nothing: Python
// runs its handlers on the main thread only.

#include <pybind11/pybind11.h>

#include <string>

#include "console/wake_pipe.h"
#include "module_session/session_terminal.h"

namespace kestovan::python {

class PythonSignals : public Interruptions {
  public:
    int wait_handle() const override { return pipe_.wait_handle(); }
    // Runs Python's handlers of the signals that came (the GIL taken for that); throws
    // TerminateRequest when one raised, keeping its exception for raise_pending().
    void check() override;

    // Whether an exception of a handler waits to be raised.
    bool pending() const;
    // Raises the exception kept by check() (with the GIL held), or KeyboardInterrupt.
    [[noreturn]] void raise_pending();

    // For the length of a call on the main thread: Python's wake-up descriptor is the pipe, and
    // the one it replaced gets back what signals came meanwhile.
    class Watch {
      public:
        Watch(PythonSignals& signals, bool main_thread);
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

      private:
        PythonSignals& signals_;
        bool active_;
        pybind11::object previous_;
    };

  private:
    WakePipe pipe_;
    std::string arrived_;  // signal numbers taken from the pipe, for the replaced descriptor
    pybind11::object type_, value_, trace_;
};

// Whether the calling thread is Python's main thread.
bool on_main_thread();

}  // namespace kestovan::python
