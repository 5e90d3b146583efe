/*
 * Turns session results into numpy structured arrays of dtypes defined in Python. set_dtypes runs
 * once at import: it checks that each dtype's item size and field offsets match ReadingRow or
 * ScanRow, then keeps a reference to it. reading_array and scan_array each build a vector of rows
 * and copy it in one block into a new one-dimensional array of the matching dtype. Every volts
 * value first passes through as_shown, so the double holds the float's shortest decimal form.
 */
#include "python/python_arrays.h"

#include <charconv>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>

namespace kestovan::python {

namespace py = pybind11;

namespace {

// Multiplexer inputs of a Self-Calibration scan's calibration readings: the zero input for the
// offset, the full-scale input for the full scale.
constexpr uint8_t offset_input = 7;
// Calibration readings are given these channel numbers, which sets them apart from the channels
// scanned.
constexpr uint8_t full_scale_input = 6;

// Kept for the life of the process: an interpreter that has gone must not be asked to free them.
PyObject* reading_dtype = nullptr;
// These hold a reference taken by inc_ref that is never released; they are null until set_dtypes
// runs.
PyObject* scan_dtype = nullptr;

// Compares the total item size, then for each named field the offset, which is element 1 of the
// (dtype, offset) tuple numpy keeps in dtype.fields. A missing field or any mismatch raises
// ImportError. The field types themselves are not compared.
void require_layout(const py::dtype& dtype, const char* name, size_t itemsize,
                    std::initializer_list<std::pair<const char*, size_t>> offsets) {
    bool same = static_cast<size_t>(dtype.itemsize()) == itemsize;
    py::dict fields = dtype.attr("fields");
    for (auto [field, offset] : offsets)
        same = same && fields.contains(field) &&
               fields[field].cast<py::tuple>()[1].cast<size_t>() == offset;
    if (!same)
        throw py::import_error(std::string("kestovan: ") + name +
                               " is not laid out as the extension's rows");
}

template <class Row>
py::array array_of(PyObject* dtype, const std::vector<Row>& rows) {
    // Borrowing adds a reference without taking over the stored one. An empty vector gives a
    // zero-length array, and the copy is skipped.
    py::array array(py::reinterpret_borrow<py::dtype>(dtype),
                    py::array::ShapeContainer{static_cast<py::ssize_t>(rows.size())});
    // One memcpy is enough because the layout check made the dtype's bytes match Row's. With the
    // usual alignment, ReadingRow puts time at 0, channel at 8, count at 12 and volts at 16, 24
    // bytes in all.
    if (!rows.empty()) std::memcpy(array.mutable_data(), rows.data(), rows.size() * sizeof(Row));
    return array;
}

}  // namespace

void set_dtypes(const py::dtype& reading, const py::dtype& scan) {
    require_layout(reading, "READING_DTYPE", sizeof(ReadingRow),
                   {{"time", offsetof(ReadingRow, time)},
                    {"channel", offsetof(ReadingRow, channel)},
                    {"count", offsetof(ReadingRow, count)},
                    {"volts", offsetof(ReadingRow, volts)}});
    require_layout(scan, "SCAN_DTYPE", sizeof(ScanRow),
                   {{"scan", offsetof(ScanRow, scan)},
                    {"time", offsetof(ScanRow, time)},
                    {"channel", offsetof(ScanRow, channel)},
                    {"code", offsetof(ScanRow, code)},
                    {"count", offsetof(ScanRow, count)},
                    {"volts", offsetof(ScanRow, volts)}});
    reading_dtype = reading.inc_ref().ptr();
    scan_dtype = scan.inc_ref().ptr();
}

// With no precision given, to_chars writes the float's shortest round-trip digits, and from_chars
// reads them back as a double. For example, 0.1f widened directly gives 0.100000001490116…, while
// this gives 0.1. If parsing fails, the plain widened value stays.
double as_shown(float value) {
    char text[32];
    auto written = std::to_chars(text, text + sizeof text, value);
    double shown = value;
    std::from_chars(text, written.ptr, shown);
    return shown;
}

py::array reading_array(const std::vector<LiveReading>& readings) {
    std::vector<ReadingRow> rows;
    rows.reserve(readings.size());
    for (const LiveReading& r : readings)
        rows.push_back({r.utc_ns, r.channel, r.count, as_shown(r.volts)});
    return array_of(reading_dtype, rows);
}

// Flattens the scans into one row per reading, each row carrying its scan's number and time, so a
// scan of three codes gives three rows with the same scan value.
py::array scan_array(const std::vector<TakenScan>& scans) {
    std::vector<ScanRow> rows;
    for (const TakenScan& scan : scans) {
        for (const ScanReading& r : scan.readings) {
            // Channel and code are narrowed to 8 bits and count to 32 bits, as the row stores
            // them.
            ScanRow row{scan.number,
                        scan.utc_ns,
                        static_cast<uint8_t>(r.channel),
                        static_cast<uint8_t>(r.control_code),
                        static_cast<uint32_t>(r.count),
                        as_shown(r.volts)};
            // A calibration reading gets multiplexer input 7 (offset) or 6 (full scale) as its
            // channel, and code 0.
            if (r.kind != ScanReading::Kind::reading) {
                row.channel =
                    r.kind == ScanReading::Kind::offset_cal ? offset_input : full_scale_input;
                row.code = 0;
            }
            rows.push_back(row);
        }
    }
    return array_of(scan_dtype, rows);
}

}  // namespace kestovan::python
