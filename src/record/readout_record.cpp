/*
 * Writes the live readout's record. ReadoutRecord notes the entry time when made, and start opens
 * the file with its header. record_reading_line then appends one CSV row per reading while the
 * file is open, and the destructor closes it. Without a recorder, none of these does anything.
 */
#include "record/readout_record.h"

#include "converter/control_register.h"
#include "record/record_header.h"
#include "record/record_text.h"
#include "record/recorder.h"

namespace kestovan {

ReadoutRecord::ReadoutRecord(Program& p) : p_(p) {
    if (p_.recorder) entry_ = p_.clock.civil_time();
}

ReadoutRecord::~ReadoutRecord() {
    if (p_.recorder) p_.recorder->close_readout();
}

void ReadoutRecord::start() {
    // start opens nothing unless recording is on. The destructor still calls close_readout
    // whenever a recorder exists.
    if (!p_.recorder || !p_.recorder->recording()) return;
    p_.recorder->open_readout(entry_, readout_head(p_, entry_), p_.clock.now());
}

std::string readout_head(const Program& p, const CivilTime& start, MaxMinSpan span) {
    const char* max_min = span == MaxMinSpan::whole_run
                              ? " (max_min_volts: the range of the run's readings from its first)"
                              : "";
    return link_header("live readout record", link_facts(p)) + converter_header(p) +
           header_line("started", iso_time_text(start)) + "# units: volts and max_min_volts in V" +
           max_min + ", sample_rate_hz in Hz, resolution_bits and word_bits in bits\n" +
           readout_columns;
}

std::string readout_row(const ProgramState& s, const CivilTime& t) {
    float range = s.volts_max - s.volts_min;
    // Resolution is word bits less noise bits, so 24 and 3.5 give 20.5.
    float resolution = static_cast<float>(s.word_bits) - s.noise_bits;
    // One row per reading of a fast readout: built in place, in one allocation.
    std::string row;
    row.reserve(160);
    for (const std::string& field :
         {iso_time_text(t), csv_number(int{s.channel}), csv_count(s.reading_count),
          csv_number(s.reading_volts), csv_number(range), csv_number(resolution),
          csv_number(gain_in_force(s.gain)),
          std::string(s.polarity_code == s.BIPOLAR_CODE ? "bipolar" : "unipolar"),
          csv_number(int{s.word_bits}), csv_number(s.sample_rate), csv_number(s.averaging_factor),
          std::string(s.dac_enable_bit == 8 ? "1" : "0")}) {
        row += field;
        row += ',';
    }
    // Every field is followed by a comma, and the last comma becomes the line end: twelve fields
    // give eleven commas and a newline.
    row.back() = '\n';
    return row;
}

void record_reading_line(Program& p) {
    // Readings shown while no readout file is open leave no row.
    if (!p.recorder || !p.recorder->readout_open()) return;
    p.recorder->add_readout_row(readout_row(p, p.clock.civil_time()), p.clock.now());
}

}  // namespace kestovan
