/*
 * Builds a scan run's CSV record and its SVG plot from the bytes waiting in the receive buffer.
 * record_scan_data copies every waiting byte by peeking, so the buffer is left as it was.
 * decode_scans cuts those bytes into fixed-size scans and turns each count into volts. The head,
 * row and plot builders then turn the readings into text for the recorder's write_scan. Scans are
 * numbered from 1, and a reading's time is derived as the start plus (scan - 1) times the
 * interval. The head takes an optional summary, so a file can begin before the run's outcome is
 * known.
 */
#include "record/scan_record.h"

#include <optional>
#include <utility>

#include "converter/control_register.h"
#include "converter/conversion.h"
#include "link/command_set.h"
#include "program/scan_settings.h"
#include "record/plot_lines.h"
#include "record/record_header.h"
#include "record/record_text.h"
#include "record/recorder.h"
#include "record/scan_plot.h"

namespace kestovan {

namespace {

// Uses the name from the table only when scan_type indexes it; any other value is written as the
// number itself.
std::string scan_type_name(const ProgramState& s) {
    return s.scan_type >= 0 && s.scan_type < static_cast<int>(s.scan_type_names.size())
               ? s.scan_type_names[s.scan_type]
               : csv_number(int{s.scan_type});
}

// The codes, start to end, that a channel steps through in a scan; none for a skipped one.
std::pair<int, int> code_range(const ProgramState& s, int channel) {
    // The end is derived from the point count, not from the code byte's end. For example, start 3
    // with 4 points gives codes 3 to 6. With 0 or fewer points the end falls below the start, so
    // the loops that use this range produce no readings.
    int start = start_code(s.channel_codes[channel]);
    return {start, start + s.channel_points[channel] - 1};
}

// A calibration reading names its kind in the channel column and has no control code.
std::string channel_and_code(const ScanReading& r) {
    // The trailing comma leaves the control_code column empty, so calibration rows keep the same
    // number of columns as reading rows.
    switch (r.kind) {
        case ScanReading::Kind::offset_cal:
            return "offset_cal,";
        case ScanReading::Kind::full_scale_cal:
            return "full_scale_cal,";
        case ScanReading::Kind::reading:
            break;
    }
    return csv_number(r.channel) + "," + csv_number(r.control_code);
}

// Joins the six values with single spaces and no leading or trailing space, for example "3 0 0 0 0
// 0".
std::string list(const std::array<int16_t, 6>& values) {
    std::string text;
    for (int16_t v : values) text += (text.empty() ? "" : " ") + csv_number(int{v});
    return text;
}

// "none", or "1 (last byte 90 instead of 15); 3 (...)".
std::string rejected_list(const std::vector<RejectedScan>& rejected) {
    std::string text;
    for (const RejectedScan& r : rejected)
        text += (text.empty() ? "" : "; ") + csv_number(r.scan) + " (" + r.reason + ")";
    return text.empty() ? "none" : text;
}

// Why a framed scan is left out, or "" when its framing bytes are right.
std::string framing_fault(uint8_t first, uint8_t last) {
    // The two checks are independent: when both bytes are wrong, both faults are joined with " and
    // ".
    std::string fault;
    if (first != command::scan_frame_start)
        fault = "first byte " + csv_number(int{first}) + " instead of " +
                csv_number(command::scan_frame_start);
    if (last != command::scan_frame_end)
        fault += (fault.empty() ? "" : " and ") + std::string("last byte ") +
                 csv_number(int{last}) + " instead of " + csv_number(command::scan_frame_end);
    return fault;
}

}  // namespace

// A Single Channel scan shows its one code byte split into channel (start_code) and control code
// (end_code). Other types list every channel's range or mark it skipped.
std::string scan_csv_head(const Program& p, const CivilTime& start,
                          const std::optional<ScanRunSummary>& summary) {
    std::string h = link_header("scan record", link_facts(p)) + converter_header(p) +
                    header_line("scan type", scan_type_name(p)) +
                    header_line("scan interval (s)", csv_number(p.scan_interval)) +
                    header_line("interval codes (low mid high)",
                                csv_number(int{p.interval_code_low}) + " " +
                                    csv_number(int{p.interval_code_mid}) + " " +
                                    csv_number(int{p.interval_code_high}));
    if (p.scan_type == single_channel_scan) {
        h += header_line("single channel code",
                         csv_number(int{p.single_channel_code}) + " (channel " +
                             csv_number(start_code(p.single_channel_code)) + " control code " +
                             csv_number(end_code(p.single_channel_code)) + ")");
    } else {
        h += header_line("channel codes", list(p.channel_codes));
        h += header_line("channel points", list(p.channel_points));
        for (int c = 0; c < scan_channels; ++c) {
            auto [first, last] = code_range(p, c);
            h += header_line("channel " + csv_number(c),
                             p.channel_points[c] > 0
                                 ? "control codes " + csv_number(first) + " to " + csv_number(last)
                                 : "skipped");
        }
    }
    h += header_line("started", iso_time_text(start));
    // The run's outcome is added only when a summary is given; a file begun before the run ends
    // has no such lines.
    if (summary) {
        h += header_line("whole scans", csv_number(summary->whole_scans));
        h += header_line("rejected scans", rejected_list(summary->rejected));
        h += header_line("run ended", summary->ending);
    }
    return h + "# units: time is the scan's start plus (scan - 1) x interval; volts in V\n" +
           scan_columns;
}

// Works on a copy of the state so that count_to_volts can write reading_count and reading_volts
// without changing `s`.
DecodedScans decode_scans(const ProgramState& s, std::span<const uint8_t> bytes, int first_scan) {
    // The volts come from the live readout's own arithmetic, on a copy of the state.
    ProgramState converter = s;
    // A reading takes 2 bytes when the word length is the 16-bit code, and 3 bytes otherwise.
    int width = s.word_length_code != s.WORD16_CODE ? 3 : 2;
    size_t at = 0;
    DecodedScans out;
    auto reading = [&](int scan, ScanReading::Kind kind, int channel, int code) {
        ScanReading r{scan, kind, channel, code, 0, 0};
        // Counts are read low byte first. For example, 2-byte words 52 and 18 give 52 + 18 × 256 =
        // 4660.
        r.count = bytes[at] + bytes[at + 1] * 256.0 + (width == 3 ? bytes[at + 2] * 65536.0 : 0);
        at += static_cast<size_t>(width);
        converter.reading_count = r.count;
        count_to_volts(converter);
        r.volts = converter.reading_volts;
        out.readings.push_back(r);
    };
    size_t points = 0;
    // A negative point count adds nothing, which matches code_range giving that channel no codes.
    for (int c = 0; c < scan_channels; ++c)
        points += static_cast<size_t>(std::max(0, int{s.channel_points[c]}));
    // A Single Channel scan is one bare reading. Framed scans add a start and an end byte, plus
    // two readings for Self-Calibration. For example, 10 points of 3 bytes gives 32 bytes, or 38
    // with calibration.
    size_t scan_size =
        s.scan_type == single_channel_scan
            ? static_cast<size_t>(width)
            : points * static_cast<size_t>(width) + 2 +
                  (s.scan_type == self_calibration_scan ? 2u * static_cast<size_t>(width) : 0);
    // Stops when less than a whole scan remains, so a scan that was cut off, or a lone end scan
    // token, is never decoded.
    for (int scan = first_scan; bytes.size() - at >= scan_size; ++scan) {
        ++out.whole_scans;
        if (s.scan_type == single_channel_scan) {
            reading(scan, ScanReading::Kind::reading, start_code(s.single_channel_code),
                    end_code(s.single_channel_code));
            continue;
        }
        // A rejected scan still advances by its full size, so the scans after it stay aligned and
        // are still counted.
        std::string fault = framing_fault(bytes[at], bytes[at + scan_size - 1]);
        if (!fault.empty()) {
            out.rejected.push_back({scan, fault});
            at += scan_size;
            continue;
        }
        // Skips the start framing byte; the end byte is skipped after the readings.
        ++at;
        if (s.scan_type == self_calibration_scan) {
            reading(scan, ScanReading::Kind::offset_cal, 0, 0);
            reading(scan, ScanReading::Kind::full_scale_cal, 0, 0);
        }
        for (int c = 0; c < scan_channels; ++c) {
            auto [first, last] = code_range(s, c);
            for (int code = first; code <= last; ++code)
                reading(scan, ScanReading::Kind::reading, c, code);
        }
        ++at;
    }
    return out;
}

std::string scan_csv_rows(const Program& p, const CivilTime& start,
                          const std::vector<ScanReading>& readings) {
    std::string rows;
    std::string type = csv_field(scan_type_name(p));
    int scan = 0;
    std::string time;
    // The time is recomputed only when the scan number changes; scan starts at 0 so the first
    // reading always sets it. For example, with interval 0.5 s, scan 3 is the start plus 1 s.
    for (const ScanReading& r : readings) {
        if (r.scan != scan) {
            scan = r.scan;
            time = iso_time_text(civil_time_after(start, (scan - 1) * p.scan_interval));
        }
        rows += csv_number(r.scan) + "," + time + "," + type + "," + channel_and_code(r) + "," +
                csv_count(r.count) + "," + csv_number(r.volts) + "\n";
    }
    return rows;
}

std::vector<std::string> scan_plot_title(const Program& p, const CivilTime& start, int scans) {
    // Two title lines: the run itself, then the converter and link settings.
    return {scan_type_name(p) + " scan started " + iso_time_text(start) + ", interval " +
                csv_number(p.scan_interval) + " s, " + csv_number(scans) + " whole scans",
            "gain " + csv_number(gain_in_force(p.gain)) + ", " +
                (p.polarity_code == p.BIPOLAR_CODE ? "bipolar" : "unipolar") + ", " +
                csv_number(int{p.word_bits}) + "-bit words, " + csv_number(p.sample_rate) +
                " Hz, averaging " + csv_number(p.averaging_factor) + ", " + p.port_name + " " +
                p.baud_names[p.baud_index] + " baud"};
}

std::string scan_svg(const Program& p, const CivilTime& start,
                     const std::vector<ScanReading>& readings) {
    PlotLines lines;
    // The plot's series and its scan count come from PlotLines, and that count goes into the
    // title.
    lines.add(readings, p.scan_interval);
    return scan_plot_svg(lines.plot(scan_plot_title(p, start, lines.scans())));
}

void note_scan_start(Program& p) {
    // Records the time only when a recorder exists; record_scan_data falls back to the current
    // time when none was noted.
    if (p.recorder) p.recorder->note_scan_start(p.clock.civil_time());
}

void record_scan_data(Program& p, std::string_view ending) {
    // Nothing is read or written unless a recorder exists and is recording.
    if (!p.recorder || !p.recorder->recording()) return;
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(p.port.waiting_count()));
    // Peeks at increasing offsets until peek_byte gives a negative value, so no byte is taken from
    // the buffer that the data pages read afterwards.
    for (int b = p.port.peek_byte(0); b >= 0;
         b = p.port.peek_byte(static_cast<int32_t>(bytes.size())))
        bytes.push_back(static_cast<uint8_t>(b));
    // Numbering starts at the default first scan, 1, matching the time formula in the head.
    DecodedScans scans = decode_scans(p, bytes);
    CivilTime start = p.recorder->scan_start().value_or(p.clock.civil_time());
    ScanRunSummary summary{scans.whole_scans, scans.rejected, std::string(ending)};
    p.recorder->write_scan(start, scan_csv_head(p, start, summary),
                           scan_csv_rows(p, start, scans.readings),
                           scan_svg(p, start, scans.readings));
}

}  // namespace kestovan
