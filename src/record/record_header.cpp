#include "record/record_header.h"

#include "record/record_text.h"
#include "record/recorder.h"

namespace kestovan {

std::string header_line(std::string_view name, std::string_view value) {
    return "# " + std::string(name) + ": " + csv_field(value) + "\n";
}

std::string link_header(const Program& p, std::string_view what) {
    std::string device = p.recorder ? p.recorder->device_of(p.port_name) : "";
    std::string baud = p.baud_index >= 0 && p.baud_index < static_cast<int>(p.baud_names.size())
                           ? p.baud_names[p.baud_index]
                           : "";
    return "# KESTOVAN " + std::string(KESTOVAN_VERSION) + " " + std::string(what) + "\n" +
           header_line("port", p.port_name) + header_line("device", device) +
           header_line("baud rate", baud) +
           header_line("module version byte", csv_number(p.device_version));
}

std::string converter_header(const ProgramState& s) {
    return header_line("channel", csv_number(int{s.channel})) +
           header_line("gain", csv_number(int{s.gain})) +
           header_line("polarity", s.polarity_code == s.BIPOLAR_CODE ? "bipolar" : "unipolar") +
           header_line("word bits", csv_number(int{s.word_bits})) +
           header_line("sample rate (Hz)", csv_number(s.sample_rate)) +
           header_line("averaging factor", csv_number(s.averaging_factor)) +
           header_line("DAC", s.dac_enable_bit == 8 ? "enabled" : "disabled");
}

}  // namespace kestovan
