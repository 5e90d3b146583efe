// The command menu opened with M from the live readout: its screen, what it shows after D, K and
// U, the settings each key changes and the warm starts they send.

#include "menu/command_menu.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "console/number_format.h"
#include "support/readout_run.h"

namespace kestovan::testing {
namespace {

// A row built from texts placed at their columns.
std::string row_of(std::initializer_list<std::pair<int, std::string>> items) {
    // Columns count from 1, so column 45 writes from index 44; each text overwrites as many spaces
    // as it has characters, which keeps the row at 80 as long as the text fits.
    std::string row(80, ' ');
    for (const auto& [column, text] : items) row.replace(column - 1, text.size(), text);
    return row;
}

// Opens the menu during the second reading and types `keys` in it; the run ends when the menu
// waits for the next key.
struct MenuRun : Readout {
    TestMachine::Ended open_and_type(const std::string& keys) {
        // The "m" opens the command menu during the second conversion, and the test's keys follow
        // it in the same typed string.
        type_at_conversion(2, "m" + keys);
        return run();
    }
};

TEST(CommandMenu, ScreenStandsToTheColumn) {
    MenuRun r;
    // With no keys after M, the run stops on the freshly drawn menu.
    ASSERT_EQ(r.open_and_type(""), TestMachine::Ended::waiting_for_keys);
    const std::string blank(80, ' ');
    std::vector<std::string> expected = {
        blank, row_of({{30, "COMMAND  MENU" + std::string(20, ' ') + "version= 23 "}}),
        blank, row_of({{5, "C) A/D input Channel      2 "}, {45, "Z) DAC settings "}}),
        blank, row_of({{5, "E) DAC                   disablEd"}, {45, "D) Digital inputs   "}}),
        blank, row_of({{5, "G) Gain setting           1 "}, {45, "U) digital oUtput   "}}),
        blank, row_of({{5, "W) Word length            24  bits"}, {45, "K) checKsum         "}}),
        blank, row_of({{5, "R) sample Rate          10.0  Hz"}, {45, "B) out of standBy mode"}}),
        blank, row_of({{5, "P) biPolar mode"}, {45, "O) Offset calibration "}}),
        blank, row_of({{5, "A) Averaging factor        1"}, {45, "F) Full scale calibration "}}),
        blank, row_of({{45, "S) System calibration"}}),
        blank, row_of({{1, "Enter) Start"}, {43, "Esc) To exit"}}),
        blank, blank,
        blank, blank,
        blank,
    };
    // The 25 screen rows are compared against expected[0] through expected[24], so the vector must
    // hold exactly 25 rows.
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(r.m.row(row), expected[row - 1]) << "row " << row;
}

TEST(CommandMenu, EachSettingKeyShowsItsNewValue) {
    struct Case {
        std::string keys;
        int row, column;
        std::string shown;
    } cases[] = {
        {"c3\r", 4, 5, "C) A/D input Channel      3 "},
        {"e", 6, 5, "E) DAC                   enablEd "},
        {"g", 8, 5, "G) Gain setting           2 "},
        {"w", 10, 5, "W) Word length            16  bits"},
        {"r100\r", 12, 5, "R) sample Rate         100.2  Hz"},
        {"p", 14, 5, "P) uniPolar mode"},
        {"a++\r", 16, 5, "A) Averaging factor        4"},
        {"b", 12, 45, "B) in standBy mode   "},
        {"u17\r", 8, 45, "U) digital oUtput    17 "},
        {"x", 8, 5, "G) Gain setting           1 "},
    };
    // Each case gets a fresh run, so a setting changed by one case never shows in the next; the
    // "x" case checks that an unlisted key leaves gain at 1.
    for (const auto& c : cases) {
        MenuRun r;
        ASSERT_EQ(r.open_and_type(c.keys), TestMachine::Ended::waiting_for_keys) << c.keys;
        // The text is compared over the shown text's own width, starting at that row and column.
        EXPECT_EQ(r.m.at(c.row, c.column, static_cast<int>(c.shown.size())), c.shown) << c.keys;
        // Row 20 is checked in each case to confirm that the full menu is still on screen after
        // the key.
        EXPECT_EQ(r.m.at(20, 1, 12), "Enter) Start") << c.keys;
    }
}

TEST(CommandMenu, DigitalInputsShowAfterDAsValueAndBitsAndGoWithTheNextKey) {
    for (std::string keys : {"d", "dx"}) {
        MenuRun r;
        // Inputs set to 5 should show as decimal 5 and as bits 00000101 under the 76543210 header.
        r.m.module.set_digital_inputs(5);
        ASSERT_EQ(r.open_and_type(keys), TestMachine::Ended::waiting_for_keys);
        EXPECT_EQ(r.p.digital_input_value, 5);
        if (keys == "d") {
            EXPECT_EQ(r.m.at(5, 45, 36), std::string(19, ' ') + "Decimal  76543210");
            EXPECT_EQ(r.m.at(6, 45, 36),
                      "D) Digital inputs    5 " + std::string(5, ' ') + "00000101");
        } else {
            // After the next key both rows are blanked again, while the program keeps the value 5
            // it read.
            EXPECT_EQ(r.m.at(5, 45, 36), std::string(36, ' '));
            EXPECT_EQ(r.m.at(6, 45, 36), "D) Digital inputs   " + std::string(16, ' '));
        }
    }
}

TEST(CommandMenu, ChecksumShowsAfterKAndGoesWithTheNextKey) {
    for (std::string keys : {"k", "kx"}) {
        MenuRun r;
        ASSERT_EQ(r.open_and_type(keys), TestMachine::Ended::waiting_for_keys);
        std::vector<int> module = r.m.port.module_bytes();
        ASSERT_GE(module.size(), 2u);
        // The second-to-last byte from the module is expected to be 135, and the last byte is the
        // one shown after K.
        ASSERT_EQ(module[module.size() - 2], 135);
        // The sums agreed, so the value compared is the module's own byte.
        std::string value = keys == "k" ? plain_number(int32_t{module.back()}) : "";
        EXPECT_EQ(r.m.at(10, 45, 36),
                  "K) checKsum         " + value + std::string(16 - value.size(), ' '))
            << keys;
        // The program's received checksum is expected to be zero after K, whether or not another
        // key follows.
        EXPECT_EQ(r.p.rx_checksum, 0);
    }
}

TEST(CommandMenu, GainEightTimesGivesEightWarmStartsAndTheSameGain) {
    MenuRun r;
    ASSERT_EQ(r.open_and_type("gggggggg"), TestMachine::Ended::waiting_for_keys);
    std::vector<int> host = r.m.port.host_bytes();
    // Only the bytes after the last 133 the host sent are compared, so cancel holds that index.
    size_t cancel = 0;
    for (size_t i = 0; i < host.size(); ++i)
        if (host[i] == 133) cancel = i;
    ASSERT_GT(cancel, 0u);
    std::vector<int> expected;
    int previous_data = 0;  // the conversion request's data byte, then the register frame's
    // Each g adds 4 to the high value, so eight presses run 4, 8 … 28 and then wrap to 0, which
    // leaves gain at 1.
    for (int high : {4, 8, 12, 16, 20, 24, 28, 0}) {
        // Each frame ends in the mod-256 sum of its two bytes: the first frame is 132, 0, 132;
        // then 4, 135, 139; then 161, 135, 40, since 296 − 256 = 40.
        std::vector<int> warm_start = {132,  previous_data, (132 + previous_data) % 256,
                                       high, 135,           (high + 135) % 256,
                                       161,  135,           40};
        expected.insert(expected.end(), warm_start.begin(), warm_start.end());
        // From the second warm start on, the first frame's data byte repeats the 135 of the
        // previous register frame.
        previous_data = 135;
    }
    EXPECT_EQ(r.host_bytes_from(cancel + 1), expected);
    EXPECT_EQ(r.p.gain, 1);
    EXPECT_EQ(r.m.at(8, 5, 28), "G) Gain setting           1 ");
}

TEST(CommandMenu, EnterReturnsToTheReadoutAndEscLeavesIt) {
    MenuRun back;
    back.type_at_conversion(2, "m\r");
    // Enter closes the menu, and the readout carries on to the third conversion, where its footer
    // shows again.
    ASSERT_EQ(back.run_until_conversion(3), TestMachine::Ended::waiting_for_keys);
    EXPECT_EQ(back.m.at(25, 1, 13), "SPACE=MAX-MIN");

    MenuRun out;
    // Esc leaves the program, which ends with a final 0 byte to the module and the port reopened
    // at COM1: 300.
    ASSERT_EQ(out.open_and_type("\x1b"), TestMachine::Ended::returned);
    EXPECT_EQ(out.m.port.host_bytes().back(), 0);
    EXPECT_EQ(out.m.port.opens().back(), "COM1: 300");
    EXPECT_EQ(out.p.key, "\x1b");
}

}  // namespace
}  // namespace kestovan::testing
