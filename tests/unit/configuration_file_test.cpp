#include "config/configuration_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <fstream>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "config/configuration_record.h"
#include "support/test_machine.h"

namespace kestovan {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDirectory;
using testing::TestMachine;

const std::array<std::string, 5> first_start_lines = {
    "0,135,161,7,0,0\r\n", "0,0,\"COM1:\",512,1,0,1,10.00064,128\r\n", "0,0,0,0,0,0\r\n", "0\r\n",
    "0,0,0,1,0,0\r\n"};

// The first `count` lines of a record.
std::string lines(const std::array<std::string, 5>& record, std::size_t count = 5) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += record[i];
    return text;
}

const std::string first_start_record = lines(first_start_lines);

const std::string read_message = "Unable to read KESTOVAN.CFG file, press any key to continue";
const std::string save_message = "Unable to save KESTOVAN.CFG file, press any key to continue";

ProgramState started() {
    ProgramState s;
    apply_defaults(s);
    return s;
}

// Every field of the record differs from its start and fallback value.
ProgramState non_default_state() {
    ProgramState s = started();
    s.control_reg_high = 29;
    s.control_reg_mid = 144;
    s.control_reg_low = 20;
    s.channel = 5;
    s.averaging_aux = -3;
    s.averaging_exponent = 15;
    s.dac_enable_bit = 8;
    s.baud_index = 5;
    s.port_name = "COM2:";
    s.input_buffer_size = 32767;
    s.averaging_factor = 32768;
    s.polarity_code = 16;
    s.gain = 128;
    s.sample_rate = 976.5625f;
    s.word_length_code = 0;
    s.channel_codes = {11, 12, 13, 14, 15, -32768};
    s.single_channel_code = 9;
    s.interval_code_low = 200;
    s.interval_code_mid = 100;
    s.interval_code_high = 7;
    s.scan_interval = 0.125;
    s.scan_type = 2;
    s.mode_option_byte = 3;
    return s;
}

const std::array<std::string, 5> non_default_lines = {
    "29,144,20,5,-3,15\r\n", "8,5,\"COM2:\",32767,32768,16,128,976.5625,0\r\n",
    "11,12,13,14,15,-32768\r\n", "9\r\n", "200,100,7,.125,2,3\r\n"};
const std::string non_default_record = lines(non_default_lines);

auto record_fields(const ProgramState& s) {
    return std::tie(s.control_reg_high, s.control_reg_mid, s.control_reg_low, s.channel,
                    s.averaging_aux, s.averaging_exponent, s.dac_enable_bit, s.baud_index,
                    s.port_name, s.input_buffer_size, s.averaging_factor, s.polarity_code, s.gain,
                    s.sample_rate, s.word_length_code, s.channel_codes, s.single_channel_code,
                    s.interval_code_low, s.interval_code_mid, s.interval_code_high, s.scan_interval,
                    s.scan_type, s.mode_option_byte);
}

// The values of a record as texts, in file order.
std::vector<std::string> values_of(std::string_view record) {
    std::vector<std::string> values(1);
    for (char c : record) {
        if (c == ',' || c == '\n')
            values.emplace_back();
        else if (c != '\r')
            values.back() += c;
    }
    values.pop_back();  // behind the last line end
    return values;
}

// Values laid out as the five lines of the record.
std::string record_text(const std::vector<std::string>& values) {
    const int per_line[] = {6, 9, 6, 1, 6};
    std::string text;
    std::size_t next = 0;
    for (int count : per_line) {
        for (int i = 0; i < count; ++i) text += (i > 0 ? "," : "") + values.at(next++);
        text += "\r\n";
    }
    return text;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

void write_text(const fs::path& file, const std::string& content) {
    std::ofstream(file, std::ios::binary) << content;
}

// Paths and contents of everything below a directory. A subdirectory shows as "<dir>", a FIFO
// as "<fifo>" and a symbolic link as "-> " and where it leads; links are not followed.
std::map<std::string, std::string> directory_snapshot(const fs::path& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        std::string& shown = files[entry.path().lexically_relative(directory).string()];
        if (entry.is_symlink())
            shown = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            shown = "<dir>";
        else if (entry.is_fifo())
            shown = "<fifo>";
        else
            shown = read_file(entry.path(), 1 << 20).value_or("<unreadable>");
    }
    return files;
}

