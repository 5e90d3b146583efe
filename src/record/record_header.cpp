/*
 * Builds the comment lines that head each record file. header_line formats one name and value.
 * link_facts gathers the port, its device, the baud name and the module version from the program.
 * link_header puts these under a title line with the program's version, and converter_header lists
 * the converter settings.
 */
#include "record/record_header.h"

#include "converter/control_register.h"
#include "record/record_text.h"

namespace kestovan {

std::string header_line(std::string_view name, std::string_view value) {
    return "# " + std::string(name) + ": " + csv_field(value) + "\n";
}

LinkFacts link_facts(const Program& p) {
    // An index outside baud_names gives an empty baud rate instead of reading out of range.
    std::string baud = p.baud_index >= 0 && p.baud_index < static_cast<int>(p.baud_names.size())
                           ? p.baud_names[p.baud_index]
                           : "";
    return {p.port_name, p.port.device_of(p.port_name), baud, p.device_version};
}

std::string link_header(std::string_view what, const LinkFacts& link) {
    return "# KESTOVAN " + std::string(KESTOVAN_VERSION) + " " + std::string(what) + "\n" +
           header_line("port", link.port) + header_line("device", link.device) +
           header_line("baud rate", link.baud) +
           header_line("module version byte", csv_number(link.module_version));
}

// Gain is written as gain_in_force of the stored gain, the same value the readout rows carry.
std::string converter_header(const ProgramState& s) {
    return header_line("channel", csv_number(int{s.channel})) +
           header_line("gain", csv_number(gain_in_force(s.gain))) +
           header_line("polarity", s.polarity_code == s.BIPOLAR_CODE ? "bipolar" : "unipolar") +
           header_line("word bits", csv_number(int{s.word_bits})) +
           header_line("sample rate (Hz)", csv_number(s.sample_rate)) +
           header_line("averaging factor", csv_number(s.averaging_factor)) +
           header_line("DAC", s.dac_enable_bit == 8 ? "enabled" : "disabled");
}

}  // namespace kestovan
