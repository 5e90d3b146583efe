#pragma once
// The command line. With no arguments the program runs as it always has; its options only say
// where "COM1:" and "COM2:" lead, or ask for the simulated module, recording, the port list, help
// or the version. The commands read, scan, dac and dio each do one job without the screen:
// their settings come from the configuration file, then from the options kept here, and an
// option left out keeps the configuration's value. An option given twice counts as given last,
// and the common options of the commands may also stand before the command.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/port_map.h"
#include "publish/broker_url.h"

namespace kestovan {

// Where the module is and how the commands reach it.
struct CommonOptions {
    std::optional<std::string> port;  // --port: a device path, "COM1:" or "COM2:"
    PortMap ports;                    // --com1 and --com2
    bool simulate = false;
    std::optional<int> baud;  // 300, 600, 1200, 2400, 4800 or 9600
    std::string config_file = "KESTOVAN.CFG";
    // Named with --config: it must be there and readable. The default may be missing.
    bool config_file_named = false;
    bool quiet = false;
};

struct ConverterOptions {
    enum class Polarity { bipolar, unipolar };
    std::optional<int> channel;  // 0 to 7
    std::optional<int> gain;     // 1, 2, 4, ..., 128
    std::optional<Polarity> polarity;
    std::optional<int> word_bits;  // 16 or 24
    // 10 to 1027.96 Hz as typed, or a rate within rounding of one of the converter's steps
    // (1027.9606, as the program writes that step); the steps are applied with the settings.
    std::optional<double> rate_hz;
    std::optional<int> averaging;  // 1, 2, 4, ..., 32768
    std::optional<bool> dac_enabled;
};

// Where the rows go: a file or standard output ("-"), or files named as the interactive
// --record names them.
struct OutputOptions {
    enum class Split { hour, day };
    std::string output = "-";      // "": nowhere, the rows only published (--mqtt)
    std::string record_directory;  // "" for none
    std::optional<Split> split;    // a new file at each local hour or day (--record only)
    std::string plot_file;         // scan: the plot, "" for none
};

// Publishing the rows to an MQTT broker, beside the output or, when neither -o nor --record is
// given, instead of it (read and scan).
struct MqttOptions {
    std::optional<BrokerUrl> broker;       // --mqtt; none: nothing is published
    std::optional<std::string> module_id;  // --mqtt-id; none: the host and the device
    int qos = 1;
    std::string password_file;  // "" for none (KESTOVAN_MQTT_PASSWORD, or no password)
    std::string ca_file, cert_file, key_file;
    std::uint64_t buffer_bytes = std::uint64_t{64} << 20;
    bool discovery = false;
};

// When a run of readings or scans stops: after a number of them, after a time, or else at a
// signal.
struct StopOptions {
    std::optional<std::int64_t> count;  // read: --count, scan: --scans
    std::optional<double> duration_seconds;
};

struct ScanOptions {
    enum class Type { single, normal, self_calibration };
    struct Codes {
        int channel;  // 0 to 5
        int start;    // 0 <= start <= end <= 15
        int end;
    };
    struct SingleCode {
        int channel;  // 0 to 5
        int code;     // 0 to 15
    };
    std::optional<Type> type;
    // Empty: the configuration's codes. Otherwise these channels, each once, and the others
    // skipped.
    std::vector<Codes> codes;
    std::optional<SingleCode> single_code;  // only with --type single
    std::optional<double> interval_seconds;
};

// At least one of the two outputs, 0 to 5 V each.
struct DacOptions {
    std::optional<double> a_volts;
    std::optional<double> b_volts;
};

struct DioOptions {
    std::optional<int> out_code;  // 0 to 255; without it only the inputs are read
};

struct CommandLine {
    enum class Action { run, help, version, list_ports, usage_error, read, scan, dac, dio };
    Action action = Action::run;

    // The interactive program.
    PortMap ports;
    bool simulate = false;
    std::string record_directory;  // --record: where readings and scans are written; "" for none

    // The commands; each uses the parts its options fill.
    CommonOptions common;
    ConverterOptions converter;
    OutputOptions output;
    MqttOptions mqtt;
    StopOptions stop;
    ScanOptions scan;
    DacOptions dac;
    DioOptions dio;

    std::string help;   // the text --help shows, for the program or for its command
    std::string error;  // the one-line complaint of a usage error
};

CommandLine parse_command_line(const std::vector<std::string>& arguments);

}  // namespace kestovan