TEST(ConfigurationRecord, FirstStartRecordFromFallbackValues) {
    ProgramState s = started();
    apply_configuration_fallbacks(s);
    derive_configuration_values(s);
    EXPECT_EQ(format_configuration(s), first_start_record);
}

TEST(ConfigurationRecord, EveryFieldRoundTrips) {
    ProgramState original = non_default_state();
    std::string text = format_configuration(original);
    EXPECT_EQ(text, non_default_record);

    ProgramState read = started();
    ASSERT_TRUE(read_configuration(text, read));
    EXPECT_EQ(record_fields(read), record_fields(original));
}

TEST(ConfigurationRecord, NumbersInEveryRangeRoundTrip) {
    struct Case {
        float single;
        double interval;
    };
    const Case cases[] = {
        {0.5f, 0.125},
        {-0.25f, -2.5},
        {1234567.0f, 86399.9375},
        {1.5e10f, 1e20},
        {3.0e-5f, 1234567890.123456},
        {10.00064f, 1e-7},
    };
    for (const Case& c : cases) {
        ProgramState original = non_default_state();
        original.averaging_factor = c.single;
        original.scan_interval = c.interval;
        std::string text = format_configuration(original);
        ProgramState read = started();
        ASSERT_TRUE(read_configuration(text, read)) << text;
        EXPECT_EQ(read.averaging_factor, c.single) << text;
        EXPECT_EQ(read.scan_interval, c.interval) << text;
    }
}

TEST(ConfigurationRecord, OnlyTheOrderOfValuesCounts) {
    const std::string variants[] = {
        replace_all(non_default_record, "\r\n", ","),                 // all on one line
        replace_all(non_default_record, "\r\n", "\n"),                // LF line ends
        replace_all(non_default_record, ",", "\r\n"),                 // one value a line
        replace_all(non_default_record, ",", " , "),                  // blanks around values
        non_default_record.substr(0, non_default_record.size() - 2),  // no final line end
        non_default_record + "trailing text is not read",
    };
    for (const std::string& text : variants) {
        ProgramState read = started();
        ASSERT_TRUE(read_configuration(text, read)) << text;
        EXPECT_EQ(record_fields(read), record_fields(non_default_state())) << text;
    }
}

// A bad value stops the read: the values before it are taken, it and those after are not.
TEST(ConfigurationRecord, ReadStopsAtTheFirstBadValue) {
    struct Case {
        std::size_t position;
        std::string text;
    };
    const Case cases[] = {
        {3, "x"},       {3, "7a"},         {3, "7.5"},   {3, "7.0"},    {3, "1E1"},
        {3, "40000"},   {3, "-32769"},     {3, ""},      {3, "7 7"},    {8, "\"COM1:"},
        {8, "COM1:\""}, {8, "\"COM1:\"x"}, {8, "COM1:"}, {10, "1E+39"}, {13, "ten"},
        {13, "10.0.1"}, {25, "1DD"},       {7, "6"},     {7, "-1"},     {25, ""},
        {25, "."},      {27, ""},
    };
    const ProgramState before = non_default_state();
    for (const Case& c : cases) {
        std::vector<std::string> file_values = values_of(first_start_record);
        file_values.at(c.position) = c.text;
        std::string text = record_text(file_values);

        ProgramState read = before;
        EXPECT_FALSE(read_configuration(text, read)) << text;
        std::vector<std::string> now = values_of(format_configuration(read));
        std::vector<std::string> untouched = values_of(format_configuration(before));
        for (std::size_t i = 0; i < now.size(); ++i)
            EXPECT_EQ(now[i], i < c.position ? file_values[i] : untouched[i])
                << "value " << i << " of " << text;
    }
}

TEST(ConfigurationRecord, ATextThatEndsEarlyFails) {
    const std::string texts[] = {"", "\r\n", lines(first_start_lines, 2),
                                 lines(first_start_lines, 4),
                                 lines(first_start_lines, 4) + "0,0,0,1,0\r\n"};
    for (const std::string& text : texts) {
        ProgramState read = started();
        EXPECT_FALSE(read_configuration(text, read)) << text;
    }
}

