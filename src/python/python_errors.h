#pragma once
// The package's exceptions (kestovan.Error and the others, defined in Python) raised from C++:
// a failure of the session as PortError, ModuleTimeout or ModuleError with the report's text, an
// overrun as OverrunError carrying its scans.

#include <pybind11/pybind11.h>

#include "module_session/module_session.h"

namespace kestovan::python {

// Takes the classes; once, at import.
void set_error_classes(const pybind11::object& port_error, const pybind11::object& module_error,
                       const pybind11::object& module_timeout,
                       const pybind11::object& overrun_error);

// Raises the failure as its class, `report` and `message` set on the exception.
[[noreturn]] void raise_failure(const SessionFailure& failure);
// Raises OverrunError with `data`.
[[noreturn]] void raise_overrun(const std::string& text, const pybind11::object& data);

}  // namespace kestovan::python
