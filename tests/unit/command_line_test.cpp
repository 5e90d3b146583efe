/*
 * Checks parse_command_line from its results alone, with tables of argument lists and the action,
 * settings, error text or help each must give. Separate tests cover the interactive program's
 * options, the four commands, repeated options, usage errors, the --rate and duration forms, and
 * the help texts. settings_of flattens a command's parsed options into one comparable line, so a
 * table row states everything a line set.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/argument_values.h"

namespace kestovan {
namespace {

using Action = CommandLine::Action;

// Lines without a command keep the ports /dev/ttyS0 and /dev/ttyS1 unless --com1 or --com2 names a
// path, as "--opt value" or "--opt=value", and the last of a repeated option wins. An empty path,
// a value given to a flag, an unknown option, a bare word, or a command's option all fail.
TEST(CommandLine, OptionsAndTheirErrors) {
    struct Case {
        std::vector<std::string> args;
        Action action;
        std::string com1, com2;
        // com1, com2 and simulate are compared only when the action is not a usage error.
        bool simulate;
    } cases[] = {
        {{}, Action::run, "/dev/ttyS0", "/dev/ttyS1", false},
        {{"--com1", "/dev/ttyUSB0"}, Action::run, "/dev/ttyUSB0", "/dev/ttyS1", false},
        {{"--com2", "/dev/ttyACM3", "--com1", "/dev/pts/4"},
         Action::run,
         "/dev/pts/4",
         "/dev/ttyACM3",
         false},
        {{"--com1=/dev/ttyUSB0", "--com2=/dev/serial/by-id/usb-FTDI_x=y"},
         Action::run,
         "/dev/ttyUSB0",
         "/dev/serial/by-id/usb-FTDI_x=y",
         false},
        {{"--com2=/dev/ttyACM0", "--com1", "/dev/pts/4"},
         Action::run,
         "/dev/pts/4",
         "/dev/ttyACM0",
         false},
        {{"--com1", "/dev/a", "--com1", "/dev/b"}, Action::run, "/dev/b", "/dev/ttyS1", false},
        {{"--simulate"}, Action::run, "/dev/ttyS0", "/dev/ttyS1", true},
        {{"--help"}, Action::help, "/dev/ttyS0", "/dev/ttyS1", false},
        {{"-h"}, Action::help, "/dev/ttyS0", "/dev/ttyS1", false},
        {{"--version"}, Action::version, "/dev/ttyS0", "/dev/ttyS1", false},
        {{"--list-ports"}, Action::list_ports, "/dev/ttyS0", "/dev/ttyS1", false},
        {{"--com1"}, Action::usage_error, "/dev/ttyS0", "/dev/ttyS1", false},
        {{"--com1="}, Action::usage_error, "/dev/ttyS0", "/dev/ttyS1", false},
        {{"--com2", ""}, Action::usage_error, "/dev/ttyS0", "/dev/ttyS1", false},
        {{"--simulate=yes"}, Action::usage_error, "/dev/ttyS0", "/dev/ttyS1", false},
        {{"--com3=/dev/ttyS2"}, Action::usage_error, "/dev/ttyS0", "/dev/ttyS1", false},
        {{"--bogus"}, Action::usage_error, "/dev/ttyS0", "/dev/ttyS1", false},
        {{"COM1:"}, Action::usage_error, "/dev/ttyS0", "/dev/ttyS1", false},
        {{"--simulate", "--simulate"}, Action::run, "/dev/ttyS0", "/dev/ttyS1", true},
        // The options of the commands need a command; the program's own refuse one.
        {{"--port", "/dev/ttyUSB0"}, Action::usage_error, "/dev/ttyS0", "/dev/ttyS1", false},
        {{"--quiet"}, Action::usage_error, "/dev/ttyS0", "/dev/ttyS1", false},
        {{"--baud", "300"}, Action::usage_error, "/dev/ttyS0", "/dev/ttyS1", false},
        {{"--config", "a.cfg"}, Action::usage_error, "/dev/ttyS0", "/dev/ttyS1", false},
        {{"--record", "d", "read"}, Action::usage_error, "/dev/ttyS0", "/dev/ttyS1", false},
        {{"--version", "dio"}, Action::usage_error, "/dev/ttyS0", "/dev/ttyS1", false},
        {{"--list-ports", "dio"}, Action::usage_error, "/dev/ttyS0", "/dev/ttyS1", false},
    };
    for (const auto& c : cases) {
        CommandLine line = parse_command_line(c.args);
        // Only the first argument labels a failure; an empty line shows as "(none)".
        std::string shown = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(line.action, c.action) << shown;
        if (c.action == Action::usage_error) {
            // rfind from position 0 is a starts-with test: every usage error begins "kestovan: "
            // and is a single line.
            EXPECT_EQ(line.error.rfind("kestovan: ", 0), 0u) << line.error;
            EXPECT_EQ(line.error.find('\n'), std::string::npos);
            continue;
        }
        EXPECT_EQ(line.ports.com1, c.com1) << shown;
        EXPECT_EQ(line.ports.com2, c.com2) << shown;
        EXPECT_EQ(line.simulate, c.simulate) << shown;
    }
}

// An option of the commands without a command names itself; the program's own options refuse
// a command.
TEST(CommandLine, TheCommandsOptionsNeedACommand) {
    // Each option gets a value after a leading --simulate, so only the missing command is left to
    // complain about.
    for (const char* option : {"--port", "--baud", "--config"}) {
        CommandLine line = parse_command_line({"--simulate", option, "300"});
        EXPECT_EQ(line.error, std::string("kestovan: ") + option +
                                  " is an option of the commands read, scan, dac and dio (try "
                                  "kestovan --help)");
    }
    // With --record before a command word, the complaint names --record.
    EXPECT_NE(parse_command_line({"--record", "d", "read"}).error.find("--record"),
              std::string::npos);
}

// Everything a command's line set, in one line of text, so that a table row says it all and a
// field set by mistake shows.
std::string settings_of(const CommandLine& line) {
    // Builds the text in a fixed order: common options first, then converter, scan, stop, output,
    // dac and dio. A table's expected string follows that order, not the order on the command
    // line.
    std::ostringstream out;
    // tellp is zero only before the first field, so fields are joined by single spaces with none
    // leading.
    auto put = [&out](const std::string& name, const auto& value) {
        out << (out.tellp() ? " " : "") << name << "=" << value;
    };
    const CommonOptions& common = line.common;
    // Optional fields show only when present, port paths only when they differ from a default
    // PortMap's.
    if (common.port) put("port", *common.port);
    if (common.ports.com1 != PortMap{}.com1) put("com1", common.ports.com1);
    if (common.ports.com2 != PortMap{}.com2) put("com2", common.ports.com2);
    if (common.simulate) put("simulate", "yes");
    if (common.baud) put("baud", *common.baud);
    // The file name shows only when config_file_named is set, whatever config_file holds.
    if (common.config_file_named) put("config", common.config_file);
    if (common.quiet) put("quiet", "yes");
    const ConverterOptions& converter = line.converter;
    if (converter.channel) put("channel", *converter.channel);
    if (converter.gain) put("gain", *converter.gain);
    // Polarity shows only when given, so neither --bipolar nor --unipolar leaves no polarity
    // field.
    if (converter.polarity)
        put("polarity",
            *converter.polarity == ConverterOptions::Polarity::bipolar ? "bipolar" : "unipolar");
    if (converter.word_bits) put("word-bits", *converter.word_bits);
    if (converter.rate_hz) put("rate", *converter.rate_hz);
    if (converter.averaging) put("averaging", *converter.averaging);
    // dac is an optional flag: dac=on, dac=off, or absent when --dac was not given.
    if (converter.dac_enabled) put("dac", *converter.dac_enabled ? "on" : "off");
    const ScanOptions& scan = line.scan;
    if (scan.type) {
        // Indexes by the enum's value, so the names must stay in the order of the enumerators of
        // the scan type.
        const char* names[] = {"single", "normal", "self-calibration"};
        put("type", names[static_cast<int>(*scan.type)]);
    }
    // One codes= field per range, written CH:START-END, in the order they are stored.
    for (const auto& codes : scan.codes)
        put("codes", std::to_string(codes.channel) + ":" + std::to_string(codes.start) + "-" +
                         std::to_string(codes.end));
    if (scan.single_code)
        put("single", std::to_string(scan.single_code->channel) + ":" +
                          std::to_string(scan.single_code->code));
    if (scan.interval_seconds) put("interval", *scan.interval_seconds);
    // A scan's --scans lands in stop.count as well, so "--scans 10" shows as count=10.
    if (line.stop.count) put("count", *line.stop.count);
    // Durations are seconds once parsed: "1.5m" shows as duration=90.
    if (line.stop.duration_seconds) put("duration", *line.stop.duration_seconds);
    const OutputOptions& output = line.output;
    // "-" is the output's default, standard output, and is left out.
    if (output.output != "-") put("output", output.output);
    if (!output.record_directory.empty()) put("record", output.record_directory);
    // Only hour tests true here; any other split shows as day.
    if (output.split) put("split", *output.split == OutputOptions::Split::hour ? "hour" : "day");
    if (!output.plot_file.empty()) put("plot", output.plot_file);
    if (line.dac.a_volts) put("a", *line.dac.a_volts);
    if (line.dac.b_volts) put("b", *line.dac.b_volts);
    // Presence, not value, decides, so "--out=0" still shows as out=0.
    if (line.dio.out_code) put("out", *line.dio.out_code);
    return out.str();
}

// Each command line must give an action and a settings_of string. Cases cover defaults, each
// option's spellings, program options placed before the command, and repeated options, where the
// last one given wins.
TEST(CommandLine, CommandsAndWhatTheyParseTo) {
    struct Case {
        std::vector<std::string> args;
        Action action;
        std::string settings;
    } cases[] = {
        // Nothing given: every setting left to the configuration, rows to standard output.
        {{"read"}, Action::read, ""},
        {{"scan"}, Action::scan, ""},
        {{"dio"}, Action::dio, ""},
        {{"read", "--port", "/dev/ttyUSB0", "--count", "1000", "-o", "data.csv"},
         Action::read,
         "port=/dev/ttyUSB0 count=1000 output=data.csv"},
        {{"read", "--port=COM2:", "--com2=/dev/ttyACM0", "--com1", "/dev/pts/3", "--simulate",
          "--baud", "2400", "--config", "lab.cfg", "--quiet"},
         Action::read,
         "port=COM2: com1=/dev/pts/3 com2=/dev/ttyACM0 simulate=yes baud=2400 config=lab.cfg "
         "quiet=yes"},
        {{"read", "--channel", "0", "--gain", "128", "--unipolar", "--word-bits", "16", "--rate",
          "1027.96", "--averaging", "32768", "--dac", "on"},
         Action::read,
         "channel=0 gain=128 polarity=unipolar word-bits=16 rate=1027.96 averaging=32768 dac=on"},
        {{"read", "--channel=7", "--gain=1", "--bipolar", "--rate=10", "--averaging=1",
          "--dac=off"},
         Action::read,
         "channel=7 gain=1 polarity=bipolar rate=10 averaging=1 dac=off"},
        {{"read", "--rate", "1e2"}, Action::read, "rate=100"},
        {{"read", "--duration", "90"}, Action::read, "duration=90"},
        {{"read", "--duration", "1.5m", "--record", "logs", "--split", "hour"},
         Action::read,
         "duration=90 record=logs split=hour"},
        {{"read", "--record=logs", "--split=day", "--output", "-"},
         Action::usage_error,
         ""},  // -o with --record, even as the default "-"
        {{"read", "--output", "-"}, Action::read, ""},
        {{"scan", "--type", "normal", "--codes", "0=0-15", "--codes", "3=2-2", "--interval", "0.5",
          "--scans", "10", "--plot", "scan.svg"},
         Action::scan,
         "type=normal codes=0:0-15 codes=3:2-2 interval=0.5 count=10 plot=scan.svg"},
        {{"scan", "--codes", "5=1-4", "2=0-0"}, Action::scan, "codes=5:1-4 codes=2:0-0"},
        {{"scan", "--type", "self-calibration", "--duration", "2h", "-o", "s.csv"},
         Action::scan,
         "type=self-calibration duration=7200 output=s.csv"},
        {{"scan", "--type", "single", "--codes", "4=15"}, Action::scan, "type=single single=4:15"},
        {{"scan", "--type", "single"}, Action::scan, "type=single"},
        {{"scan", "--channel", "2", "--record", "d", "--split", "day", "--plot", "p.svg"},
         Action::scan,
         "channel=2 record=d split=day plot=p.svg"},
        {{"dac", "--a", "2.5"}, Action::dac, "a=2.5"},
        {{"dac", "--b", "5", "--a", "0", "--simulate"}, Action::dac, "simulate=yes a=0 b=5"},
        {{"dio", "--out", "255", "--port", "COM1:"}, Action::dio, "port=COM1: out=255"},
        {{"dio", "--out=0"}, Action::dio, "out=0"},
        {{"read", "--help"}, Action::help, ""},
        {{"dac", "-h"}, Action::help, ""},
        // The common options before the command count as after it.
        {{"--simulate", "read"}, Action::read, "simulate=yes"},
        {{"--port", "/dev/ttyUSB0", "--com2", "/dev/ttyACM1", "--baud", "2400", "--config",
          "lab.cfg", "--quiet", "read", "--count", "3"},
         Action::read,
         "port=/dev/ttyUSB0 com2=/dev/ttyACM1 baud=2400 config=lab.cfg quiet=yes count=3"},
        {{"--config", "KESTOVAN.CFG", "dio"}, Action::dio, "config=KESTOVAN.CFG"},
        // ... and the command's own, later on the line, win.
        {{"--port", "/dev/a", "--baud", "300", "--config", "a.cfg", "dio", "--port", "/dev/b",
          "--baud", "600", "--config", "b.cfg"},
         Action::dio,
         "port=/dev/b baud=600 config=b.cfg"},
        {{"--com1", "/dev/a", "--com2", "/dev/c", "dac", "--com1", "/dev/b", "--a", "1"},
         Action::dac,
         "com1=/dev/b com2=/dev/c a=1"},
        // An option given twice counts as given last.
        {{"read", "--count", "5", "--count", "6"}, Action::read, "count=6"},
        {{"read", "--channel", "1", "--channel=2", "--gain", "4", "--gain", "8"},
         Action::read,
         "channel=2 gain=8"},
        {{"read", "--duration", "1m", "--duration", "2", "--dac", "on", "--dac", "off"},
         Action::read,
         "dac=off duration=2"},
        {{"read", "-o", "a.csv", "--output", "b.csv", "--quiet", "--quiet"},
         Action::read,
         "quiet=yes output=b.csv"},
        {{"read", "--record", "a", "--record", "b", "--split", "day", "--split", "hour"},
         Action::read,
         "record=b split=hour"},
        {{"read", "--config", "a.cfg", "--config", "b.cfg", "--port", "COM1:", "--port", "COM2:"},
         Action::read,
         "port=COM2: config=b.cfg"},
        {{"scan", "--type", "single", "--type", "normal", "--codes", "1=0-2", "--interval", "2",
          "--interval", "3", "--plot", "a.svg", "--plot", "b.svg"},
         Action::scan,
         "type=normal codes=1:0-2 interval=3 plot=b.svg"},
        {{"dac", "--a", "1", "--a", "2"}, Action::dac, "a=2"},
        {{"dio", "--out", "1", "--out", "2"}, Action::dio, "out=2"},
        {{"read", "-o", "-"}, Action::read, ""},
    };
    // The parser's error is added to an action mismatch, so an unexpected usage error explains
    // itself.
    for (const auto& c : cases) {
        CommandLine line = parse_command_line(c.args);
        std::string shown;
        // The whole line, each argument with a trailing space, labels each failure.
        for (const auto& a : c.args) shown += a + " ";
        EXPECT_EQ(line.action, c.action) << shown << line.error;
        // A usage error has no settings to compare.
        if (c.action == Action::usage_error) continue;
        EXPECT_EQ(settings_of(line), c.settings) << shown;
        // A successful parse leaves error empty.
        EXPECT_EQ(line.error, "") << shown;
    }
}

// Each bad line must be a usage error whose one-line message starts "kestovan: ", contains the
// case's text and ends with a hint. The hint points at the help of the command on the line, or of
// the program when the first word is not a command.
TEST(CommandLine, EachBadArgumentIsOneLineNamingIt) {
    struct Case {
        std::vector<std::string> args;
        std::string named;  // what the complaint must say
    } cases[] = {
        {{"read", "--bogus"}, "unknown option --bogus"},
        {{"read", "--plot", "a.svg"}, "unknown option --plot"},
        {{"read", "stray"}, "unexpected argument stray"},
        {{"reed"}, "unexpected argument reed"},
        {{"scan", "read"}, "unexpected argument read"},
        {{"dac", "--a", "1", "dio"}, "unexpected argument dio"},
        {{"read", "--gain", "3"}, "--gain: 3 is not one of 1|2|4|...|128"},
        {{"read", "--gain", "2.0"}, "--gain: 2.0"},
        {{"read", "--channel", "9"}, "--channel: 9 is not within 0 to 7"},
        {{"read", "--channel", "-1"}, "--channel: -1 is not within 0 to 7"},
        {{"read", "--word-bits", "20"}, "--word-bits: 20"},
        {{"read", "--averaging", "3"}, "--averaging: 3"},
        {{"read", "--averaging", "65536"}, "--averaging: 65536"},
        {{"read", "--baud", "19200"}, "--baud: 19200"},
        {{"read", "--dac", "yes"}, "--dac: yes is not one of on|off"},
        {{"read", "--rate", "9.99"}, "--rate: 9.99 is not within 10 to 1027.96"},
        {{"read", "--rate", "1028"}, "--rate: 1028"},
        {{"read", "--rate", "nan"}, "--rate: nan is not a number"},
        {{"read", "--rate", "0x40"}, "--rate: 0x40 is not a number"},
        {{"read", "--count", "abc"}, "--count: abc is not a whole number"},
        {{"read", "--count", "0"}, "--count: 0 is not above 0"},
        {{"read", "--count", "2.5"}, "--count: 2.5"},
        {{"read", "--count"}, "--count"},
        {{"read", "--duration", "-1"}, "--duration: -1 is not a time"},
        {{"read", "--duration", "5x"}, "--duration: 5x"},
        {{"read", "--count", "5", "--duration", "1m"}, "--count excludes --duration"},
        {{"read", "--gain", "3", "--gain", "4"}, "--gain: 3 is not one of"},
        {{"read", "--record", "-"}, "--record: - is not a directory (-o - is standard output)"},
        {{"scan", "--plot", "-"}, "--plot: - is not a file name: a plot goes to a file"},
        {{"read", "--rate", "1027.97"}, "--rate: 1027.97 is not within 10 to 1027.96"},
        {{"read", "--rate", "-1027.9606"}, "--rate: -1027.9606 is not within 10 to 1027.96"},
        {{"read", "--bipolar", "--unipolar"}, "--bipolar excludes --unipolar"},
        {{"read", "--split", "hour"}, "--split requires --record"},
        {{"read", "--record", "d", "--split", "week"}, "--split: week"},
        {{"read", "-o", "x.csv", "--record", "d"}, "--output excludes --record"},
        {{"read", "--output", ""}, "--output"},
        {{"read", "--port", ""}, "--port"},
        {{"read", "--config="}, "--config"},
        {{"read", "--quiet=no"}, "quiet"},
        {{"scan", "--codes", "7=0-3"}, "--codes: 7=0-3: channel 7 is not within 0 to 5"},
        {{"scan", "--codes", "2=5-3"}, "--codes: 2=5-3: the start code is above the end code"},
        {{"scan", "--codes", "2=0-16"}, "--codes: 2=0-16: code 16 is not within 0 to 15"},
        {{"scan", "--codes", "2"}, "--codes: 2 is not CH=START-END or CH=CODE"},
        {{"scan", "--codes", "2=1-"}, "--codes: 2=1-"},
        {{"scan", "--codes", "1=0-3", "--codes", "1=4-5"}, "--codes: 1=4-5: channel 1"},
        {{"scan", "--codes", "1=3"}, "--codes: 1=3: CH=CODE is for --type single"},
        {{"scan", "--type", "single", "--codes", "1=0-3"}, "--codes: 1=0-3: --type single"},
        {{"scan", "--type", "single", "--codes", "1=3", "--codes", "2=3"},
         "--codes: --type single takes one CH=CODE"},
        {{"scan", "--type", "fast"}, "--type: fast"},
        {{"scan", "--interval", "0"}, "--interval: 0 is not above 0"},
        {{"scan", "--scans", "3", "--duration", "1h"}, "--scans excludes --duration"},
        {{"scan", "--count", "3"}, "unknown option --count"},
        {{"dac"}, "dac: needs --a VOLTS, --b VOLTS or both"},
        {{"dac", "--a", "6"}, "--a: 6 is not within 0 to 5"},
        {{"dac", "--b", "-0.1"}, "--b: -0.1 is not within 0 to 5"},
        {{"dio", "--out", "256"}, "--out: 256 is not within 0 to 255"},
        {{"dio", "--out", "0x10"}, "--out: 0x10 is not a whole number"},
        {{"dio", "--channel", "1"}, "unknown option --channel"},
    };
    for (const auto& c : cases) {
        CommandLine line = parse_command_line(c.args);
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        // ASSERT ends the whole test at the first case that parses, so later cases are then not
        // checked.
        ASSERT_EQ(line.action, Action::usage_error) << shown;
        EXPECT_EQ(line.error.rfind("kestovan: ", 0), 0u) << line.error;
        // named may be just the start of the message, as "--gain: 2.0", so a case need not spell
        // out the reason.
        EXPECT_NE(line.error.find(c.named), std::string::npos) << line.error;
        EXPECT_EQ(line.error.find('\n'), std::string::npos) << line.error;
        // A command's complaint points at that command's help.
        std::string help_of = c.args[0] == "reed" ? "kestovan" : "kestovan " + c.args[0];
        std::string hint = " (try " + help_of + " --help)";
        EXPECT_TRUE(line.error.ends_with(hint)) << line.error;
    }
}

// --rate takes the entry's range and every rate the program writes: a value within rounding of a
// converter step (19531.25 Hz over a whole filter code) is that step.
TEST(CommandLine, RateTakesTheStepsAsTheProgramWritesThem) {
    struct Case {
        std::string text;
        bool taken;
    } cases[] = {
        {"10", true},           {"1027.96", true},   {"100", true},
        {"1027.9606", true},  // code 19, as the CSV header writes it
        {"1027.9605263", true}, {"1027.961", true},  {"10.00064", true},
        {"9.99", false},        {"9.9999", false},   {"1027.9616", false},
        {"1028", false},        {"19531.25", false},  // code 1: no step of the entry
        {"0", false},           {"-10", false},
    };
    // Example: 19531.25 / 19 = 1027.9605263, so "1027.9606" and "1027.961" are taken though above
    // 1027.96, while "1027.9616" is not. Likewise 19531.25 / 1953 = 10.00064 is taken.
    for (const auto& c : cases) {
        CommandLine line = parse_command_line({"read", "--rate", c.text});
        // A rejected rate gives an action other than read; its error is printed with the text.
        EXPECT_EQ(line.action == Action::read, c.taken) << c.text << ": " << line.error;
        if (c.taken) {
            ASSERT_TRUE(line.converter.rate_hz) << c.text;
            // The stored rate is the number as typed, not the step it matched: "--rate 1027.961"
            // stores 1027.961.
            EXPECT_EQ(*line.converter.rate_hz, std::stod(c.text));
        }
    }
}

// A duration is a positive decimal number, optionally followed by one lower-case unit s, m, h or
// d, and is given in seconds. Zero, signs, spaces, hex, inf, nan, two units, and a result too
// large ("1e308d") all give nullopt.
TEST(CommandLine, DurationIsSecondsOrANumberWithItsUnit) {
    struct Case {
        std::string text;
        std::optional<double> seconds;
    } cases[] = {
        {"10", 10},
        {"0.25", 0.25},
        {"1e3", 1000},
        {"45s", 45},
        {"1.5m", 90},
        {"2h", 7200},
        {"1d", 86400},
        {"0.5d", 43200},
        {"0", std::nullopt},
        {"0s", std::nullopt},
        {"-1", std::nullopt},
        {"-5m", std::nullopt},
        {"", std::nullopt},
        {"s", std::nullopt},
        {"m", std::nullopt},
        {"5x", std::nullopt},
        {"5 s", std::nullopt},
        {" 5", std::nullopt},
        {"5ms", std::nullopt},
        {"1h30m", std::nullopt},
        {"5H", std::nullopt},
        {"+5", std::nullopt},
        {"0x10", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e308d", std::nullopt},
    };
    // Comparing optionals checks presence as well as value.
    for (const auto& c : cases) EXPECT_EQ(parse_duration_seconds(c.text), c.seconds) << c.text;
}

// The program's help must list the interactive options before "Commands:" and name every command.
// Each command's help must hold its usage line and options but not --list-ports.
TEST(CommandLine, HelpOfTheProgramAndOfEachCommand) {
    std::string program = parse_command_line({"--help"}).help;
    // The interactive program's options come first, then the commands.
    size_t interactive = program.find("--record DIR");
    size_t commands = program.find("Commands:");
    ASSERT_NE(interactive, std::string::npos);
    ASSERT_NE(commands, std::string::npos);
    // find gives the first occurrence, so "--record DIR" must show up in the program part before
    // "Commands:", whatever the read entry shows later.
    EXPECT_LT(interactive, commands);
    for (const char* text : {"--com1 PATH", "--com2 PATH", "--simulate", "--list-ports",
                             "--version", "read", "scan", "dac", "dio"})
        EXPECT_NE(program.find(text), std::string::npos) << text;

    // Each entry is a substring the command's help must contain, including the start of its usage
    // line.
    struct Case {
        std::string command;
        std::vector<std::string> options;
    } cases[] = {
        {"read",
         {"Usage: kestovan read", "--port PATH|COM1:|COM2:", "--com1 PATH", "--baud 300|600|",
          "--config FILE", "--quiet", "--channel 0-7", "--gain 1|2|4|...|128", "--bipolar",
          "--unipolar", "--word-bits 16|24", "--rate HZ", "--averaging 1|2|4|...|32768",
          "--dac on|off", "--count N", "--duration TIME", "-o,--output FILE", "--record DIR",
          "--split hour|day"}},
        {"scan",
         {"Usage: kestovan scan", "--type normal|self-calibration|single", "--codes CH=START-END",
          "--interval SECONDS", "--scans N", "--duration TIME", "--plot FILE.svg",
          "--gain 1|2|4|...|128"}},
        {"dac", {"Usage: kestovan dac", "--a VOLTS", "--b VOLTS", "--port PATH|COM1:|COM2:"}},
        {"dio", {"Usage: kestovan dio", "--out CODE", "--simulate"}},
    };
    for (const auto& c : cases) {
        CommandLine line = parse_command_line({c.command, "--help"});
        ASSERT_EQ(line.action, Action::help);
        for (const auto& option : c.options)
            EXPECT_NE(line.help.find(option), std::string::npos) << c.command << ": " << option;
        // --list-ports belongs to the program alone, so no command's help may mention it.
        EXPECT_EQ(line.help.find("--list-ports"), std::string::npos) << c.command;
    }

    // Every help ends with the exit statuses, and fits an 80-column terminal.
    for (const std::string& help :
         {program, parse_command_line({"read", "--help"}).help,
          parse_command_line({"scan", "--help"}).help, parse_command_line({"dac", "--help"}).help,
          parse_command_line({"dio", "--help"}).help}) {
        // Statuses are matched as substrings, so the spacing after 0, 1, 2 and 128+N is part of
        // what is checked.
        for (const char* status :
             {"0      done", "1      a failure of the module, the port or the output",
              "2      usage error", "128+N  ended by signal N", "130 Ctrl+C", "143 SIGTERM",
              "129 SIGHUP", "(a closed pipe)", "status 141"})
            EXPECT_NE(help.find(status), std::string::npos) << status;
        std::istringstream lines(help);
        // Rows are split at newlines; size counts bytes, so a multi-byte character counts more
        // than once.
        for (std::string row; std::getline(lines, row);) EXPECT_LE(row.size(), 80u) << row;
    }
}

}  // namespace
}  // namespace kestovan
