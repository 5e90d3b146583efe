/*
 * Checks the configuration record's text (what a save writes, what a read takes, where a read
 * stops), the file helpers that read with a size limit and replace a file without losing it, and
 * the program's load and save with their messages and backup. Records are handled as a list of 28
 * value texts, through values_of and record_text, so that a test can change one value by its
 * position in the file. directory_snapshot takes in the whole scratch directory, so a check also
 * catches a stray temporary or a backup. Tests that run the program drive a TestMachine with
 * scripted key presses.
 */
#include "config/configuration_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "config/configuration_record.h"
#include "support/test_machine.h"
#include "support/unprivileged.h"

namespace kestovan {
namespace {

namespace fs = std::filesystem;
using testing::run_unprivileged;
using testing::ScratchDirectory;
using testing::TestMachine;

// The five lines a first start writes, each ending in CR LF; they hold 6, 9, 6, 1 and 6 values,
// the layout record_text rebuilds.
const std::array<std::string, 5> first_start_lines = {
    "0,135,161,7,0,0\r\n", "0,0,\"COM1:\",512,1,0,1,10.00064,128\r\n", "0,0,0,0,0,0\r\n", "0\r\n",
    "0,0,0,1,0,0\r\n"};

// The first `count` lines of a record.
std::string lines(const std::array<std::string, 5>& record, std::size_t count = 5) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += record[i];
    return text;
}

// The whole first-start record, the text every "built-in settings" case below expects a save to
// write.
const std::string first_start_record = lines(first_start_lines);

// Only the start of a screen row is compared with these, so whatever follows the text on that row
// does not matter.
const std::string read_message = "Unable to read KESTOVAN.CFG file, press any key to continue";
const std::string save_message = "Unable to save KESTOVAN.CFG file, press any key to continue";

// A read starts from this state, so a field the read never reaches keeps its start value.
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
    s.averaging_aux = 3;
    s.averaging_exponent = 15;
    s.dac_enable_bit = 8;
    s.baud_index = 5;
    s.port_name = "COM2:";
    s.input_buffer_size = 32767;
    // 32768 is 2 to the power 15, the averaging exponent set above.
    s.averaging_factor = 32768;
    s.polarity_code = 16;
    s.gain = 128;
    s.sample_rate = 976.5625f;
    s.word_length_code = 0;
    s.channel_codes = {11, 12, 13, 14, 15, 16};
    s.single_channel_code = 9;
    s.interval_code_low = 200;
    s.interval_code_mid = 100;
    s.interval_code_high = 7;
    s.scan_interval = 0.125;
    s.scan_type = 2;
    s.mode_option_byte = 3;
    return s;
}

// The text non_default_state must format to: 0.125 is written ".125" and 32768 is written without
// a decimal point.
const std::array<std::string, 5> non_default_lines = {
    "29,144,20,5,3,15\r\n", "8,5,\"COM2:\",32767,32768,16,128,976.5625,0\r\n",
    "11,12,13,14,15,16\r\n", "9\r\n", "200,100,7,.125,2,3\r\n"};
const std::string non_default_record = lines(non_default_lines);

// A tuple of references to all 23 fields in file order; the channel codes count as one field but
// hold six values, giving 28 values. Comparing two tuples checks every field at once, and gtest
// prints both on a mismatch.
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
    // Starts with one empty value; each comma or LF opens a new one and CR is dropped, so
    // "1,2\r\n" gives "1", "2" and an empty value behind the LF.
    std::vector<std::string> values(1);
    for (char c : record) {
        if (c == ',' || c == '\n')
            values.emplace_back();
        else if (c != '\r')
            values.back() += c;
    }
    // This assumes the record ends with a line end; without it, the real last value would be
    // removed here.
    values.pop_back();  // behind the last line end
    return values;
}

