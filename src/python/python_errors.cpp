/*
 * Keeps the four exception classes that the Python package passes in at import, and raises
 * instances of them from C++. raise_failure picks the class from the failure's kind and sets
 * report and message on the instance; raise_overrun sets data. Both set Python's error indicator
 * to that exact instance and then throw error_already_set, so pybind11 re-raises it unchanged.
 */
#include "python/python_errors.h"

namespace kestovan::python {

namespace py = pybind11;

namespace {

// Kept for the life of the process, like the dtypes.
PyObject* port_error_class = nullptr;
PyObject* module_error_class = nullptr;
PyObject* module_timeout_class = nullptr;
// All four stay null until set_error_classes runs.
PyObject* overrun_error_class = nullptr;

// Setting the instance itself, rather than only its class, keeps the attributes set on it.
[[noreturn]] void raise_instance(PyObject* type, const py::object& instance) {
    PyErr_SetObject(type, instance.ptr());
    throw py::error_already_set();
}

}  // namespace

void set_error_classes(const py::object& port_error, const py::object& module_error,
                       const py::object& module_timeout, const py::object& overrun_error) {
    port_error_class = port_error.inc_ref().ptr();
    module_error_class = module_error.inc_ref().ptr();
    module_timeout_class = module_timeout.inc_ref().ptr();
    overrun_error_class = overrun_error.inc_ref().ptr();
}

void raise_failure(const SessionFailure& failure) {
    PyObject* type = module_error_class;
    if (failure.kind == SessionFailure::Kind::port) type = port_error_class;
    // Any kind other than port or timeout stays ModuleError.
    if (failure.kind == SessionFailure::Kind::timeout) type = module_timeout_class;
    // Calling the class with the text builds the exception. report repeats that text, and message
    // takes the failure's own message field.
    py::object instance = py::reinterpret_borrow<py::object>(type)(failure.text());
    instance.attr("report") = failure.text();
    instance.attr("message") = failure.message;
    raise_instance(type, instance);
}

void raise_overrun(const std::string& text, const py::object& data) {
    py::object instance = py::reinterpret_borrow<py::object>(overrun_error_class)(text);
    instance.attr("data") = data;
    raise_instance(overrun_error_class, instance);
}

}  // namespace kestovan::python
