// The command line, read with CLI11. This is the one file that includes it: it is slow to
// compile, and nothing of it shows in the parse result.

#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "cli/argument_values.h"
#include "publish/broker_url.h"
#include "publish/module_id.h"

namespace kestovan {

namespace {

// Becomes the footer of the program's help through app.footer; make_help puts it after one blank
// line.
const char* const exit_statuses =
    "Exit status:\n"
    "  0      done\n"
    "  1      a failure of the module, the port or the output\n"
    "  2      usage error\n"
    "  128+N  ended by signal N (130 Ctrl+C, 143 SIGTERM, 129 SIGHUP); so a reader\n"
    "         that goes away (a closed pipe) ends the run quietly with status 141\n";

// Help laid out as a manual page begins: the usage lines, what the command does, then its
// options, the commands and the exit statuses.
class HelpLayout : public CLI::Formatter {
  public:
    // Each App whose help is made must have a head here: make_help uses at(), which throws
    // std::out_of_range for an App without one.
    void set_head(const CLI::App* app, std::string head) { heads_[app] = std::move(head); }

    // The name argument is ignored; the head carries the usage lines, so CLI11's own usage line is
    // never made.
    std::string make_help(const CLI::App* app, std::string,
                          CLI::AppFormatMode mode) const override {
        std::string help = heads_.at(app) + make_groups(app, mode) + make_subcommands(app, mode) +
                           "\n" + make_footer(app);
        // One blank line between groups, where CLI11 leaves two.
        for (size_t gap; (gap = help.find("\n\n\n")) != std::string::npos;) help.erase(gap, 1);
        return help;
    }

