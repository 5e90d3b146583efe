#pragma once
// Readings and scans as numpy arrays of the package's dtypes (kestovan.READING_DTYPE and
// kestovan.SCAN_DTYPE), built in one copy from rows laid out as the aligned dtypes lay them out.

#include <pybind11/numpy.h>

#include <cstdint>
#include <vector>

#include "module_session/live_reading.h"
#include "module_session/streamed_scan.h"

namespace kestovan::python {

// One row of READING_DTYPE: time datetime64[ns], channel u1, count u4, volts f8.
struct ReadingRow {
    int64_t time;
    uint8_t channel;
    uint32_t count;
    double volts;
};

// One row of SCAN_DTYPE: scan u4, time datetime64[ns], channel u1, code u1, count u4, volts f8.
struct ScanRow {
    uint32_t scan;
    int64_t time;
    uint8_t channel;
    uint8_t code;
    uint32_t count;
    double volts;
};

// Takes the package's dtypes; a dtype whose layout is not the rows' raises ImportError.
void set_dtypes(const pybind11::dtype& reading, const pybind11::dtype& scan);

pybind11::array reading_array(const std::vector<LiveReading>& readings);
pybind11::array scan_array(const std::vector<TakenScan>& scans);

// A single-precision value (volts, a sample rate) as the screens and the record files write it,
// in its shortest digits, so an array and a file read back hold the same numbers.
double as_shown(float value);

}  // namespace kestovan::python
