// The extension module kestovan._kestovan: the session object and the hooks the package's
// Python code gives it (its dtypes and exception classes). The public names, their documentation
// and the checks of Python types live in kestovan/__init__.py.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "python/python_arrays.h"
#include "python/python_errors.h"
#include "python/python_session.h"

namespace py = pybind11;
using namespace kestovan;
using namespace kestovan::python;

namespace {

using Codes = std::vector<std::tuple<int, int, int>>;  // channel, start code, end code

// Converts the (channel, start code, end code) triples into a ScanRequest, keeping the list's
// order; an empty list gives a request with no codes, and the type is cast to int16_t as it comes.
ScanRequest scan_request(int type, const Codes& codes, std::optional<double> interval) {
    ScanRequest request;
    request.type = static_cast<int16_t>(type);
    for (const auto& [channel, start, end] : codes) request.codes.push_back({channel, start, end});
    // None reaches the session as an empty interval, left for the session to interpret.
    request.interval = interval;
    return request;
}

}  // namespace

// The Python package depends on this module's names: Session, its methods, their keyword names,
// and the two import hooks.
PYBIND11_MODULE(_kestovan, m) {
    m.doc() = "The C++ side of kestovan: one session with a T417 module. Use kestovan.open().";
    m.attr("__version__") = KESTOVAN_VERSION;
    // Both hooks must run before any array or exception is built, because the stored dtype and
    // class pointers start out null.
    m.def("_set_dtypes", &set_dtypes, "Takes READING_DTYPE and SCAN_DTYPE (at import).");
    m.def("_set_errors", &set_error_classes,
          "Takes PortError, ModuleError, ModuleTimeout and OverrunError (at import).");

    // Every argument is declared with py::arg and no default, so the Python wrapper must pass all
    // six by keyword and use None for an unset option; pybind11 turns that None into an empty
    // optional.
    py::class_<PythonSession>(m, "Session", "One session with a module; see kestovan.Module.")
        .def(py::init([](std::optional<std::string> port, std::optional<int> baud,
                         std::optional<std::string> config,
                         std::optional<std::vector<std::string>> simulate,
                         std::optional<std::string> com1, std::optional<std::string> com2) {
                 OpenOptions options;
                 // The three values fill SessionOptions in its member order, so reordering its
                 // fields would swap port and config without a compile error, since both are
                 // strings.
                 options.session = {port, baud, config};
                 options.com1 = com1;
                 options.com2 = com2;
                 options.simulate = simulate;
                 // The constructor opens the session, so a failure to sign on raises from
                 // Session() itself.
                 return std::make_unique<PythonSession>(options);
             }),
             py::arg("port"), py::arg("baud"), py::arg("config"), py::arg("simulate"),
             py::arg("com1"), py::arg("com2"))
        .def("close", &PythonSession::close)
        .def_property_readonly("closed", &PythonSession::closed)
        .def("settings", &PythonSession::settings)
        .def(
            "configure",
            [](PythonSession& s, std::optional<int> channel, std::optional<int> gain,
               std::optional<bool> bipolar, std::optional<int> word_bits,
               std::optional<double> rate, std::optional<int> averaging,
               std::optional<bool> dac_enabled) {
                // The seven optionals fill SettingsChange in member order. gain, word_bits and
                // averaging are all ints, so a reordered struct would still compile and would
                // silently swap them.
                return s.configure(
                    {channel, gain, bipolar, word_bits, rate, averaging, dac_enabled});
            },
            py::arg("channel"), py::arg("gain"), py::arg("bipolar"), py::arg("word_bits"),
            py::arg("rate"), py::arg("averaging"), py::arg("dac_enabled"))
        .def("read", &PythonSession::read, py::arg("count"), py::arg("seconds"))
        .def("set_dac", &PythonSession::set_dac, py::arg("a"), py::arg("b"))
        .def("dac_volts", &PythonSession::dac_volts)
        .def("digital_inputs", &PythonSession::digital_inputs)
        .def("output_code", &PythonSession::output_code)
        .def("set_output_code", &PythonSession::set_output_code, py::arg("code"))
        .def(
            "scan",
            [](PythonSession& s, int type, const Codes& codes, std::optional<double> interval,
               std::optional<int64_t> scans, std::optional<double> seconds) {
                // A whole scan needs scans or seconds; PythonSession::scan raises ValueError when
                // both are None.
                return s.scan(scan_request(type, codes, interval), scans, seconds);
            },
            py::arg("type"), py::arg("codes"), py::arg("interval"), py::arg("scans"),
            py::arg("seconds"))
        .def(
            "stream_start",
            [](PythonSession& s, int type, const Codes& codes, std::optional<double> interval,
               int64_t backlog) {
                // Returns the stream's number, which the later stream_ calls must pass back.
                return s.stream_start(scan_request(type, codes, interval), backlog);
            },
            py::arg("type"), py::arg("codes"), py::arg("interval"), py::arg("backlog"))
        .def("stream_next", &PythonSession::stream_next, py::arg("stream"))
        .def("stream_close", &PythonSession::stream_close, py::arg("stream"))
        .def("stream_cut", &PythonSession::stream_cut, py::arg("stream"))
        .def("stream_abandon", &PythonSession::stream_abandon, py::arg("stream"))
        .def_property_readonly("streaming", &PythonSession::streaming);
}
