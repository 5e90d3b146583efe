// The link primitives, the time-out screen and the error report on the test machine.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "link/cancel.h"
#include "link/link.h"
#include "program/error_report.h"
#include "record/recorder.h"
#include "support/memory_store.h"
#include "support/test_machine.h"
#include "support/wall_clock_changes.h"

namespace kestovan::testing {
namespace {

class Link : public ::testing::Test {
  protected:
    void SetUp() override {
        m.load_first_start_settings();
        open_port_at_300(m.program);
    }
    TestMachine m;
    Program& p = m.program;
};

TEST_F(Link, FrameIsCodeDataAndTheirSumModulo256) {
    p.cmd_code = 200;
    p.cmd_data = 100;
    send_command(p);
    EXPECT_EQ(m.port.host_bytes(), (std::vector<int>{200, 100, 44}));
    EXPECT_EQ(p.tx_checksum, 44);
}

TEST_F(Link, ReadReplyByteAddsZeroForAMissingByteAndDrainLeavesRxByteAlone) {
    p.rx_byte = 3;
    p.rx_checksum = 10;
    drain_input(p);  // nothing waits
    EXPECT_EQ(p.rx_byte, 3);
    EXPECT_EQ(p.rx_checksum, 10);
    read_reply_byte(p);
    EXPECT_EQ(p.rx_byte, 0);
    EXPECT_EQ(p.rx_checksum, 10);
    m.port.arrive({250, 9});
    drain_input(p);
    EXPECT_EQ(p.rx_byte, 9);
    EXPECT_EQ(p.rx_checksum, (10 + 250 + 9) % 256);
    EXPECT_EQ(waiting_count(p), 0);
}

// A pause, a reply and a time-out each take their own length on the steady clock, while the wall
// clock is stepped back or forward, changes to or from summer time, or passes midnight.
TEST(LinkClock, WaitsKeepTheirLengthsWhateverTheWallClockDoes) {
    for (const WallClockChange& change : wall_clock_changes()) {
        SCOPED_TRACE(change.name);
        TestMachine m;
        Program& p = m.program;
        m.load_first_start_settings();
        open_port_at_300(p);

        double start = m.clock.absolute();
        arrange_wall_clock_change(m.clock, change, 0.1);
        pause_for(p, 0.2f);
        EXPECT_NEAR(m.clock.absolute() - start, 0.2, 1e-6) << "pause";

        // A reply that comes 0.9 s into a wait of 1 s is taken, the change half way.
        p.expected_bytes = 1;
        p.reply_timeout = 1;
        start = m.clock.absolute();
        arrange_wall_clock_change(m.clock, change, 0.5);
        m.clock.schedule(start + 0.9, [&] { m.port.arrive({5}); });
        ASSERT_EQ(m.perform([](Program& p) { await_reply(p, false); }),
                  TestMachine::Ended::returned);
        EXPECT_NEAR(m.clock.absolute() - start, 0.9, 1e-9) << "reply";
        drain_input(p);

        // With no reply the time-out report comes after the whole second, and waits for Q there.
        start = m.clock.absolute();
        arrange_wall_clock_change(m.clock, change, 0.5);
        EXPECT_EQ(m.perform([](Program& p) { await_reply(p, false); }),
                  TestMachine::Ended::waiting_for_keys);
        EXPECT_EQ(m.row(1).substr(0, 34), "only  0  out of  1  chars received");
        EXPECT_NEAR(m.clock.absolute() - start, 1.0, 1e-9) << "time-out";
    }
}

TEST_F(Link, AwaitReplyReturnsWhenTheBytesAreThere) {
    p.expected_bytes = 2;
    p.reply_timeout = 1;
    double start = m.clock.absolute();
    m.clock.schedule(start + 0.3, [&] { m.port.arrive({1}); });
    m.clock.schedule(start + 0.6, [&] { m.port.arrive({2}); });
    await_reply(p, false);
    EXPECT_NEAR(m.clock.absolute() - start, 0.6, 1e-9);
    EXPECT_EQ(p.wait_aborted, FALSE);
    EXPECT_EQ(waiting_count(p), 2);
}

TEST_F(Link, NonCancellableWaitIgnoresKeys) {
    m.terminal.press("x");
    p.expected_bytes = 1;
    p.reply_timeout = 1;
    m.clock.schedule(m.clock.absolute() + 0.5, [&] { m.port.arrive({5}); });
    await_reply(p, false);
    EXPECT_EQ(p.wait_aborted, FALSE);
    EXPECT_EQ(m.port.host_bytes(), std::vector<int>{});
    EXPECT_EQ(p.console.take_key(true), "x");
}

const char* const report_tail = " Last received byte may have been an error code.\n";

TEST_F(Link, TimeOutScreenAndReportListTheBytesThatCame) {
    m.port.arrive({7});
    p.expected_bytes = 3;
    p.reply_timeout = 1;
    m.terminal.press_at(m.clock.absolute() + 5, "x");
    EXPECT_EQ(m.perform([](Program& p) { await_reply(p, false); }),
              TestMachine::Ended::waiting_for_keys);
    EXPECT_EQ(
        m.rows(1, 13),
        "only  1  out of  3  chars received\n"
        "\n"
        " error    Serial port time-out\n"
        " at 12:00:01 on 12-12-2026\n"
        " 1  byte(s) in input buffer\n"
        " byte  1 = 7 ( or, in hex) 7\n"
        "\n" +
            std::string(report_tail) +
            " The last byte was  7\n"
            " Press Q to restart.  (Your last-saved .CFG file will be read from the disk.)\n"
            "\n"
            " Press Q to restart.  (Your last-saved .CFG file will be read from the disk.)\n");
    EXPECT_EQ(m.row(9), " The last byte was  7    " + std::string(55, ' '));
    EXPECT_EQ(m.terminal.bells(), 1);
}

TEST_F(Link, ReportOfAnEmptyBufferGoesStraightToTheLastByte) {
    p.rx_byte = 3;
    p.error_text = " T417 did not respond correctly to Master Reset";
    EXPECT_EQ(m.perform([](Program& p) { report_error(p); }), TestMachine::Ended::waiting_for_keys);
    EXPECT_EQ(m.rows(1, 8),
              "\n"
              " error    T417 did not respond correctly to Master Reset\n"
              " at 12:00:00 on 12-12-2026\n"
              " 0  byte(s) in input buffer\n" +
                  std::string(report_tail) +
                  " The last byte was  3   Master reset code\n"
                  "\n"
                  " Press Q to restart.  (Your last-saved .CFG file will be read from the disk.)");
}

TEST_F(Link, ReportNamesTheModuleErrorCodesAndListsBytesInHex) {
    struct Case {
        int last;
        std::string line;
    } cases[] = {
        {0, " The last byte was  0   Communication check error"},
        {1, " The last byte was  1   ChkSum error"},
        {11, " The last byte was  11   A/D power up error"},
        {7, " The last byte was  7"},
        {200, " The last byte was  200"},
    };
    for (const auto& c : cases) {
        TestMachine t;
        t.load_first_start_settings();
        open_port_at_300(t.program);
        t.port.arrive({255, c.last});
        t.program.error_text = "version command failure";
        t.perform([](Program& p) { report_error(p); });
        EXPECT_EQ(t.rows(2, 2), " error   version command failure");
        EXPECT_EQ(t.rows(5, 6), " byte  1 = 255 ( or, in hex) FF\n byte  2 = " +
                                    std::to_string(c.last) + " ( or, in hex) " +
                                    (c.last == 200  ? "C8"
                                     : c.last == 11 ? "B"
                                                    : std::to_string(c.last)));
        EXPECT_EQ(t.rows(9, 9), c.line);
    }
}

// A page footer, for one, leaves the cursor on the status line. The report keeps to the
// scrolling rows: the footer moves up into them, the report follows below it, and the status
// line holds no stale prompt.
TEST_F(Link, AReportBegunOnTheStatusLineMovesItsTextUpAndRunsBelowIt) {
    const std::string footer = "SCAN      2  of 3   Press any key to continue, ESC to quit";
    p.console.print_at(24, 1, "last grid row", Ending::stay);
    p.console.print_at(25, 1, footer, Ending::stay);
    p.error_text = "Scan framing failure";
    EXPECT_EQ(m.perform([](Program& p) { report_error(p); }), TestMachine::Ended::waiting_for_keys);
    EXPECT_NE(m.rows(1, 24).find("last grid row\n" + footer +
                                 "\n error   Scan framing failure\n at 12:00:00 on 12-12-2026\n"),
              std::string::npos)
        << m.screen_text();
    EXPECT_NE(m.rows(1, 24).find(" Press Q to restart. "), std::string::npos);
    EXPECT_EQ(m.row(25), std::string(80, ' '));

    // Begun above it, the report blanks the status line: its prompt offers keys the report
    // ignores.
    TestMachine t;
    t.load_first_start_settings();
    t.program.console.print_at(25, 10, "Press any key to end scan or Esc to quit immediately.",
                               Ending::stay);
    t.program.console.move_cursor(10, 1);
    t.program.error_text = " Serial port time-out";
    EXPECT_EQ(t.perform([](Program& p) { report_error(p); }), TestMachine::Ended::waiting_for_keys);
    EXPECT_EQ(t.row(11), std::string(" error    Serial port time-out") + std::string(50, ' '));
    EXPECT_EQ(t.row(25), std::string(80, ' '));
}

// A receive buffer of one byte takes the first byte of a three-byte reply and drops the rest:
// the report says so right below the time-out it caused.
TEST(LinkBufferTooSmall, TheReportCountsTheBytesTheFullBufferLost) {
    TestMachine m;
    m.terminal.press(" 31\r\r");  // past the missing-file message, buffer size 1, readout
    EXPECT_EQ(m.run(), -1);
    std::string screen = m.rows(1, 24);
    EXPECT_NE(screen.find(" error    Serial port time-out\n"
                          " receive buffer full: 2 bytes lost\n"
                          " at "),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find(" 1  byte(s) in input buffer\n"), std::string::npos);
    EXPECT_EQ(m.port.lost_count(), 2);
}

// Bytes 1, 2, 3 ... (modulo 256), `count` of them, the last one `last`.
std::vector<int> waiting_bytes(int count, int last) {
    std::vector<int> bytes;
    for (int i = 1; i < count; ++i) bytes.push_back(i % 256);
    bytes.push_back(last);
    return bytes;
}

std::string byte_line(int index, int value) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", value);
    return " byte  " + std::to_string(index) + " = " + std::to_string(value) + " ( or, in hex) " +
           hex;
}

// As many bytes as leave the message and its time in view when the report waits for Q are
// listed whole; one more, and the list keeps its first and last bytes with a line for the rest.
// A named last byte takes one row more, and so does the count of lost bytes.
TEST(LinkLongReport, TheMessageAndItsTimeStayInViewWhenTheReportWaitsForQ) {
    struct Case {
        int count, last;
        bool bytes_lost;
        int first_shown, last_shown;  // both 0: every byte listed
    } cases[] = {
        {16, 7, false, 0, 0}, {17, 7, false, 7, 8}, {15, 3, false, 0, 0},     {16, 3, false, 7, 7},
        {15, 7, true, 0, 0},  {16, 7, true, 7, 7},  {4000, 200, false, 7, 8}, {4000, 1, true, 6, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.count << " bytes, the last " << c.last
                                          << (c.bytes_lost ? ", bytes lost" : ""));
        TestMachine m;
        m.load_first_start_settings();
        Program& p = m.program;
        p.input_buffer_size = static_cast<int16_t>(c.bytes_lost ? c.count : 32767);
        open_port_at_300(p);
        std::vector<int> bytes = waiting_bytes(c.count, c.last);
        if (c.bytes_lost) bytes.push_back(99);  // one too many for the buffer
        m.port.arrive(bytes);
        p.error_text = " Serial port time-out";
        EXPECT_EQ(m.perform([](Program& p) { report_error(p); }),
                  TestMachine::Ended::waiting_for_keys);

        std::string screen = m.rows(1, 24);
        size_t message = screen.find(" error    Serial port time-out\n");
        ASSERT_NE(message, std::string::npos) << m.screen_text();
        EXPECT_NE(screen.find(" at 12:00:00 on 12-12-2026\n", message), std::string::npos);
        EXPECT_EQ(screen.find(" Press Q to restart. "), screen.rfind(" Press Q to restart. "));
        EXPECT_EQ(m.port.waiting_count(), 0);
        EXPECT_EQ(p.rx_byte, c.last);
        EXPECT_NE(screen.find(byte_line(c.count, c.last) + "\n"), std::string::npos);
        if (c.first_shown == 0) {
            for (int i = 1; i <= c.count; ++i)
                EXPECT_NE(screen.find(byte_line(i, bytes[i - 1]) + "\n"), std::string::npos) << i;
            EXPECT_EQ(screen.find("more bytes"), std::string::npos);
            continue;
        }
        int between = c.count - c.first_shown - c.last_shown;
        std::string list;
        for (int i = 1; i <= c.first_shown; ++i) list += byte_line(i, bytes[i - 1]) + "\n";
        list += " ... " + std::to_string(between) + " more bytes ...\n";
        for (int i = c.count - c.last_shown + 1; i <= c.count; ++i)
            list += byte_line(i, bytes[i - 1]) + "\n";
        EXPECT_NE(screen.find(" byte(s) in input buffer\n" + list + "\n"), std::string::npos)
            << m.screen_text();
    }
}

// While recording, the whole list of a report too long for the screen is kept beside the
// records, and the report names the file.
TEST(LinkLongReport, WhileRecordingEveryByteGoesToAFileNamedOnTheReport) {
    TestMachine m;
    m.load_first_start_settings();
    MemoryStore store;
    Recorder recorder(store);
    Program& p = m.program;
    attach_recorder(p, recorder);
    p.input_buffer_size = 32767;
    open_port_at_300(p);
    std::vector<int> bytes = waiting_bytes(4000, 138);
    m.port.arrive(bytes);
    p.error_text = "Scan framing failure";
    EXPECT_EQ(m.perform([](Program& p) { report_error(p); }), TestMachine::Ended::waiting_for_keys);

    const std::string name = "error-report-20261212-120000.txt";
    EXPECT_NE(m.rows(1, 24).find(" ... 3985 more bytes (every byte in " + name + ") ...\n"),
              std::string::npos)
        << m.screen_text();
    ASSERT_EQ(store.files().count(name), 1u);
    std::string expected =
        " error   Scan framing failure\n at 12:00:00 on 12-12-2026\n 4000  byte(s) in input "
        "buffer\n";
    for (int i = 1; i <= 4000; ++i) expected += byte_line(i, bytes[i - 1]) + "\n";
    EXPECT_EQ(store.files().at(name).content, expected);
    EXPECT_TRUE(store.files().at(name).closed);
}

TEST_F(Link, QRestartsAndOtherKeysRepeatThePrompt) {
    p.error_text = " Checksum error";
    m.terminal.press("xq");
    EXPECT_EQ(m.perform([](Program& p) { report_error(p); }), TestMachine::Ended::restarted);
    EXPECT_EQ(m.rows(7, 10),
              "\n"
              " Press Q to restart.  (Your last-saved .CFG file will be read from the disk.)\n"
              "\n"
              " Press Q to restart.  (Your last-saved .CFG file will be read from the disk.)");
}

// A byte outside 0 to 255 is the program's own fault: it is named as such in the report, and
// no byte of its frame reaches the wire, however the value would wrap in 16 bits.
TEST_F(Link, AByteOutsideTheByteRangeIsAProgramFaultAndNothingIsSent) {
    struct Case {
        std::function<void(Program&)> send;
        std::string value;
    } cases[] = {
        {[](Program& p) { send_frame(p, 4, 300); }, "300"},
        {[](Program& p) { send_frame(p, 4, 65536 + 5); }, "65541"},
        {[](Program& p) { send_frame(p, -1, 0); }, "-1"},
        {[](Program& p) { send_byte(p, 256); }, "256"},
        {[](Program& p) {
             p.cmd_code = 1;
             p.cmd_data = -16;
             send_command(p);
         },
         "-16"},
    };
    for (const auto& c : cases) {
        TestMachine t;
        t.load_first_start_settings();
        open_port_at_300(t.program);
        EXPECT_EQ(t.perform(c.send), TestMachine::Ended::waiting_for_keys) << c.value;
        EXPECT_EQ(t.rows(1, 2),
                  "\n error    Program fault: byte value " + c.value + " outside 0 to 255");
        EXPECT_EQ(t.port.host_bytes(), std::vector<int>{}) << c.value;
    }
}

TEST_F(Link, APortThatFailsOutsideTheSignOnEndsInTheReport) {
    m.port.disconnect();
    p.cmd_code = 1;
    p.cmd_data = 112;
    EXPECT_EQ(m.perform([](Program& p) { send_command(p); }), TestMachine::Ended::waiting_for_keys);
    EXPECT_EQ(m.rows(2, 2), " error    Serial port failure: COM1: (simulated): the device hung up");
}

}  // namespace
}  // namespace kestovan::testing
