/*
 * Writes an error report through the program's recorder, stamped with the clock's current civil
 * time.
 */
#include "record/report_record.h"

#include "record/recorder.h"

namespace kestovan {

std::optional<std::string> record_report_bytes(Program& p, std::string_view text) {
    if (!p.recorder) return std::nullopt;
    return p.recorder->write_text("error-report", p.clock.civil_time(), text);
}

}  // namespace kestovan
