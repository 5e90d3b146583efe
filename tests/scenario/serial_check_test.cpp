// Key 4 of the serial menu on the whole program: sign-on with the serial check, the master-reset
// byte after it, and the restart after a failed sign-on.

#include <gtest/gtest.h>

#include <algorithm>

#include "support/test_machine.h"

namespace kestovan::testing {
namespace {

// The last screen that showed the serial check.
std::string last_check_screen(const TestMachine& m) {
    const auto& screens = m.terminal.screens();
    auto it = std::find_if(screens.rbegin(), screens.rend(), [](const std::string& s) {
        return s.find("BYTES SENT") != std::string::npos;
    });
    return it == screens.rend() ? std::string() : *it;
}

std::string screen_row(const std::string& screen, int row) {
    return screen.substr(static_cast<size_t>(row - 1) * 81, 80);
}

TEST(SerialCheck, CountsEchoesUntilAKeyThenResetsTheModuleAndShowsTheMenu) {
    TestMachine m;
    m.load_first_start_settings();
    double t0 = m.clock.absolute();
    m.terminal.press("4");
    m.terminal.press_at(t0 + 2, "x");
    EXPECT_EQ(m.run(), -1);

    std::string check = last_check_screen(m);
    ASSERT_FALSE(check.empty());
    EXPECT_EQ(screen_row(check, 10),
              std::string(19, ' ') + "BYTES SENT              ERRORS" + std::string(31, ' '));
    EXPECT_EQ(screen_row(check, 25),
              std::string(19, ' ') + "Press any key to continue" + std::string(36, ' '));
    std::string counts = screen_row(check, 12);
    EXPECT_EQ(counts.substr(0, 19), std::string(19, ' '));
    int sent = std::stoi(counts.substr(19, 10));
    EXPECT_GT(sent, 100);  // about 480 echoes a second at 9600 baud
    EXPECT_EQ(counts.substr(29), std::string(16, ' ') + "0" + std::string(34, ' '));

    // Test bytes 1, 2, 3 ... then the 0 that ends the echo phase, the block, the DAC set-up,
    // and the menu's master-reset byte last.
    std::vector<int> host = m.port.host_bytes();
    EXPECT_EQ(std::vector<int>(host.begin() + 3, host.begin() + 8),
              (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(host.back(), 0);
    EXPECT_EQ(m.port.module_bytes().back(), 3);
    EXPECT_EQ(m.at(6, 22, 26), "SERIAL COMMUNICATION  MENU");
    EXPECT_EQ(m.program.serial_check_requested, FALSE);
}

TEST(SerialCheck, EveryWrongEchoBeepsAndIsCounted) {
    TestMachine m;
    m.load_first_start_settings();
    m.module.faults().wrong_echo = true;
    double t0 = m.clock.absolute();
    m.terminal.press("4");
    m.terminal.press_at(t0 + 1.5, "x");
    m.run();

    std::string counts = screen_row(last_check_screen(m), 12);
    int sent = std::stoi(counts.substr(19, 10));
    EXPECT_GT(sent, 50);
    EXPECT_EQ(counts.substr(29, 15), std::string(15, ' '));
    EXPECT_EQ(counts.substr(44, 1), " ");
    EXPECT_EQ(std::stoi(counts.substr(45)), sent);
    EXPECT_EQ(m.terminal.bells(), sent);
}

TEST(SerialCheck, TestBytesRunFrom1To254AndStartAgain) {
    TestMachine m;
    m.load_first_start_settings();
    double t0 = m.clock.absolute();
    m.terminal.press("4");
    m.terminal.press_at(t0 + 1.6, "x");
    m.run();
    std::vector<int> host = m.port.host_bytes();
    auto first = std::find(host.begin() + 3, host.end(), 254);
    ASSERT_NE(first, host.end());
    EXPECT_EQ(*(first + 1), 1);
    EXPECT_EQ(std::count(host.begin() + 3, host.end(), 255), 0);
}

TEST(SerialCheck, ADeviceThatVanishesIsReportedAsAPortFailureAtOnceNotAsATimeOut) {
    TestMachine m;
    m.load_first_start_settings();
    double t0 = m.clock.absolute();
    m.terminal.press("4");
    m.clock.schedule(t0 + 2, [&] { m.port.disconnect(); });  // t417sim killed, adapter pulled
    EXPECT_EQ(m.run(), -1);

    ASSERT_TRUE(m.terminal.showed("BYTES SENT"));
    EXPECT_FALSE(m.terminal.showed("chars received"));
    EXPECT_FALSE(m.terminal.showed("Serial port time-out"));
    // Nothing can arrive from a device that is gone: the report does not wait out the second.
    EXPECT_NEAR(m.clock.absolute(), t0 + 2, 1e-3);
    std::string screen = m.screen_text();
    size_t error = screen.find(" error    Serial port failure: COM1: (simulated): no such device");
    ASSERT_NE(error, std::string::npos) << screen;
    EXPECT_EQ(error % 81, 0u) << "the error line does not start at column 1";
    EXPECT_EQ(m.row(25), blanks(80));
}

TEST(Restart, QAfterAFailedSignOnStartsAfreshFromTheFile) {
    TestMachine m;
    m.module.faults().silent = true;
    double t0 = m.clock.absolute();
    m.terminal.press(" 14");  // 4800 in memory only, then the serial check
    m.terminal.press_at(t0 + 30, "x");
    m.terminal.press_at(t0 + 31, "q");
    m.terminal.press_at(t0 + 32, " ");
    EXPECT_EQ(m.run(), -1);

    const auto& screens = m.terminal.screens();
    int read_messages =
        static_cast<int>(std::count_if(screens.begin(), screens.end(), [](const std::string& s) {
            return s.rfind("Unable to read KESTOVAN.CFG file", 0) == 0;
        }));
    EXPECT_EQ(read_messages, 2);
    EXPECT_TRUE(m.terminal.showed(" error    can't sign on"));
    EXPECT_EQ(m.at(10, 46, 4), "9600");
    EXPECT_FALSE(m.port.is_open());
    EXPECT_EQ(m.program.dac_init_pending, TRUE);
}

}  // namespace
}  // namespace kestovan::testing