TEST(ConfigurationFile, ReadFileGivesTheBytesOfARegularFileUpToTheLimitOrNothing) {
    ScratchDirectory directory;
    const std::string bytes("a\r\nb\0c,\"", 8);
    write_text("present", bytes);
    EXPECT_EQ(read_file("present", 8), bytes);
    EXPECT_EQ(read_file("present", 7), std::nullopt);
    EXPECT_EQ(read_file("absent", 8), std::nullopt);
    fs::create_directory("folder");
    EXPECT_EQ(read_file("folder", 8), std::nullopt);
}

TEST(ConfigurationFile, AtomicWriteCreatesAndReplacesLeavingNoTemporary) {
    ScratchDirectory directory;
    ASSERT_TRUE(write_file_atomically("KESTOVAN.CFG", "first\r\n"));
    EXPECT_EQ(directory_snapshot("."),
              (std::map<std::string, std::string>{{"KESTOVAN.CFG", "first\r\n"}}));

    ::chmod("KESTOVAN.CFG", 0640);
    ASSERT_TRUE(write_file_atomically("KESTOVAN.CFG", "second"));
    EXPECT_EQ(directory_snapshot("."),
              (std::map<std::string, std::string>{{"KESTOVAN.CFG", "second"}}));
    struct stat info {};
    ASSERT_EQ(::stat("KESTOVAN.CFG", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// A failed write leaves the directory as it was: old file intact, no temporary left.
void expect_failed_write_changes_nothing(const fs::path& target) {
    auto before = directory_snapshot(".");
    EXPECT_FALSE(write_file_atomically(target, first_start_record));
    EXPECT_EQ(directory_snapshot("."), before);
}

// Files may not grow past `bytes` while it lives; writing further fails instead of signalling.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) : old_handler_(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &old_limit_);
        rlimit limit = old_limit_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_limit_);
        std::signal(SIGXFSZ, old_handler_);
    }

  private:
    void (*old_handler_)(int);
    rlimit old_limit_{};
};

