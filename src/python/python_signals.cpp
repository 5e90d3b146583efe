#include "python/python_signals.h"

#include <unistd.h>

namespace kestovan::python {

namespace py = pybind11;

namespace {
constexpr int interrupted_status = 128 + 2;  // as SIGINT ends a command
}  // namespace

bool on_main_thread() {
    static const unsigned long main_ident =
        py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
    return PyThread_get_thread_ident() == main_ident;
}

void PythonSignals::check() {
    if (!pipe_.drain(&arrived_)) return;
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() == 0) return;
    // The first exception is the one the call raises; one of a second signal during the stop only
    // cuts the stop short.
    if (!type_) {
        PyObject *type, *value, *trace;
        PyErr_Fetch(&type, &value, &trace);
        type_ = py::reinterpret_steal<py::object>(type);
        value_ = py::reinterpret_steal<py::object>(value);
        trace_ = py::reinterpret_steal<py::object>(trace);
    } else {
        PyErr_Clear();
    }
    throw TerminateRequest{interrupted_status};
}

bool PythonSignals::pending() const {
    return static_cast<bool>(type_);
}

void PythonSignals::raise_pending() {
    if (!type_) {
        PyErr_SetNone(PyExc_KeyboardInterrupt);
        throw py::error_already_set();
    }
    PyErr_Restore(type_.release().ptr(), value_.release().ptr(), trace_.release().ptr());
    throw py::error_already_set();
}

PythonSignals::Watch::Watch(PythonSignals& signals, bool main_thread)
    : signals_(signals), active_(main_thread) {
    if (!active_) return;
    py::module_ signal = py::module_::import("signal");
    previous_ = signal.attr("set_wakeup_fd")(signals_.pipe_.write_handle(),
                                             py::arg("warn_on_full_buffer") = false);
}

PythonSignals::Watch::~Watch() {
    if (!active_) return;
    try {
        py::module_::import("signal").attr("set_wakeup_fd")(previous_);
        // The numbers of the signals that came belong to whoever watched before (an event loop
        // learns its signals this way).
        signals_.pipe_.drain(&signals_.arrived_);
        int fd = previous_.cast<int>();
        if (fd >= 0 && !signals_.arrived_.empty()) [[maybe_unused]]
            ssize_t n = write(fd, signals_.arrived_.data(), signals_.arrived_.size());
    } catch (const py::error_already_set&) {
        // Nothing to hand back to: the interpreter is going away.
    }
    signals_.arrived_.clear();
}

}  // namespace kestovan::python