  private:
    std::map<const CLI::App*, std::string> heads_;
};

// A check of one argument's text: the complaint, or "" when the text will do.
using TextCheck = std::function<std::string(const std::string& text)>;

// An empty description keeps validator text out of the help; CLI11 takes an empty returned text as
// passing and any other text as the error message.
CLI::Validator check(TextCheck complaint) {
    return CLI::Validator([complaint](std::string& text) { return complaint(text); }, "");
}

// std::to_string writes six decimals; trailing zeros and then a bare point are cut: 1027.96 gives
// "1027.960000", then "1027.96"; 10 gives "10.000000", "10.", then "10".
std::string shown(double value) {
    std::string text = std::to_string(value);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
}

CLI::Validator not_empty(const std::string& what) {
    return check([what](const std::string& text) {
        return text.empty() ? "needs " + what + ", not an empty text" : "";
    });
}

// "-" stands for standard output only where rows go (-o); a directory or a plot cannot be there.
CLI::Validator not_standard_output(const std::string& why) {
    return check([why](const std::string& text) { return text == "-" ? "- " + why : ""; });
}

// A decimal number that fits, or the complaint that it is not what is wanted.
CLI::Validator number_check(std::function<bool(double)> fits, const std::string& wanted) {
    return check([fits, wanted](const std::string& text) -> std::string {
        // Text that is not a number and a number that does not fit get different complaints.
        auto value = parse_decimal(text);
        if (!value) return text + " is not a number";
        return fits(*value) ? "" : text + " is not " + wanted;
    });
}

CLI::Validator number_within(double low, double high) {
    // Both bounds count as inside; the complaint reads, for instance, "6 is not within 0 to 5".
    return number_check([low, high](double value) { return low <= value && value <= high; },
                        "within " + shown(low) + " to " + shown(high));
}

// The sample rates --rate takes: those the command menu's entry takes, and any rate within
// rounding of one of the converter's steps (19531.25 Hz over a whole filter code), since the
// program writes the steps with more digits than the entry's bounds have (1027.9606).
CLI::Validator sample_rate() {
    constexpr double lowest = 10, highest = 1027.96;
    constexpr double filter_clock = 19531.25;
    constexpr double rounding = 1e-6;  // relative; a float written in full is far closer
    return number_check(
        [](double hz) {
            if (lowest <= hz && hz <= highest) return true;
            // Zero and negative rates stop here, before the division by hz.
            if (!(hz > 0)) return false;
            // The nearest whole filter code to the rate. For 1027.9606 Hz, which is above the
            // entry's bound, 19531.25 / 1027.9606 rounds to 19.
            double code = std::round(filter_clock / hz);
            // Codes are bounded by those of the range's ends, 19 for 1027.96 Hz and
            // round(1953.125) = 1953 for 10 Hz, so a rate far outside the range fails even on an
            // exact step.
            if (code < std::round(filter_clock / highest) ||
                code > std::round(filter_clock / lowest))
                return false;
            double step = filter_clock / code;
            // For code 19 the step is 1027.9605263 Hz; 1027.9606 lies about 0.00007 Hz from it,
            // within the allowed 0.001 Hz, so it is accepted.
            return std::abs(hz - step) <= step * rounding;
        },
        "within " + shown(lowest) + " to " + shown(highest));
}

CLI::Validator number_above_zero() {
    return number_check([](double value) { return value > 0; }, "above 0");
}

// The same for whole numbers.
CLI::Validator whole_number_check(std::function<bool(std::int64_t)> fits,
                                  const std::string& wanted) {
    // Text such as "1.5" fails parse_whole_number and is called not a whole number rather than out
    // of range.
    return check([fits, wanted](const std::string& text) -> std::string {
        auto value = parse_whole_number(text);
        if (!value) return text + " is not a whole number";
        return fits(*value) ? "" : text + " is not " + wanted;
    });
}

CLI::Validator whole_number_within(std::int64_t low, std::int64_t high) {
    return whole_number_check(
        [low, high](std::int64_t value) { return low <= value && value <= high; },
        "within " + std::to_string(low) + " to " + std::to_string(high));
}

CLI::Validator whole_number_above_zero() {
    return whole_number_check([](std::int64_t value) { return value > 0; }, "above 0");
}

CLI::Validator duration() {
    // Only the test is made here; the value is read again in the option's callback.
    return check([](const std::string& text) -> std::string {
        if (parse_duration_seconds(text)) return "";
        return text + " is not a time above 0: seconds, or a number with s, m, h or d";
    });
}

// An option that keeps the configuration's value unless it is given.
template <typename T>
CLI::Option* add_setting(CLI::App& app, const std::string& name, std::optional<T>& target,
                         const std::string& value_text, const std::string& description) {
    // The callback runs only when the option is given, so an option left out leaves target empty
    // and the configuration's value stands. target is captured by reference and must live until
    // the parse ends.
    return app
        .add_option_function<T>(
            name, [&target](const T& value) { target = value; }, description)
        ->option_text(value_text);
}

// An option that takes a text that may not be empty: a path, a file or a directory.
CLI::Option* add_text(CLI::App& app, const std::string& name, std::string& target,
                      const std::string& value_text, const std::string& what,
                      const std::string& description) {
    // The text goes straight into target; the check turns away an empty text with "needs" and the
    // named kind of value.
    return app.add_option(name, target, description)
        ->option_text(value_text)
        ->check(not_empty(what));
}

// An option that takes one of a few words, "1|2|4|...|128" in the help.
template <typename T>
CLI::Option* add_choice(CLI::App& app, const std::string& name, std::optional<T>& target,
                        const std::vector<std::pair<std::string, T>>& choices,
                        const std::string& description) {
    // The help's list of the choice words, joined by "|".
    std::string listed;
    for (size_t i = 0; i < choices.size(); ++i) {
        // A long list shows its first three and its last.
        if (choices.size() > 6 && i >= 3 && i + 1 < choices.size()) {
            if (i == 3) listed += "|...";
            continue;
        }
        listed += (i ? "|" : "") + choices[i].first;
    }
    return app
        .add_option_function<std::string>(
            name,
            [&target, choices](const std::string& word) {
                // The check has already accepted the word; the loop does not stop at a match, so
                // if two choices shared a text the later one would win.
                for (const auto& [text, value] : choices)
                    if (text == word) target = value;
            },
            description)
        ->option_text(listed)
        ->check(check([choices, listed](const std::string& word) -> std::string {
            for (const auto& choice : choices)
                if (choice.first == word) return "";
            return word + " is not one of " + listed;
        }));
}

std::vector<std::pair<std::string, int>> numbers(const std::vector<int>& values) {
    std::vector<std::pair<std::string, int>> choices;
    for (int value : values) choices.emplace_back(std::to_string(value), value);
    return choices;
}

// The values double from 1 and stop at the last one not above highest: 128 gives 1 to 128, eight
// choices; 32768 gives sixteen.
std::vector<std::pair<std::string, int>> powers_of_two_up_to(int highest) {
    std::vector<int> values;
    for (int value = 1; value <= highest; value *= 2) values.push_back(value);
    return numbers(values);
}

// --com1 and --com2, the last given counting, as a line that options are added to expects.
void add_port_map_options(CLI::App& app, PortMap& ports, const std::string& group) {
    // Each entry: the port name, the field it maps, and the device named in the help as its
    // default.
    const std::tuple<std::string, std::string*, std::string> options[] = {
        {"COM1:", &ports.com1, "/dev/ttyS0"}, {"COM2:", &ports.com2, "/dev/ttyS1"}};
    for (const auto& [port_name, device, fallback] : options) {
        // "--com1" for "COM1:"
        std::string name = "--com" + port_name.substr(3, 1);
        add_text(app, name, *device, "PATH", "a device path",
                 "the device the port name " + port_name + " stands for\n(default " + fallback +
                     "); also written " + name + "=PATH")
            ->take_last()
            ->group(group);
    }
}

void add_simulate_flag(CLI::App& app, bool& simulate, const std::string& group) {
    // The flag lands in the given field; the command and the program each add it with their own
    // field.
    app.add_flag("--simulate", simulate, "both port names lead to a built-in simulated module")
        ->group(group);
}

// The help flag last of its group, after the options it explains.
void add_help_flag(CLI::App& app, const std::string& group) {
    // Replacing the help flag here moves it into the group, after the options added before it.
    app.set_help_flag("-h,--help", "show this text and exit")->group(group);
}

void add_port_option(CLI::App& app, CommonOptions& common, const std::string& group) {
    add_setting(app, "--port", common.port, "PATH|COM1:|COM2:",
                "the port: a device path or a port name\n"
                "(default: the port of the configuration)")
        ->check(not_empty("a device path or a port name"))
        ->group(group);
}

// The common options of the commands that the program itself has not: --baud, --config and
// --quiet.
void add_run_options(CLI::App& app, CommonOptions& common, const std::string& group) {
    add_choice(app, "--baud", common.baud, numbers({300, 600, 1200, 2400, 4800, 9600}),
               "the baud rate (default: the configuration's)")
        ->group(group);
    // Besides the name, config_file_named records that --config was given, so
    // take_options_before_command can tell a named file from the default.
    app.add_option_function<std::string>(
           "--config",
           [&common](const std::string& file) {
               common.config_file = file;
               common.config_file_named = true;
           },
           "the configuration file, read and never written\n"
           "(default KESTOVAN.CFG in the current directory)")
        ->option_text("FILE")
        ->check(not_empty("a file name"))
        ->group(group);
    app.add_flag("--quiet", common.quiet, "no progress and no notes on standard error")
        ->group(group);
}

// The help lists a group's options in the order they are added, so the help flag, added last, ends
// the group.
void add_common_options(CLI::App& command, CommonOptions& common) {
    const std::string group = "Common options";
    add_port_option(command, common, group);
    add_port_map_options(command, common.ports, group);
    add_simulate_flag(command, common.simulate, group);
    add_run_options(command, common, group);
    add_help_flag(command, group);
}

void add_converter_options(CLI::App& command, ConverterOptions& converter) {
    const std::string group = "Converter options (left out: the configuration's value)";
    // Whole numbers only; 8 is refused with "8 is not within 0 to 7".
    add_setting(command, "--channel", converter.channel, "0-7",
                "the input channel (6 is full scale, 7 zero)")
        ->check(whole_number_within(0, 7))
        ->group(group);
    add_choice(command, "--gain", converter.gain, powers_of_two_up_to(128), "the gain")
        ->group(group);
    using Polarity = ConverterOptions::Polarity;
    // Each flag's callback sets the polarity; the field stays empty, and the configuration
    // decides, when neither is given.
    auto* bipolar = command.add_flag_function(
        "--bipolar", [&converter](std::int64_t) { converter.polarity = Polarity::bipolar; },
        "a bipolar input range (not with --unipolar)");
    auto* unipolar = command.add_flag_function(
        "--unipolar", [&converter](std::int64_t) { converter.polarity = Polarity::unipolar; },
        "a unipolar input range (not with --bipolar)");
    // The exclusion is said in the descriptions; CLI11's own note would stand in the name column.
    bipolar->excludes(unipolar)->option_text(" ")->group(group);
    unipolar->excludes(bipolar)->option_text(" ")->group(group);
    add_choice(command, "--word-bits", converter.word_bits, numbers({16, 24}),
               "the bits of each reading")
        ->group(group);
    add_setting(command, "--rate", converter.rate_hz, "HZ",
                "the sample rate, 10 to 1027.96 Hz, rounded to the\n"
                "converter's steps as the command menu rounds it")
        ->check(sample_rate())
        ->group(group);
    add_choice(command, "--averaging", converter.averaging, powers_of_two_up_to(32768),
               "conversions averaged into each reading")
        ->group(group);
    // The words map to a bool: "on" to true, "off" to false.
    add_choice(command, "--dac", converter.dac_enabled, {{"on", true}, {"off", false}},
               "the DAC bit: the outputs are driven only while on")
        ->group(group);
}

// --count (or --scans) N and --duration TIME, one or the other.
void add_stop_options(CLI::App& command, StopOptions& stop, const std::string& count_name,
                      const std::string& counted) {
    const std::string group = "When to stop (neither: at SIGINT or SIGTERM)";
    // The name, --count for read or --scans for scan, and what is counted come from the caller.
    auto* count = add_setting(command, count_name, stop.count, "N", "after N " + counted)
                      ->check(whole_number_above_zero())
                      ->group(group);
    auto* time = command
                     .add_option_function<std::string>(
                         "--duration",
                         [&stop](const std::string& text) {
                             // The check has already accepted the text, so the parse always gives
                             // a value here.
                             stop.duration_seconds = parse_duration_seconds(text);
                         },
                         "after TIME: seconds, or a number with s, m, h or d")
                     ->option_text("TIME")
                     ->check(duration())
                     ->group(group);
    // Excluding both ways makes CLI11 refuse the pair whichever comes first.
    count->excludes(time);
    time->excludes(count);
}

void add_output_options(CLI::App& command, OutputOptions& output, bool with_plot) {
    const std::string group = "Output (CSV rows)";
    auto* file = add_text(command, "-o,--output", output.output, "FILE",
                          "a file name, or - for standard output",
                          "write the rows to FILE (default -: standard output)")
                     ->group(group);
    auto* record = add_text(command, "--record", output.record_directory, "DIR", "a directory",
                            "write the rows to files in DIR, named as\n"
                            "kestovan --record names them")
                       ->check(not_standard_output("is not a directory (-o - is standard output)"))
                       ->group(group);
    // -o and --record exclude each other; rows go either to one file or to the files of a
    // directory.
    file->excludes(record);
    record->excludes(file);
    // --split without --record is refused through needs().
    add_choice(command, "--split", output.split,
               {{"hour", OutputOptions::Split::hour}, {"day", OutputOptions::Split::day}},
               "with --record: a new file at each local hour or day")
        ->needs(record)
        ->group(group);
    // Only the scan command passes true, so only it takes --plot.
    if (with_plot) {
        add_text(command, "--plot", output.plot_file, "FILE.svg", "a file name",
                 "also draw the scans in the SVG file FILE")
            ->check(not_standard_output("is not a file name: a plot goes to a file"))
            ->group(group);
    }
}

// CH=START-END, or CH=CODE; the codes 0 to 15 and the channels 0 to 5 that a scan steps.
struct CodesText {
    // Channel 0 to 5 once read_codes has accepted it.
    int channel = 0;
    int start = 0;
    int end = 0;
    // Set when no dash follows the first character; end then equals start.
    bool single = false;  // the CH=CODE form
};

// The reading of one --codes argument, or the complaint about it.
std::variant<CodesText, std::string> read_codes(const std::string& text) {
    // The complaint for any text not of either form: no "=", or a channel or code that is not a
    // whole number.
    const std::string form = text + " is not CH=START-END or CH=CODE";
    size_t equals = text.find('=');
    if (equals == std::string::npos) return form;
    // The channel is the text before "="; an empty one fails to parse and gives the form
    // complaint.
    auto channel = parse_whole_number(std::string_view(text).substr(0, equals));
    std::string codes = text.substr(equals + 1);
    // The search starts at 1 so a leading minus reads as a sign: "0=-3" has no dash, reads code -3
    // and is refused as outside 0 to 15; "2=3-5" splits at index 1 into 3 and 5.
    size_t dash = codes.find('-', 1);
    bool single = dash == std::string::npos;
    auto start = parse_whole_number(std::string_view(codes).substr(0, dash));
    // In the CH=CODE form start and end are the same code, so "1=4" passes every range check once
    // per code.
    auto end = single ? start : parse_whole_number(std::string_view(codes).substr(dash + 1));
    if (!channel || !start || !end) return form;
    if (*channel < 0 || *channel > 5)
        return text + ": channel " + std::to_string(*channel) + " is not within 0 to 5";
    // Both codes are checked, so the complaint names the first code outside 0 to 15.
    for (std::int64_t code : {*start, *end}) {
        if (code < 0 || code > 15)
            return text + ": code " + std::to_string(code) + " is not within 0 to 15";
    }
    // "2=9-4" is refused here rather than read as an empty range.
    if (*start > *end) return text + ": the start code is above the end code";
    return CodesText{static_cast<int>(*channel), static_cast<int>(*start), static_cast<int>(*end),
                     single};
}

void add_scan_options(CLI::App& command, ScanOptions& scan, std::vector<std::string>& codes_texts) {
    const std::string group = "Scan options (left out: the configuration's value)";
    using Type = ScanOptions::Type;
    add_choice(command, "--type", scan.type,
               {{"normal", Type::normal},
                {"self-calibration", Type::self_calibration},
                {"single", Type::single}},
               "the scan type")
        ->group(group);
    // TakeAll overrides the TakeLast default, so every --codes argument is kept; each is checked
    // alone here and against the others in settle_codes.
    command
        .add_option("--codes", codes_texts,
                    "the control codes START to END (0-15) on channel\n"
                    "CH (0-5); once per channel, the channels not named\n"
                    "are skipped; --type single takes one CH=CODE")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->option_text("CH=START-END ...")
        ->check(check([](const std::string& text) {
            // Gives read_codes' complaint, or an empty text, which CLI11 takes as passing.
            auto codes = read_codes(text);
            return std::holds_alternative<std::string>(codes) ? std::get<std::string>(codes)
                                                              : std::string();
        }))
        ->group(group);
    // Only "above 0" is checked here; the description promises that the limits of the settings
    // refuse other intervals.
    add_setting(command, "--interval", scan.interval_seconds, "SECONDS",
                "the time from one scan to the next; an interval\n"
                "outside the limits of the settings is refused")
        ->check(number_above_zero())
        ->group(group);
}

// The checks that span several --codes arguments and the type, once they are all read.
void settle_codes(ScanOptions& scan, const std::vector<std::string>& codes_texts) {
    // A --type left out compares unequal to single, so then only CH=START-END texts are taken,
    // whatever type the configuration holds.
    bool single = scan.type == ScanOptions::Type::single;
    if (single && codes_texts.size() > 1)
        throw CLI::ValidationError("--codes", "--type single takes one CH=CODE");
    bool channel_named[6] = {};
    for (const std::string& text : codes_texts) {
        // The per-argument check has passed every text already, so read_codes gives a CodesText
        // here.
        CodesText codes = std::get<CodesText>(read_codes(text));
        if (codes.single != single) {
            throw CLI::ValidationError(
                "--codes", single ? text + ": --type single takes CH=CODE"
                                  : text + ": CH=CODE is for --type single; give CH=START-END");
        }
        // The form check cannot see other arguments; a channel named twice, as in "2=0-3 2=4-5",
        // is found only here.
        if (channel_named[codes.channel])
            throw CLI::ValidationError(
                "--codes", text + ": channel " + std::to_string(codes.channel) + " is named twice");
        channel_named[codes.channel] = true;
        // With at most one text under single, single_code is set once; otherwise each text adds
        // one channel's range, in the order given.
        if (single)
            scan.single_code = ScanOptions::SingleCode{codes.channel, codes.start};
        else
            scan.codes.push_back({codes.channel, codes.start, codes.end});
    }
}

void add_dac_options(CLI::App& command, DacOptions& dac) {
    const std::string group = "Outputs (one or both)";
    // Each tuple gives the option name, the field it sets and the output's letter for the help.
    for (auto [name, target, output] :
         {std::tuple{"--a", &dac.a_volts, "A"}, std::tuple{"--b", &dac.b_volts, "B"}}) {
        // 0 and 5 are both allowed; the value is kept as volts.
        add_setting(command, name, *target, "VOLTS",
                    std::string("set DAC output ") + output + ", 0 to 5 V")
            ->check(number_within(0, 5))
            ->group(group);
    }
}

// Publishing to an MQTT broker: --mqtt URL and the options that need it.
constexpr std::uint64_t smallest_mqtt_buffer = 64 * 1024;

void add_mqtt_options(CLI::App& command, MqttOptions& mqtt) {
    const std::string group = "Publishing (to an MQTT broker)";
    // The callback runs after the check has refused every text that parse_broker_url answers with
    // a complaint, so std::get finds a BrokerUrl; the URL is parsed once by each.
    auto* url = command
                    .add_option_function<std::string>(
                        "--mqtt",
                        [&mqtt](const std::string& text) {
                            mqtt.broker = std::get<BrokerUrl>(parse_broker_url(text));
                        },
                        "also publish the rows to the broker at URL:\n"
                        "mqtt://[USER@]HOST[:PORT][/PREFIX] or mqtts://...\n"
                        "(TLS); without -o or --record, only publish")
                    ->option_text("URL")
                    ->check(check([](const std::string& text) -> std::string {
                        auto parsed = parse_broker_url(text);
                        return std::holds_alternative<std::string>(parsed)
                                   ? std::get<std::string>(parsed)
                                   : "";
                    }))
                    ->group(group);
    // The options that need --mqtt are gathered so that one loop at the end ties each to it.
    std::vector<CLI::Option*> options;
    options.push_back(
        add_setting(command, "--mqtt-id", mqtt.module_id, "ID",
                    "the module's name in the topics: a-z, 0-9, -\n"
                    "(default: the host and the device, lab3-ttyusb0)")
            ->check(check([](const std::string& text) { return module_id_complaint(text); })));
    // The check allows only "0" and "1", so the callback's choice between 0 and 1 covers every
    // word that reaches it.
    options.push_back(command
                          .add_option_function<std::string>(
                              "--mqtt-qos",
                              [&mqtt](const std::string& word) { mqtt.qos = word == "0" ? 0 : 1; },
                              "the QoS of the readings and scans (default 1)")
                          ->option_text("0|1")
                          ->check(check([](const std::string& word) -> std::string {
                              return word == "0" || word == "1" ? "" : word + " is not one of 0|1";
                          })));
    options.push_back(add_text(command, "--mqtt-password-file", mqtt.password_file, "FILE",
                               "a file name",
                               "the password of the URL's user, the file's first\n"
                               "line (or KESTOVAN_MQTT_PASSWORD)"));
    options.push_back(add_text(command, "--mqtt-ca", mqtt.ca_file, "FILE", "a file name",
                               "mqtts: the CA of the broker's certificate\n"
                               "(default: the system's certificates)"));
    auto* cert = add_text(command, "--mqtt-cert", mqtt.cert_file, "FILE", "a file name",
                          "mqtts: a client certificate (with --mqtt-key)");
    auto* key = add_text(command, "--mqtt-key", mqtt.key_file, "FILE", "a file name",
                         "mqtts: the client certificate's key");
    // Each needs the other: a client certificate without its key, or a key alone, is a parse
    // error.
    cert->needs(key);
    key->needs(cert);
    options.push_back(cert);
    options.push_back(key);
    options.push_back(
        command
            .add_option_function<std::string>(
                "--mqtt-buffer",
                [&mqtt](const std::string& text) { mqtt.buffer_bytes = *parse_byte_size(text); },
                "the most that waits for a broker that is away:\n"
                "bytes, or with K, M or G (default 64M)")
            ->option_text("SIZE")
            ->check(check([](const std::string& text) -> std::string {
                auto size = parse_byte_size(text);
                if (!size) return text + " is not bytes, or a number with K, M or G";
                // Exactly 64K, 65536 bytes, passes; "63K" is 64512 bytes and is refused.
                return *size < smallest_mqtt_buffer ? text + " is below 64K" : "";
            })));
    // Its need of --mqtt would stand in the name column, as CLI11 notes it there.
    options.push_back(command
                          .add_flag("--mqtt-discovery", mqtt.discovery,
                                    "also announce the channel to Home Assistant")
                          ->option_text(" "));
    // Every gathered option needs --mqtt and joins its group; --mqtt itself is not among them.
    for (CLI::Option* option : options) option->needs(url)->group(group);
}

// The checks that span --mqtt and its options, once all are read: "" when they agree.
std::string settle_mqtt(CommandLine& line, CLI::App& command) {
    MqttOptions& mqtt = line.mqtt;
    // Without a broker none of the MQTT options can have been given, since each needs --mqtt.
    if (!mqtt.broker) return "";
    // Only --mqtt-ca and --mqtt-cert are tested: --mqtt-key needs --mqtt-cert, so a key on a plain
    // URL is caught through it.
    if (!mqtt.broker->tls) {
        for (const auto& [name, file] :
             {std::pair{"--mqtt-ca", &mqtt.ca_file}, std::pair{"--mqtt-cert", &mqtt.cert_file}}) {
            if (!file->empty()) return std::string(name) + " needs an mqtts:// URL";
        }
    }
    // Published only, unless an output is named.
    if (command.get_option("--output")->count() == 0 && line.output.record_directory.empty())
        line.output.output = "";
    return "";
}

// Each command: its name, what it does in one line for the program's help, and the head of its
// own help.
struct Command {
    // Set as the parse result's action when the command's name was the one given.
    CommandLine::Action action;
    const char* name;
    const char* summary;
    // The head of the command's own help, followed there by settings_note.
    const char* head;
};

// Each command is added in this order, and after the parse its name is looked up here to find the
// action.
const Command commands[] = {
    {CommandLine::Action::read, "read", "read the selected channel, one CSV row per reading",
     "Usage: kestovan read [common] [converter] [--count N | --duration TIME] [output]\n"
     "\n"
     "Reads the selected channel again and again and writes one CSV row per reading.\n"
     "A row is written once the module's checksum has confirmed its reading, which it\n"
     "is asked at least every 2 s: rows come up to about 2 s late.\n"},
    {CommandLine::Action::scan, "scan", "run scans, one CSV row per reading",
     "Usage: kestovan scan [common] [converter]\n"
     "         [--type normal|self-calibration|single] [--codes CH=START-END ...]\n"
     "         [--interval SECONDS] [--scans N | --duration TIME] [output]\n"
     "\n"
     "Runs scans of the channels and control codes, one every interval, and writes\n"
     "one CSV row per reading.\n"},
    {CommandLine::Action::dac, "dac", "set the DAC outputs",
     "Usage: kestovan dac [common] [--a VOLTS] [--b VOLTS]\n"
     "\n"
     "Sets the DAC outputs A and B.\n"},
    {CommandLine::Action::dio, "dio", "read the digital inputs, set the digital output",
     "Usage: kestovan dio [common] [--out CODE]\n"
     "\n"
     "Reads the eight digital inputs and, with --out, sets the digital output.\n"},
};

// Added to every command's help head; the program's own help has none.
const char* const settings_note =
    "Settings come from the configuration file, then from these options; the file is\n"
    "never written.\n";

const char* const program_head =
    "Usage: kestovan [--com1 PATH] [--com2 PATH] [--simulate] [--record DIR]\n"
    "       kestovan --list-ports | --help | --version\n"
    "       kestovan [COMMON OPTIONS] read | scan | dac | dio [OPTIONS]\n"
    "\n"
    "Operates a T417 data-acquisition module on a serial port. Settings are kept in\n"
    "KESTOVAN.CFG in the current directory. The commands do one job each without the\n"
    "screen; kestovan COMMAND --help shows the options of a command.\n";

// What CLI11 could not place, named as the first such argument of the line (CLI11 lists them in
// no useful order).
std::string unexpected_argument(const std::vector<std::string>& extras,
                                const std::vector<std::string>& arguments) {
    // The arguments are walked in the line's order, so the first stray one as written is named. An
    // extra also matches an argument that starts with it and "=", the --name=value form.
    for (const std::string& argument : arguments) {
        for (const std::string& extra : extras) {
            if (argument == extra || argument.rfind(extra + "=", 0) == 0)
                return (extra.starts_with("-") ? "unknown option " : "unexpected argument ") +
                       extra;
        }
    }
    // Reached when no argument matches any extra as written.
    return "unexpected arguments";
}

// The common options given before the command, where the command's own line left them out:
// those after it come later, and the last given counts.
void take_options_before_command(CommandLine& line, const CommonOptions& before,
                                 const CLI::App& app, const CLI::App& command) {
    CommonOptions& common = line.common;
    // An option given after the command is already set and wins; one given only before fills the
    // gap.
    if (!common.port) common.port = before.port;
    if (!common.baud) common.baud = before.baud;
    if (!common.config_file_named && before.config_file_named) {
        common.config_file = before.config_file;
        common.config_file_named = true;
    }
    // --quiet before or after the command counts.
    common.quiet = common.quiet || before.quiet;
    // The program's own --simulate, given before the command, also makes the command simulate.
    common.simulate = common.simulate || line.simulate;
    for (const auto& [name, device, given] :
         {std::tuple{"--com1", &common.ports.com1, line.ports.com1},
          std::tuple{"--com2", &common.ports.com2, line.ports.com2}}) {
        // The device paths are plain strings with no unset state, so the options' counts tell
        // whether --com1 or --com2 came only before the command.
        if (command.get_option(name)->count() == 0 && app.get_option(name)->count() > 0)
            *device = given;
    }
}

// The first option of the commands given without a command, if any.
std::optional<std::string> command_option_given(const CLI::App& app) {
    // These four belong to the commands; --com1, --com2 and --simulate are also the program's own
    // and are allowed without a command.
    for (const char* name : {"--port", "--baud", "--config", "--quiet"})
        if (app.get_option(name)->count() > 0) return std::string(name);
    return std::nullopt;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
    CommandLine line;
    // Shared with the app, which keeps it; heads are added to it for the app and for every
    // command.
    auto layout = std::make_shared<HelpLayout>();
    layout->column_width(26);
    CLI::App app("", "kestovan");
    app.formatter(layout);
    app.footer(exit_statuses);
    // An option given twice counts as given last, as a script that adds to a line expects.
    app.option_defaults()->disable_flag_override()->multi_option_policy(
        CLI::MultiOptionPolicy::TakeLast);
    layout->set_head(&app, program_head);

    const std::string group = "Options";
    // Called without names, it removes CLI11's default help flag; add_help_flag puts it back at
    // the end of the group.
    app.set_help_flag();
    add_port_map_options(app, line.ports, group);
    add_simulate_flag(app, line.simulate, group);
    add_text(app, "--record", line.record_directory, "DIR", "a directory",
             "write every live reading and every scan to CSV\n"
             "files in DIR, with a plot of each scan (DIR is\n"
             "created if needed)")
        ->group(group);
    // Read after the parse, when no command was given.
    bool list_ports = false, version = false;
    app.add_flag("--list-ports", list_ports, "list the serial devices of this machine and exit")
        ->group(group);
    add_help_flag(app, group);
    app.add_flag("--version", version, "show the version and exit")->group(group);
    // Only the interactive program's own options are refused with a command.
    std::vector<CLI::Option*> program_options = {
        app.get_option("--record"), app.get_option("--list-ports"), app.get_option("--version")};
    // The commands' common options may stand before the command; --com1, --com2 and --simulate
    // are the program's own above.
    CommonOptions before;
    const std::string before_group = "Options of the commands, also taken before the command";
    // Options before the command go into before, a separate set merged in only when a command is
    // given.
    add_port_option(app, before, before_group);
    add_run_options(app, before, before_group);

    // One command at the most: a second command's name is a stray argument.
    app.require_subcommand(0, 1);
    // The scan callback captures this by reference, so it must outlive the parse.
    std::vector<std::string> codes_texts;
    for (const Command& command : commands) {
        // The summary is the command's line in the program's help.
        CLI::App* sub = app.add_subcommand(command.name, command.summary);
        sub->group("Commands");
        layout->set_head(sub, std::string(command.head) + "\n" + settings_note);
        // The program's own options go with no command.
        for (CLI::Option* option : program_options) sub->excludes(option);
        // Every command gets the same common options, writing into one shared line.common.
        add_common_options(*sub, line.common);
        switch (command.action) {
            case CommandLine::Action::read:
                add_converter_options(*sub, line.converter);
                add_stop_options(*sub, line.stop, "--count", "readings");
                add_output_options(*sub, line.output, false);
                add_mqtt_options(*sub, line.mqtt);
                break;
            case CommandLine::Action::scan:
                add_converter_options(*sub, line.converter);
                add_scan_options(*sub, line.scan, codes_texts);
                add_stop_options(*sub, line.stop, "--scans", "scans");
                add_output_options(*sub, line.output, true);
                add_mqtt_options(*sub, line.mqtt);
                // The callback runs once the scan command's arguments are all read, so
                // settle_codes sees the type and every --codes text; a ValidationError it throws
                // reaches the ParseError handler below.
                sub->callback([&line, &codes_texts] { settle_codes(line.scan, codes_texts); });
                break;
            case CommandLine::Action::dac:
                add_dac_options(*sub, line.dac);
                sub->callback([&line] {
                    // A dac command with neither output is a usage error.
                    if (!line.dac.a_volts && !line.dac.b_volts)
                        throw CLI::ValidationError("dac", "needs --a VOLTS, --b VOLTS or both");
                });
                break;
            case CommandLine::Action::dio:
                add_setting(*sub, "--out", line.dio.out_code, "CODE",
                            "set the digital output to CODE, 0 to 255")
                    ->check(whole_number_within(0, 255))
                    ->group("Output");
                break;
            default:
                break;
        }
    }

    // CLI11's complaints name a value as the help does ("--com1: 1 required PATH missing").
    std::vector<CLI::App*> apps = app.get_subcommands({});
    // The program's own App is added to its commands so its options get the same type names.
    apps.push_back(&app);
    for (CLI::App* each : apps) {
        // The value's name in CLI11's messages becomes the option text of the help, such as PATH.
        for (CLI::Option* option : each->get_options())
            if (!option->get_option_text().empty()) option->type_name(option->get_option_text());
    }

    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        // Help was asked for: the help text is returned instead of any action.
        line.action = CommandLine::Action::help;
        line.help = app.help();
        return line;
    } catch (const CLI::ParseError& e) {
        std::string help_of = "kestovan";
        // With a command given, the hint points to that command's help.
        if (!app.get_subcommands().empty())
            help_of += " " + app.get_subcommands().front()->get_name();
        std::string why = e.what();
        // CLI11's list of extras is in no useful order; the first stray argument of the line is
        // named instead.
        if (dynamic_cast<const CLI::ExtrasError*>(&e))
            why = unexpected_argument(app.remaining(true), arguments);
        // Keeps the complaint on one line.
        std::replace(why.begin(), why.end(), '\n', ' ');
        line.action = CommandLine::Action::usage_error;
        line.error = "kestovan: " + why + " (try " + help_of + " --help)";
        return line;
    }
    if (!app.get_subcommands().empty()) {
        CLI::App& command = *app.get_subcommands().front();
        const std::string name = command.get_name();
        // The command's name finds its action in the table.
        for (const Command& each : commands)
            if (name == each.name) line.action = each.action;
        // Merged only after the parse, so options given after the command have already taken their
        // place.
        take_options_before_command(line, before, app, command);
        if (std::string why = settle_mqtt(line, command); !why.empty()) {
            line.action = CommandLine::Action::usage_error;
            line.error = "kestovan: " + why + " (try kestovan " + name + " --help)";
        }
    } else if (std::optional<std::string> option = command_option_given(app)) {
        line.action = CommandLine::Action::usage_error;
        line.error = "kestovan: " + *option +
                     " is an option of the commands read, scan, dac and dio (try kestovan --help)";
    } else if (version) {
        line.action = CommandLine::Action::version;
    } else if (list_ports) {
        line.action = CommandLine::Action::list_ports;
    }
    return line;
}

}  // namespace kestovan