TEST(ConfigurationFile, AtomicWriteFailingMidwayKeepsTheOldFile) {
    ScratchDirectory directory;
    write_text("KESTOVAN.CFG", non_default_record);
    auto before = directory_snapshot(".");
    bool written;
    {
        FileSizeLimit limit(16);  // the new record breaks off while it is written
        written = write_file_atomically("KESTOVAN.CFG", first_start_record);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(directory_snapshot("."), before);
}

TEST(ConfigurationFile, AtomicWriteFailingToCreateOrRenameKeepsEverything) {
    ScratchDirectory directory;
    write_text("KESTOVAN.CFG", non_default_record);
    write_text("plain", "a regular file");
    expect_failed_write_changes_nothing("plain/KESTOVAN.CFG");

    fs::create_directories("occupied/inner");
    expect_failed_write_changes_nothing("occupied");
}

TEST(ConfigurationFile, AtomicWriteRefusesAWriteProtectedFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "write protection does not bind root";
    ScratchDirectory directory;
    write_text("KESTOVAN.CFG", non_default_record);
    ::chmod("KESTOVAN.CFG", 0444);
    expect_failed_write_changes_nothing("KESTOVAN.CFG");
}

TEST(ConfigurationLoad, MissingFileIsReportedAndSavedBackAsTheFirstStartRecord) {
    TestMachine m;
    m.terminal.press("x");
    load_configuration(m.program);
    EXPECT_EQ(m.row(1).substr(0, read_message.size()), read_message);
    EXPECT_EQ(m.console.cursor_row(), 2);
    EXPECT_FALSE(m.console.key_waiting());
    EXPECT_EQ(m.program.bytes_per_reading, 3);
    EXPECT_EQ(m.program.word_bits, 24);

    save_configuration(m.program);
    EXPECT_EQ(m.read_file("KESTOVAN.CFG"), first_start_record);
}

TEST(ConfigurationLoad, ReadableFileLoadsWithoutMessage) {
    TestMachine m;
    m.write_file("KESTOVAN.CFG", non_default_record);
    m.terminal.press("x");
    m.console.pump();
    load_configuration(m.program);
    EXPECT_TRUE(m.console.key_waiting());
    EXPECT_EQ(m.row(1), std::string(80, ' '));
    EXPECT_EQ(m.program.port_name, "COM2:");
    EXPECT_EQ(m.program.scan_interval, 0.125);
    EXPECT_EQ(m.program.bytes_per_reading, 2);
    EXPECT_EQ(m.program.word_bits, 16);
    EXPECT_EQ(m.program.filter_delay, 0.03f);
}

TEST(ConfigurationLoad, FileEndingAfterLineTwoKeepsWhatWasReadAndFallsBackForTheRest) {
    TestMachine m;
    m.write_file("KESTOVAN.CFG", lines(non_default_lines, 2));
    m.terminal.press("x");
    load_configuration(m.program);
    const ProgramState& s = m.program;
    EXPECT_EQ(m.row(1).substr(0, read_message.size()), read_message);

    // Read from the file and not among the fallback values.
    EXPECT_EQ(s.averaging_aux, -3);
    EXPECT_EQ(s.averaging_exponent, 15);
    EXPECT_EQ(s.dac_enable_bit, 8);
    EXPECT_EQ(s.baud_index, 5);
    EXPECT_EQ(s.polarity_code, 16);
    // Fallback values.
    EXPECT_EQ(s.port_name, "COM1:");
    EXPECT_EQ(s.channel, 7);
    EXPECT_EQ(s.input_buffer_size, 512);
    EXPECT_EQ(s.gain, 1);
    EXPECT_EQ(s.averaging_factor, 1.0f);
    EXPECT_EQ(s.sample_rate, 19531.25f / 1953);
    EXPECT_EQ(s.word_length_code, 128);
    EXPECT_EQ(s.scan_interval, 1.0);
    // Lines 3 to 5 never read.
    EXPECT_EQ(s.channel_codes, (std::array<int16_t, 6>{}));
    EXPECT_EQ(std::tie(s.single_channel_code, s.interval_code_low, s.interval_code_mid,
                       s.interval_code_high, s.scan_type, s.mode_option_byte),
              std::make_tuple(0, 0, 0, 0, 0, 0));
    // Unipolar 24-bit words at 10 Hz, built again from the settings.
    EXPECT_EQ(std::tie(s.control_reg_high, s.control_reg_mid, s.control_reg_low),
              std::make_tuple(0, 151, 161));
    EXPECT_EQ(s.filter_delay, 0.03f);
}

TEST(ConfigurationLoad, RegisterValuesOfTheFileAreRebuiltFromTheSettings) {
    const std::array<std::string, 3> registers[] = {
        {"0", "135", "161"}, {"255", "0", "7"}, {"-1", "-1", "-1"}};
    std::vector<std::string> saved;
    for (const auto& [high, mid, low] : registers) {
        std::vector<std::string> values = values_of(first_start_record);
        values[0] = high;
        values[1] = mid;
        values[2] = low;
        TestMachine m;
        m.write_file("KESTOVAN.CFG", record_text(values));
        load_configuration(m.program);
        saved.push_back(format_configuration(m.program));
    }
    EXPECT_EQ(saved, std::vector<std::string>(std::size(registers), first_start_record));
}

TEST(ConfigurationLoad, UnusableSampleRateBecomesTenHertz) {
    for (std::string rate : {"0", "-5", "1E+06"}) {
        TestMachine m;
        m.write_file("KESTOVAN.CFG", replace_all(first_start_record, "10.00064", rate));
        load_configuration(m.program);
        EXPECT_EQ(m.program.sample_rate, 19531.25f / 1953) << rate;
        save_configuration(m.program);
        EXPECT_EQ(m.read_file("KESTOVAN.CFG"), first_start_record) << rate;
    }
}

TEST(ConfigurationSave, FailureIsReportedOnAClearedScreenAndWaitsForAKey) {
    TestMachine m;
    fs::create_directories("KESTOVAN.CFG/kept");  // the new file cannot take its place
    m.console.move_cursor(5, 1);
    m.console.print_text("earlier screen", Ending::line);
    m.terminal.press("x");
    save_configuration(m.program);
    EXPECT_EQ(m.row(1).substr(0, save_message.size()), save_message);
    EXPECT_EQ(m.row(5), std::string(80, ' '));
    EXPECT_EQ(m.console.cursor_row(), 2);
    EXPECT_FALSE(m.console.key_waiting());
    EXPECT_EQ(directory_snapshot("."),
              (std::map<std::string, std::string>{{"KESTOVAN.CFG", "<dir>"},
                                                  {"KESTOVAN.CFG/kept", "<dir>"}}));
}

}  // namespace
}  // namespace kestovan
