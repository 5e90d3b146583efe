// KESTOVAN.CFG with any content: the program starts on it, shows the serial menu and saves at the
// exit prompt. It never crashes; whatever it loaded is within the ranges the menus keep, and the
// file it saves reads back, without the read message, to the very same values.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "config/configuration_file.h"
#include "config/configuration_ranges.h"
#include "config/configuration_record.h"
#include "fuzz_check.h"
#include "support/test_machine.h"

namespace kestovan::fuzzing {
namespace {

using testing::TestMachine;

// The values of the record, field by field, as text that tells a difference apart.
std::string record_values(const ProgramState& s) {
    std::ostringstream out;
    out.precision(17);
    out << s.control_reg_high << ',' << s.control_reg_mid << ',' << s.control_reg_low << ','
        << s.channel << ',' << s.averaging_aux << ',' << s.averaging_exponent << '\n'
        << s.dac_enable_bit << ',' << s.baud_index << ",[" << s.port_name << "],"
        << s.input_buffer_size << ',' << s.averaging_factor << ',' << s.polarity_code << ','
        << s.gain << ',' << s.sample_rate << ',' << s.word_length_code << '\n';
    for (int16_t codes : s.channel_codes) out << codes << ',';
    out << '\n'
        << s.single_channel_code << '\n'
        << s.interval_code_low << ',' << s.interval_code_mid << ',' << s.interval_code_high << ','
        << s.scan_interval << ',' << s.scan_type << ',' << s.mode_option_byte << '\n';
    return out.str();
}

void check_file(const std::string& content) {
    std::string saved;
    std::string loaded;
    {
        TestMachine m;
        m.write_file(configuration_file_name, content);
        // A key for the read message, if it comes (the serial menu ignores a blank), then Esc,
        // Y to save and Y to leave.
        m.terminal.press(std::string(" ") + testing::esc + "YY");
        int status = m.run();
        // A failed save would take the first Y for its key and leave the exit prompt waiting.
        require(status == 0, "the program saves and ends at the exit prompt",
                "it did not; last screen:\n" + m.screen_text());
        ProgramState in_range = m.program;
        require(bring_configuration_into_range(in_range).empty(),
                "every value the program runs with is within its range", record_values(m.program));
        saved = m.read_file(configuration_file_name);
        loaded = record_values(m.program);
    }
    TestMachine again;
    again.write_file(configuration_file_name, saved);
    bool quiet = again.perform(load_configuration) == TestMachine::Ended::returned &&
                 again.program.configuration_unreadable == FALSE;
    require(quiet, "a saved file reads back without the read message", saved);
    require(record_values(again.program) == loaded, "a saved file reads back to the same values",
            "ran with:\n" + loaded + "read back:\n" + record_values(again.program));
}

}  // namespace
}  // namespace kestovan::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kestovan::fuzzing::check_file(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
