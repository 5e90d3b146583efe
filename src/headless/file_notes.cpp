/*
 * Builds the comment lines and the end line that a command writes into its files, from held
 * stretches, checksum sums and run endings.
 */
#include "headless/file_notes.h"

#include "console/number_format.h"
#include "record/record_text.h"

namespace kestovan {

std::string discarded_note(const HeldStretch& stretch, std::string_view why) {
    // The word is "reading" only for exactly one; 12 gives "# discarded 12 readings taken from
    // ...".
    return "# discarded " + std::to_string(stretch.readings) + " reading" +
           (stretch.readings == 1 ? "" : "s") + " taken from " + iso_time_text(stretch.first) +
           " to " + iso_time_text(stretch.last) + ": " + std::string(why) + "\n";
}

std::string checksum_sums_text(const ChecksumComparison& sums) {
    return "module " + hex_text(sums.module_sum) + ", received " + hex_text(sums.program_sum);
}

std::string checksum_failed_text(const ChecksumComparison& sums) {
    return "the link checksum failed (" + checksum_sums_text(sums) + ")";
}

std::string end_note(const CivilTime& t, std::string_view how, std::string_view amount,
                     std::string_view verdict) {
    // The three parts are joined with "; ", and the line ends with a newline so it can be added as
    // a row.
    return "# end " + iso_time_text(t) + ": " + std::string(how) + "; " + std::string(amount) +
           "; " + std::string(verdict) + "\n";
}

std::string how_it_ended(const RunEnding& ending, std::string_view done) {
    // Failures and a stalled output get "error: " before their reason; a signal or a reader that
    // went away gives its reason as it stands.
    switch (ending.outcome) {
        case RunEnding::Outcome::done:
            return std::string(done);
        case RunEnding::Outcome::signal:
            return ending.reason;
        case RunEnding::Outcome::failure:
        case RunEnding::Outcome::output_stalled:
            return "error: " + ending.reason;
        case RunEnding::Outcome::reader_gone:
            return ending.reason;
    }
    // Reached only for an outcome value outside the listed cases.
    return std::string(done);
}

}  // namespace kestovan
