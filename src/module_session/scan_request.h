#pragma once
// A scan as a script asks for it: the type, the control codes of each channel it names, and the
// interval. Checked and put into the scan settings as a scan start checks them, before anything
// is sent.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "program/scan_settings.h"

namespace kestovan {

struct ScanCodes {
    int channel = 0;         // 0-5
    int start = 0, end = 0;  // control codes 0-15, start <= end; a Single Channel scan's one code
                             // in both
};

struct ScanRequest {
    int16_t type = normal_scan;  // or single_channel_scan, self_calibration_scan
    std::vector<ScanCodes> codes{};
    std::optional<double> interval{};  // seconds; nothing for the interval of the settings
};

// Puts the request into the scan settings of `s` (channels not named are skipped) and checks the
// interval against the limits these settings allow. A usage error naming the value and what is
// allowed (an averaging factor too large for any interval included: a script's factor is never
// halved behind its back); `s` is then unchanged.
std::optional<std::string> set_up_scan(ProgramState& s, const ScanRequest& request);

}  // namespace kestovan
