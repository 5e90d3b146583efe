// The settings of the commands without a screen: KESTOVAN.CFG first, then the options.

#include "headless/command_settings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "program/scan_settings.h"
#include "support/test_machine.h"

namespace kestovan::testing {
namespace {

// What the file could not give is said on standard error, and the values stand as a start
// would have them.
TEST(CommandSettings, TheFileIsLoadedWithoutAQuestionAndItsGapsAreNamed) {
    const std::string gain_8 =
        "0,135,161,7,0,0\r\n0,0,\"COM1:\",512,1,0,8,10.00064,128\r\n0,0,0,0,0,0\r\n0\r\n0,0,0,1,0,"
        "0\r\n";
    struct Case {
        const char* name;
        std::string file;  // "" for none, "/" for a directory in its place
        Notes notes;
        int16_t gain;
    } cases[] = {
        {"first start", first_start_file, {}, 1},
        {"missing", "", {"kestovan: T417.CFG not found: the built-in settings"}, 1},
        {"a directory",
         "/",
         {"kestovan: T417.CFG cannot be read (a directory): the built-in settings"},
         1},
        // An editor's byte order mark before the first value is nothing.
        {"byte order mark", "\xEF\xBB\xBF" + gain_8, {}, 8},
        {"byte order mark twice",
         "\xEF\xBB\xBF\xEF\xBB\xBF" + gain_8,
         {"kestovan: T417.CFG could not be read in full: built-in settings from the first value "
          "it could not give"},
         1},
        // The converter halves a gain between the powers of two to a code: 3 works as 4.
        {"gain 3",
         "0,135,161,7,0,0\r\n0,0,\"COM1:\",512,1,0,3,10.00064,128\r\n0,0,0,0,0,0\r\n0\r\n0,0,0,"
         "1,0,0\r\n",
         {"kestovan: T417.CFG: gain 3 is none of the converter's: it works at gain 4"},
         3},
        {"gain 3000",
         "0,135,161,7,0,0\r\n0,0,\"COM1:\",512,1,0,3000,10.00064,128\r\n0,0,0,0,0,0\r\n0\r\n0,0,0,"
         "1,0,0\r\n",
         {"kestovan: T417.CFG: gain out of range, replaced by 1"},
         1},
        {"broken",
         "0,135,161,7,0,0\r\n0,0,\"COM1:\",512,1,0,x",
         {"kestovan: T417.CFG could not be read in full: built-in settings from the first value "
          "it could not give"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory here;
        if (c.file == "/")
            std::filesystem::create_directory("T417.CFG");
        else if (!c.file.empty())
            std::ofstream("T417.CFG", std::ios::binary) << c.file;
        ProgramState s;
        Notes notes;
        EXPECT_EQ(load_command_settings(s, "T417.CFG", notes), std::nullopt);
        EXPECT_EQ(notes, c.notes);
        EXPECT_EQ(s.gain, c.gain);
        EXPECT_EQ(s.port_name, "COM1:");
        EXPECT_EQ(s.bytes_per_reading, 3);
    }
}

// A file named with --config must be there and readable: a usage error names it and why, with
// no note beside it. What it holds is taken as from the default file.
TEST(CommandSettings, ANamedFileThatCannotBeReadIsAUsageError) {
    ScratchDirectory here;
    std::filesystem::create_directory("folder.cfg");
    std::ofstream("broken.cfg", std::ios::binary) << "0,135,161,7,0,0\r\n0,0,\"COM1:\",512";
    std::ofstream("locked.cfg", std::ios::binary) << first_start_file;
    std::filesystem::permissions("locked.cfg", std::filesystem::perms::none);
    struct Case {
        const char* file;
        std::optional<std::string> complaint;
        size_t notes;
    } cases[] = {
        {"none.cfg", "--config none.cfg: No such file or directory", 0},
        {"folder.cfg", "--config folder.cfg: a directory", 0},
        {"locked.cfg",
         ::geteuid() == 0 ? std::nullopt
                          : std::optional<std::string>("--config locked.cfg: Permission denied"),
         0},
        {"broken.cfg", std::nullopt, 1},
    };
    for (const Case& c : cases) {
        ProgramState s;
        Notes notes;
        EXPECT_EQ(load_command_settings(s, c.file, notes, true), c.complaint) << c.file;
        EXPECT_EQ(notes.size(), c.notes) << c.file;
    }
    // The default file may be missing or shut: the built-in settings, and a note why.
    if (::geteuid() != 0) {
        ProgramState s;
        Notes notes;
        EXPECT_EQ(load_command_settings(s, "locked.cfg", notes), std::nullopt);
        EXPECT_EQ(notes, (Notes{"kestovan: locked.cfg cannot be read (Permission denied): the "
                                "built-in settings"}));
    }
}

TEST(CommandSettings, ThePortIsANameOrADeviceReachedThroughCom1) {
    ProgramState s;
    Notes ignored;
    load_command_settings(s, "none.cfg", ignored);
    PortMap ports;
    CommonOptions o;
    o.port = "COM2:";
    o.baud = 1200;
    apply_port_options(s, o, ports);
    EXPECT_EQ(s.port_name, "COM2:");
    EXPECT_EQ(s.baud_index, 3);
    EXPECT_EQ(ports.com2, "/dev/ttyS1");
    o.port = "/dev/ttyUSB3";
    apply_port_options(s, o, ports);
    EXPECT_EQ(s.port_name, "COM1:");
    EXPECT_EQ(ports.com1, "/dev/ttyUSB3");
}

// The converter options, with what follows from each: the rate in the converter's steps, the
// word's bytes, the averaging factor and the reply time-out.
TEST(CommandSettings, ConverterOptionsTakeTheConvertersStepsAndWhatFollows) {
    ProgramState s;
    Notes ignored;
    load_command_settings(s, "none.cfg", ignored);
    ConverterOptions o;
    o.channel = 3;
    o.gain = 8;
    o.polarity = ConverterOptions::Polarity::unipolar;
    o.word_bits = 16;
    o.rate_hz = 1000;
    o.averaging = 64;
    o.dac_enabled = true;
    apply_converter_options(s, o);
    EXPECT_EQ(s.channel, 3);
    EXPECT_EQ(s.gain, 8);
    EXPECT_EQ(s.polarity_code, s.UNIPOLAR_CODE);
    EXPECT_EQ(s.bytes_per_reading, 2);
    EXPECT_FLOAT_EQ(s.sample_rate, 976.5625f);  // 19531.25 / 20
    EXPECT_EQ(s.averaging_exponent, 6);
    EXPECT_FLOAT_EQ(s.averaging_factor, 64);
    EXPECT_EQ(s.dac_enable_bit, 8);
    EXPECT_FLOAT_EQ(s.reply_timeout, 64 / 976.5625f + 2);
    EXPECT_EQ(s.control_reg_low, 20);
}

TEST(CommandSettings, ScanOptionsSetTheCodesTheTypeAndTheInterval) {
    ProgramState s;
    Notes notes;
    load_command_settings(s, "none.cfg", notes);
    notes.clear();
    ScanOptions ranges;
    ranges.codes = {{1, 2, 4}, {3, 7, 7}};
    ranges.interval_seconds = 5;
    EXPECT_FALSE(apply_scan_options(s, ranges, {}, notes));
    EXPECT_EQ(s.scan_type, normal_scan);
    EXPECT_EQ(notes, (Notes{"kestovan: --codes gives ranges of control codes: a Normal scan"}));
    EXPECT_EQ(s.channel_codes, (std::array<int16_t, 6>{16, 0x24, 16, 0x77, 16, 16}));
    EXPECT_EQ(s.scan_points_total, 4);
    EXPECT_EQ(s.interval_code_high * 65536 + s.interval_code_mid * 256 + s.interval_code_low,
              24414 - 1);

    ScanOptions single;
    single.type = ScanOptions::Type::single;
    single.single_code = ScanOptions::SingleCode{2, 5};
    EXPECT_FALSE(apply_scan_options(s, single, {}, notes));
    EXPECT_EQ(s.single_channel_code, 0x25);

    s.gain = 2;
    ScanOptions self_calibration;
    self_calibration.type = ScanOptions::Type::self_calibration;
    EXPECT_EQ(apply_scan_options(s, self_calibration, {}, notes),
              "a Self-Calibration scan needs gain 1 (the gain is 2)");

    s.gain = 1;
    s.channel_codes.fill(16);
    ScanOptions none;
    none.type = ScanOptions::Type::normal;
    EXPECT_EQ(apply_scan_options(s, none, {}, notes),
              "no channel to scan: every channel is skipped (give --codes CH=START-END)");
}

// Six readings of a Normal scan at 10 Hz and 9600 baud: the longest interval takes an averaging
// of 4096 at the most. Asked for with --averaging, more is the user's to lower; from the file it
// is halved as a scan start halves it. An interval out of limits names where it came from.
TEST(CommandSettings, AScanTooSlowForItsIntervalNamesWhatToChange) {
    auto six_readings = [](ProgramState& s, int16_t exponent) {
        Notes ignored;
        load_command_settings(s, "none.cfg", ignored);
        s.averaging_exponent = exponent;
        s.averaging_factor = std::ldexp(1.0f, exponent);
    };
    ScanOptions normal;
    normal.type = ScanOptions::Type::normal;
    normal.codes = {{0, 0, 5}};
    normal.interval_seconds = 3000;

    ProgramState s;
    six_readings(s, 15);
    Notes notes;
    EXPECT_EQ(apply_scan_options(s, normal, {true, "KESTOVAN.CFG"}, notes),
              "--averaging: 32768 is too many for a scan of these settings: the longest scan "
              "interval takes 4096 at the most");
    EXPECT_EQ(s.averaging_factor, 32768.0f) << "nothing lowered";
    EXPECT_TRUE(notes.empty());

    six_readings(s, 15);
    EXPECT_EQ(apply_scan_options(s, normal, {false, "KESTOVAN.CFG"}, notes), std::nullopt);
    EXPECT_EQ(s.averaging_factor, 4096.0f);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(
        notes.back(),
        "kestovan: averaging reduced to 4096: the longest scan interval is too short for more");

    // At averaging 1 the shortest interval is about 1.9868 s.
    six_readings(s, 0);
    normal.interval_seconds = 1;
    EXPECT_EQ(apply_scan_options(s, normal, {}, notes),
              "--interval: 1.0000 s is out of limits: 1.9868 to 3386.0000 s for these settings");
    six_readings(s, 0);
    s.scan_interval = 1;
    normal.interval_seconds.reset();
    EXPECT_EQ(apply_scan_options(s, normal, {false, "lab.cfg"}, notes),
              "the scan interval of lab.cfg, 1.0000 s, is out of limits: 1.9868 to 3386.0000 s for "
              "these settings (give --interval SECONDS)");
}

}  // namespace
}  // namespace kestovan::testing
