#pragma once
// The comment lines a command adds to its rows so that a file says by itself what became of the
// run: readings left out, and, as its last line, how the run ended and what the module's link
// checksum said of what was read.

#include <cstdint>
#include <string>
#include <string_view>

#include "clock/clock.h"
#include "headless/command_run.h"
#include "session/checked_readings.h"

namespace kestovan {

// "# discarded 12 readings taken from <time> to <time>: <why>".
std::string discarded_note(const HeldStretch& stretch, std::string_view why);
// "module 5A, received 5B".
std::string checksum_sums_text(const ChecksumComparison& sums);
// Why readings were discarded after a failed check: "the link checksum failed (module 5A,
// received 5B)".
std::string checksum_failed_text(const ChecksumComparison& sums);
// "# end <time>: <how>; <amount>; <verdict>": the last line of every file of a command.
std::string end_note(const CivilTime& t, std::string_view how, std::string_view amount,
                     std::string_view verdict);
// How the run ended: `done` when it did ("count reached"), else the signal, the error or the
// reader that went away.
std::string how_it_ended(const RunEnding& ending, std::string_view done);

// The verdicts of an end line.
inline constexpr std::string_view checksum_ok = "link checksum ok";
inline constexpr std::string_view checksum_failed = "link checksum FAILED";
inline constexpr std::string_view not_checked = "link checksum not checked";

}  // namespace kestovan