// Values laid out as the five lines of the record.
std::string record_text(const std::vector<std::string>& values) {
    // 6 + 9 + 6 + 1 + 6 = 28 values; values.at throws if fewer are given, and values past the 28th
    // are ignored.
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
    // The search resumes behind the inserted text, so a replacement that contains `from`, such as
    // "," to " , ", is not found again and the loop ends.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

void write_text(const fs::path& file, const std::string& content) {
    // Binary mode writes CR LF and NUL bytes exactly as given.
    std::ofstream(file, std::ios::binary) << content;
}

// Paths and contents of everything below a directory. A subdirectory shows as "<dir>", a FIFO
// as "<fifo>" and a symbolic link as "-> " and where it leads; links are not followed.
std::map<std::string, std::string> directory_snapshot(const fs::path& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        // Keys are relative to the directory, so snapshots of different scratch directories
        // compare equal.
        std::string& shown = files[entry.path().lexically_relative(directory).string()];
        // The link test comes first because is_directory and is_fifo follow the link; a link to a
        // directory would otherwise show as "<dir>". A file that read_file refuses, such as one
        // over 1 MiB, shows as "<unreadable>".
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

// Start values, then the fallbacks, then the derived values: together they give the first-start
// record byte for byte.
TEST(ConfigurationRecord, FirstStartRecordFromFallbackValues) {
    ProgramState s = started();
    apply_configuration_fallbacks(s);
    derive_configuration_values(s);
    EXPECT_EQ(format_configuration(s), first_start_record);
}

// Formats a state in which every field differs from its default, checks the text, then reads it
// into a started state, so a field the read skips would still hold its start value and fail the
// comparison.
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
    // Negative values, large and small exponents and long fractions must all come back exactly,
    // whatever notation the writer uses for them.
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

// The record writes 7 and 16 significant digits; a file may hold more. What is read is what a
// save writes, so the saved file reads back to the values the program ran with.
TEST(ConfigurationRecord, NumbersFinerThanTheRecordReadAsTheRecordWritesThem) {
    // Position 25 is the scan interval (a double, 16 digits) and position 10 the averaging factor
    // (a float, 7 digits). For example, "100.16025543212891" is saved as "100.1603": seven
    // significant digits.
    struct Case {
        std::size_t position;
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        {25, ".022222222222222223", "2.222222222222222D-02"},
        {25, "0.30000000000000004", ".3"},
        {25, "3386.00000000000001", "3386"},
        {25, "1.0000000000000002", "1"},
        {10, "100.16025543212891", "100.1603"},
        {10, "1.00000012", "1"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> file_values = values_of(first_start_record);
        file_values.at(c.position) = c.text;
        ProgramState read = started();
        ASSERT_TRUE(read_configuration(record_text(file_values), read)) << c.text;
        std::string saved = format_configuration(read);
        EXPECT_EQ(values_of(saved).at(c.position), c.written);

        // Reading the saved text again must give the same fields, which holds only if the first
        // read already rounded as the writer does.
        ProgramState read_back = started();
        ASSERT_TRUE(read_configuration(saved, read_back)) << saved;
        EXPECT_EQ(record_fields(read_back), record_fields(read)) << c.text;
    }
}

TEST(ConfigurationRecord, OnlyTheOrderOfValuesCounts) {
    // Every variant keeps the same 28 values in the same order; separators, blanks, a missing
    // final line end, text after the 28th value and a leading UTF-8 byte order mark change
    // nothing.
    const std::string variants[] = {
        replace_all(non_default_record, "\r\n", ","),                 // all on one line
        replace_all(non_default_record, "\r\n", "\n"),                // LF line ends
        replace_all(non_default_record, ",", "\r\n"),                 // one value a line
        replace_all(non_default_record, ",", " , "),                  // blanks around values
        non_default_record.substr(0, non_default_record.size() - 2),  // no final line end
        non_default_record + "trailing text is not read",
        "\xEF\xBB\xBF" + non_default_record,  // a UTF-8 byte order mark before it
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
    // Position 3 is an integer field: a fraction, an exponent, trailing text, an embedded blank,
    // an empty value and numbers just past the 16-bit signed range all stop the read. Position 8
    // needs a full pair of quotes; "1E+39" is past the float range; "1DD" and "." are not numbers.
    const Case cases[] = {
        {3, "x"},       {3, "7a"},         {3, "7.5"},   {3, "7.0"},    {3, "1E1"},
        {3, "40000"},   {3, "-32769"},     {3, ""},      {3, "7 7"},    {8, "\"COM1:"},
        {8, "COM1:\""}, {8, "\"COM1:\"x"}, {8, "COM1:"}, {10, "1E+39"}, {13, "ten"},
        {13, "10.0.1"}, {25, "1DD"},       {25, ""},     {25, "."},     {27, ""},
    };
    const ProgramState before = non_default_state();
    for (const Case& c : cases) {
        std::vector<std::string> file_values = values_of(first_start_record);
        file_values.at(c.position) = c.text;
        std::string text = record_text(file_values);

        // The read starts from the non-default state, not from the start values, so values it did
        // not take remain visibly different from the file's.
        ProgramState read = before;
        EXPECT_FALSE(read_configuration(text, read)) << text;
        // Both states are compared as formatted value texts: before the bad position the file's
        // value must appear, at and after it the untouched one.
        std::vector<std::string> now = values_of(format_configuration(read));
        std::vector<std::string> untouched = values_of(format_configuration(before));
        for (std::size_t i = 0; i < now.size(); ++i)
            EXPECT_EQ(now[i], i < c.position ? file_values[i] : untouched[i])
                << "value " << i << " of " << text;
    }
}

TEST(ConfigurationRecord, ATextThatEndsEarlyFails) {
    // Each text ends before the 28th value: nothing, a blank line, two lines, four lines, and a
    // fifth line with five of its six values.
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
    // The bytes include NUL, CR, a comma and a quote, which must come back as they are; a limit of
    // 8 takes this 8-byte file, a limit of 7 refuses it.
    const std::string bytes("a\r\nb\0c,\"", 8);
    write_text("present", bytes);
    EXPECT_EQ(read_file("present", 8), bytes);
    EXPECT_EQ(read_file("present", 7), std::nullopt);
    EXPECT_EQ(read_file("absent", 8), std::nullopt);
    fs::create_directory("folder");
    EXPECT_EQ(read_file("folder", 8), std::nullopt);

    // Why not, where asked.
    const std::pair<const char*, std::string> refusals[] = {
        {"present", "larger than 7 bytes"},
        {"absent", "No such file or directory"},
        {"folder", "a directory"},
        {"/dev/null", "not a regular file"},
    };
    // With the third argument, the reason for a refusal is written to the given string.
    for (const auto& [file, why] : refusals) {
        std::string why_not;
        EXPECT_EQ(read_file(file, 7, &why_not), std::nullopt) << file;
        EXPECT_EQ(why_not, why) << file;
    }
}

// The replaced file keeps its permission bits (0640 here), and no temporary remains beside it.
TEST(ConfigurationFile, AtomicWriteCreatesAndReplacesLeavingNoTemporary) {
    ScratchDirectory directory;
    ASSERT_TRUE(write_file_safely("KESTOVAN.CFG", "first\r\n"));
    EXPECT_EQ(directory_snapshot("."),
              (std::map<std::string, std::string>{{"KESTOVAN.CFG", "first\r\n"}}));

    ::chmod("KESTOVAN.CFG", 0640);
    ASSERT_TRUE(write_file_safely("KESTOVAN.CFG", "second"));
    EXPECT_EQ(directory_snapshot("."),
              (std::map<std::string, std::string>{{"KESTOVAN.CFG", "second"}}));
    struct stat info {};
    ASSERT_EQ(::stat("KESTOVAN.CFG", &info), 0);
    // 07777 keeps the permission bits together with the set-user, set-group and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// A failed write leaves the directory as it was: old file intact, no temporary left.
void expect_failed_write_changes_nothing(const fs::path& target) {
    auto before = directory_snapshot(".");
    EXPECT_FALSE(write_file_safely(target, first_start_record));
    EXPECT_EQ(directory_snapshot("."), before);
}

// Files may not grow past `bytes` while it lives; writing further fails instead of signalling.
class FileSizeLimit {
  public:
    // SIGXFSZ is ignored first so that a write past the limit fails with an error instead of
    // ending the test process. Only the soft limit changes; the hard limit stays as it was, which
    // lets the destructor restore the old values.
    explicit FileSizeLimit(rlim_t bytes) : old_handler_(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &old_limit_);
        rlimit limit = old_limit_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the limit and then the old signal handler, so writes made after this object no
    // longer meet the 16-byte bound.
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
        // The old file is longer than 16 bytes; the limit caps how far any file may be written, so
        // the new record cannot be completed.
        FileSizeLimit limit(16);  // the new record breaks off while it is written
        written = write_file_safely("KESTOVAN.CFG", first_start_record);
    }
    // The snapshot is taken after the limit's scope closes, and it must show the old record with
    // no partial temporary left.
    EXPECT_FALSE(written);
    EXPECT_EQ(directory_snapshot("."), before);
}

TEST(ConfigurationFile, AtomicWriteFailingToCreateOrRenameKeepsEverything) {
    ScratchDirectory directory;
    write_text("KESTOVAN.CFG", non_default_record);
    write_text("plain", "a regular file");
    // The parent "plain" is a regular file, so nothing can be created below it.
    expect_failed_write_changes_nothing("plain/KESTOVAN.CFG");

    fs::create_directories("occupied/inner");
    // "occupied" is a non-empty directory, so renaming a new file onto it fails.
    expect_failed_write_changes_nothing("occupied");
}

TEST(ConfigurationFile, AtomicWriteRefusesAWriteProtectedFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "write protection does not bind root";
    ScratchDirectory directory;
    write_text("KESTOVAN.CFG", non_default_record);
    ::chmod("KESTOVAN.CFG", 0444);
    expect_failed_write_changes_nothing("KESTOVAN.CFG");
}

// In a folder that takes no new file, a writable file is written in place; a write that breaks
// off there puts the old content back. A backup is copied into an existing file the same way.
TEST(ConfigurationFile, WithoutNewFilesAWritableFileIsWrittenInPlaceOrPutBack) {
    // With the directory set to 0555 no entry can be added, but existing files stay writable. The
    // expected answer: the rewrite in place and the copy into the existing backup succeed, a new
    // file is refused, and a write that breaks off puts "second" back.
    std::string answer = run_unprivileged([] {
        ScratchDirectory directory;
        write_text("KESTOVAN.CFG", non_default_record);
        write_text("KESTOVAN.CFG.bak", "older");
        ::chmod(".", 0555);
        std::string said;
        said += write_file_safely("KESTOVAN.CFG", "second") ? "written " : "refused ";
        said += copy_file_safely("KESTOVAN.CFG", "KESTOVAN.CFG.bak") ? "copied " : "not copied ";
        said += write_file_safely("new.cfg", "third") ? "new written " : "no new file ";
        {
            FileSizeLimit limit(16);  // more than the old content, less than the new
            said += write_file_safely("KESTOVAN.CFG", first_start_record) ? "long written "
                                                                          : "long refused ";
        }
        ::chmod(".", 0755);
        for (const auto& [name, content] : directory_snapshot("."))
            said += "| " + name + ": " + content;
        return said;
    });
    EXPECT_EQ(answer,
              "written copied no new file long refused | KESTOVAN.CFG: second"
              "| KESTOVAN.CFG.bak: second");
}

// The pressed key answers the read message: it is on row 1, the cursor stands on row 2, and the
// key is used up. A save afterwards writes the first-start record.
TEST(ConfigurationLoad, MissingFileIsReportedAndSavedBackAsTheFirstStartRecord) {
    TestMachine m;
    m.terminal.press("x");
    load_configuration(m.program);
    EXPECT_EQ(m.row(1).substr(0, read_message.size()), read_message);
    EXPECT_EQ(m.console.cursor_row(), 2);
    EXPECT_FALSE(m.console.key_waiting());
    // The first-start word length code 128 gives 24-bit words of 3 bytes.
    EXPECT_EQ(m.program.bytes_per_reading, 3);
    EXPECT_EQ(m.program.word_bits, 24);

    save_configuration(m.program);
    EXPECT_EQ(m.read_file("KESTOVAN.CFG"), first_start_record);
}

TEST(ConfigurationLoad, ReadableFileLoadsWithoutMessage) {
    TestMachine m;
    m.write_file("KESTOVAN.CFG", non_default_record);
    m.terminal.press("x");
    // Pumping puts the key in the console's queue before the load; it is still waiting afterwards,
    // so the load asked for nothing.
    m.console.pump();
    load_configuration(m.program);
    EXPECT_TRUE(m.console.key_waiting());
    EXPECT_EQ(m.row(1), std::string(80, ' '));
    EXPECT_EQ(m.program.port_name, "COM2:");
    EXPECT_EQ(m.program.scan_interval, 0.125);
    // The file's word length code 0 gives 16-bit words of 2 bytes.
    EXPECT_EQ(m.program.bytes_per_reading, 2);
    EXPECT_EQ(m.program.word_bits, 16);
    EXPECT_EQ(m.program.filter_delay, 0.03f);
}

TEST(ConfigurationLoad, FileEndingAfterLineTwoKeepsWhatWasReadAndFallsBackForTheRest) {
    TestMachine m;
    // Only the first 15 values are present; the read fails at the sixteenth, and the load message
    // appears.
    m.write_file("KESTOVAN.CFG", lines(non_default_lines, 2));
    m.terminal.press("x");
    load_configuration(m.program);
    const ProgramState& s = m.program;
    EXPECT_EQ(m.row(1).substr(0, read_message.size()), read_message);

    // Read from the file and not among the fallback values.
    EXPECT_EQ(s.averaging_aux, 3);
    EXPECT_EQ(s.averaging_exponent, 15);
    EXPECT_EQ(s.dac_enable_bit, 8);
    EXPECT_EQ(s.baud_index, 5);
    EXPECT_EQ(s.polarity_code, 16);
    // Fallback values.
    EXPECT_EQ(s.port_name, "COM1:");
    EXPECT_EQ(s.channel, 7);
    EXPECT_EQ(s.input_buffer_size, 512);
    EXPECT_EQ(s.gain, 1);
    // 19531.25 / 1953 is about 10.00064, the fallback rate the first-start record writes.
    EXPECT_EQ(s.sample_rate, 19531.25f / 1953);
    // The factor follows the exponent read, not the fallback 1: the module averages 2^15.
    EXPECT_EQ(s.averaging_factor, 32768.0f);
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

// Whatever the file holds at positions 0 to 2, even -1, a load followed by a save writes the
// register values rebuilt from the other settings, so all three saves equal the first-start
// record.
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

TEST(ConfigurationSave, FailureIsReportedOnAClearedScreenAndWaitsForAKey) {
    TestMachine m;
    // A non-empty directory stands where the file belongs, so the saved file cannot replace it.
    fs::create_directories("KESTOVAN.CFG/kept");  // the new file cannot take its place
    m.console.move_cursor(5, 1);
    m.console.print_text("earlier screen", Ending::line);
    m.terminal.press("x");
    save_configuration(m.program);
    EXPECT_EQ(m.row(1).substr(0, save_message.size()), save_message);
    // Row 5, written before the save, must be blank: the screen is cleared before the message is
    // shown.
    EXPECT_EQ(m.row(5), std::string(80, ' '));
    EXPECT_EQ(m.console.cursor_row(), 2);
    EXPECT_FALSE(m.console.key_waiting());
    // Nothing is added by the failed save: no temporary and no backup.
    EXPECT_EQ(directory_snapshot("."),
              (std::map<std::string, std::string>{{"KESTOVAN.CFG", "<dir>"},
                                                  {"KESTOVAN.CFG/kept", "<dir>"}}));
}

// A record that every value of is in range and that a load and a save leave as it is.
const std::string good_record =
    "28,16,20,5,3,4\r\n8,5,\"COM2:\",2048,16,16,128,976.5625,0\r\n1,18,35,52,16,255\r\n83\r\n"
    "18,19,0,.125,1,3\r\n";

// The good record with the values at some positions replaced.
std::string good_record_with(const std::vector<std::pair<std::size_t, std::string>>& changes) {
    // Values outside 0 to 27 throw through at, which keeps a mistyped position from passing
    // unnoticed.
    std::vector<std::string> values = values_of(good_record);
    for (const auto& [position, text] : changes) values.at(position) = text;
    return record_text(values);
}

std::string quoted(const std::string& text) {
    return '"' + text + '"';
}

// A KESTOVAN.CFG that is damaged, out of range or not a plain file, and what the program makes
// of it from its start to a save at the exit prompt.
struct BrokenFile {
    std::string name;
    std::function<void()> make;  // sets up the current directory
    // Whether the read message and the save message were shown during the run.
    bool read_message;
    bool save_message;
    std::map<std::string, std::string> after;  // directory_snapshot after the save
};

// Values out of range are brought back into it, one by one, and the file as it was is kept;
// values at the edges of their ranges load without a message.
std::vector<BrokenFile> out_of_range_files() {
    struct Case {
        std::size_t position;
        std::string text;
        bool in_range;
        std::vector<std::pair<std::size_t, std::string>> saved;  // changes to the good record
    };
    // The mid and low register values the save writes when the rate falls back to 10.00064.
    const std::string at_ten_hertz_mid = "23", at_ten_hertz_low = "161";
    // Each case changes one value of the good record. in_range says whether it loads without a
    // message; saved lists how the save's file differs from the good record. For example, channel
    // 8 or -1 is saved as 7; a port name of 35 characters is kept and one of 36 becomes "COM1:";
    // gain 3 stays 3 while value 0 becomes 8; an exponent of 15 with factor 16 saves the factor
    // 32768.
    const Case cases[] = {
        {0, "-1", true, {}},  // the register values are built again in any case
        {3, "8", false, {{3, "7"}}},
        {3, "-1", false, {{3, "7"}}},
        {3, "0", true, {{3, "0"}}},
        {4, "-1", false, {{4, "0"}}},
        {4, "256", false, {{4, "0"}}},
        {4, "255", true, {{4, "255"}}},
        {5, "16", false, {{5, "0"}, {10, "1"}}},
        {5, "-1", false, {{5, "0"}, {10, "1"}}},
        {5, "15", false, {{5, "15"}, {10, "32768"}}},
        {6, "4", false, {{6, "0"}}},
        {7, "6", false, {{7, "0"}}},
        {7, "-1", false, {{7, "0"}}},
        {8, quoted(std::string(35, 'P')), true, {{8, quoted(std::string(35, 'P'))}}},
        {8, quoted(std::string(36, 'P')), false, {{8, quoted("COM1:")}}},
        {8, quoted(std::string(10000, 'P')), false, {{8, quoted("COM1:")}}},
        {9, "0", false, {{9, "512"}}},
        {9, "-5", false, {{9, "512"}}},
        {9, "1", true, {{9, "1"}}},
        {10, "1E+30", false, {}},
        {10, "-100", false, {}},
        {10, "8", false, {}},
        {11, "1", false, {{11, "0"}, {1, "0"}}},
        {12, "0", false, {{12, "1"}, {0, "0"}}},
        {12, "129", false, {{12, "1"}, {0, "0"}}},
        {12, "3", true, {{12, "3"}, {0, "8"}}},  // halved to code 2
        {13, "7.3", false, {{13, "10.00064"}, {1, at_ten_hertz_mid}, {2, at_ten_hertz_low}}},
        {13, "9.99", false, {{13, "10.00064"}, {1, at_ten_hertz_mid}, {2, at_ten_hertz_low}}},
        {13, "0", false, {{13, "10.00064"}, {1, at_ten_hertz_mid}, {2, at_ten_hertz_low}}},
        {13, "-5", false, {{13, "10.00064"}, {1, at_ten_hertz_mid}, {2, at_ten_hertz_low}}},
        {13, "10", true, {{13, "10.00064"}, {1, at_ten_hertz_mid}, {2, at_ten_hertz_low}}},
        {13, "2000", false, {{13, "1027.961"}, {2, "19"}}},
        {13, "1E+06", false, {{13, "1027.961"}, {2, "19"}}},
        {13, "1027", true, {{13, "1027.961"}, {2, "19"}}},
        {14, "5", false, {{14, "128"}, {1, "144"}}},
        {15, "83", false, {{15, "16"}}},  // start 5, end 3: a skipped channel
        {15, "256", false, {{15, "0"}}},
        {15, "-1", false, {{15, "0"}}},
        {21, "96", false, {{21, "0"}}},
        {21, "-1", false, {{21, "0"}}},
        {21, "95", true, {{21, "95"}}},
        {22, "256", false, {{22, "0"}}},
        {24, "-1", false, {{24, "0"}}},
        {25, "0", false, {{25, "1"}}},
        {25, "-2", false, {{25, "1"}}},
        {25, "108353", false, {{25, "1"}}},
        {25, "108352", true, {{25, "108352"}}},
        {26, "3", false, {{26, "0"}}},
        {27, "999", false, {{27, "0"}}},
        {27, "-1", false, {{27, "0"}}},
    };
    std::vector<BrokenFile> files;
    for (const Case& c : cases) {
        std::string file = good_record_with({{c.position, c.text}});
        std::map<std::string, std::string> after{{"KESTOVAN.CFG", good_record_with(c.saved)}};
        // A backup of the file as loaded exists only when a value had to be changed; a file that
        // loads silently gets none.
        if (!c.in_range) after["KESTOVAN.CFG.bak"] = file;
        // The name is cut to 40 characters so that the 10000-character port name does not fill the
        // trace.
        files.push_back({"value " + std::to_string(c.position) + " = " + c.text.substr(0, 40),
                         [file] { write_text("KESTOVAN.CFG", file); }, !c.in_range, false, after});
    }
    return files;
}

// Files that are not plain, or not there, and files reached through a symbolic link.
std::vector<BrokenFile> special_files() {
    // Exactly 64 KiB: the blanks after the record are text that is not read, so it loads; one byte
    // more is refused as a whole and replaced by the first-start record, with the long file kept
    // as the backup.
    const std::string full = good_record + std::string(64 * 1024 - good_record.size(), ' ');
    const std::string too_long = full + ' ';
    const std::string partly_readable = lines(non_default_lines, 2);
    const std::string partly_saved =
        "0,151,161,7,3,15\r\n8,5,\"COM1:\",512,32768,16,1,10.00064,128\r\n" +
        lines(first_start_lines, 5)
            .substr(first_start_lines[0].size() + first_start_lines[1].size());
    const std::string gain_out_of_range = good_record_with({{12, "0"}});
    return {
        {"missing", [] {}, true, false, {{"KESTOVAN.CFG", first_start_record}}},
        {"ending after line 2",
         [=] { write_text("KESTOVAN.CFG", partly_readable); },
         true,
         false,
         {{"KESTOVAN.CFG", partly_saved}, {"KESTOVAN.CFG.bak", partly_readable}}},
        {"64 KiB",
         [=] { write_text("KESTOVAN.CFG", full); },
         false,
         false,
         {{"KESTOVAN.CFG", good_record}}},
        {"64 KiB and one byte",
         [=] { write_text("KESTOVAN.CFG", too_long); },
         true,
         false,
         {{"KESTOVAN.CFG", first_start_record}, {"KESTOVAN.CFG.bak", too_long}}},
        {"FIFO",
         [] { ASSERT_EQ(::mkfifo("KESTOVAN.CFG", 0600), 0); },
         true,
         true,
         {{"KESTOVAN.CFG", "<fifo>"}}},
        {"link to /dev/zero",
         [] { fs::create_symlink("/dev/zero", "KESTOVAN.CFG"); },
         true,
         true,
         {{"KESTOVAN.CFG", "-> /dev/zero"}}},
        {"directory",
         [] { fs::create_directory("KESTOVAN.CFG"); },
         true,
         true,
         {{"KESTOVAN.CFG", "<dir>"}}},
        {"link to itself",
         [] { fs::create_symlink("KESTOVAN.CFG", "KESTOVAN.CFG"); },
         true,
         true,
         {{"KESTOVAN.CFG", "-> KESTOVAN.CFG"}}},
        {"link to a readable file",
         [] {
             // A save through a link writes into the link's target and leaves the link itself; -1
             // in the target's first value is rebuilt, so the target ends up holding the good
             // record.
             fs::create_directory("settings");
             write_text("settings/t417.cfg", good_record_with({{0, "-1"}}));
             fs::create_symlink("settings/t417.cfg", "KESTOVAN.CFG");
         },
         false,
         false,
         {{"KESTOVAN.CFG", "-> settings/t417.cfg"},
          {"settings", "<dir>"},
          {"settings/t417.cfg", good_record}}},
        {"link to a file out of range",
         [=] {
             // The backup goes beside the link under its own name, holding the target's content as
             // it was loaded.
             fs::create_directory("settings");
             write_text("settings/t417.cfg", gain_out_of_range);
             fs::create_symlink("settings/t417.cfg", "KESTOVAN.CFG");
         },
         true,
         false,
         {{"KESTOVAN.CFG", "-> settings/t417.cfg"},
          {"KESTOVAN.CFG.bak", gain_out_of_range},
          {"settings", "<dir>"},
          {"settings/t417.cfg", good_record_with({{12, "1"}, {0, "0"}})}}},
        {"link to a file not there yet",
         [] {
             // A dangling link: the save creates its target rather than replacing the link.
             fs::create_directory("settings");
             fs::create_symlink("settings/t417.cfg", "KESTOVAN.CFG");
         },
         true,
         false,
         {{"KESTOVAN.CFG", "-> settings/t417.cfg"},
          {"settings", "<dir>"},
          {"settings/t417.cfg", first_start_record}}},
    };
}

TEST(BrokenConfigurationFile, LoadsWhatCanBeUsedAndSavesWithoutLosingTheOldFile) {
    // The FIFO, the link to /dev/zero, the directory and the link to itself show both messages and
    // are left as they were.
    std::vector<BrokenFile> files = out_of_range_files();
    for (BrokenFile& special : special_files()) files.push_back(std::move(special));
    for (const BrokenFile& file : files) {
        SCOPED_TRACE(file.name);
        TestMachine m;
        file.make();
        m.terminal.press(" \x1bY Y");  // Space answers a message or redraws the menu
        ::alarm(10);                   // a read that blocks ends the tests here, not never
        // The status is that of a whole program run, from the load to the exit.
        int status = m.run();
        ::alarm(0);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(m.terminal.showed(read_message), file.read_message);
        EXPECT_EQ(m.terminal.showed(save_message), file.save_message);
        EXPECT_EQ(directory_snapshot("."), file.after);
    }
}

// Only the first save keeps the file as it was loaded: later ones keep that backup.
TEST(BrokenConfigurationFile, ALaterSaveLeavesTheBackupAlone) {
    // The buffer size 0 is out of range, so the first save writes a backup; the script leads to a
    // second save, which must not overwrite that backup with the first save's file.
    TestMachine m;
    const std::string file = good_record_with({{9, "0"}});
    write_text("KESTOVAN.CFG", file);
    m.terminal.press(" \x1bYN1\x1bYY");
    EXPECT_EQ(m.run(), 0);
    // The final file holds 512 for the buffer size and 0 at value 7, while the backup still holds
    // the file as loaded.
    EXPECT_EQ(directory_snapshot("."),
              (std::map<std::string, std::string>{
                  {"KESTOVAN.CFG", good_record_with({{7, "0"}, {9, "512"}})},
                  {"KESTOVAN.CFG.bak", file}}));
}

}  // namespace
}  // namespace kestovan
