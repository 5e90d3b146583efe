// The commands without a screen as their settings and values reach the module and the rows: what
// the configuration file gives, the gain in force, MAX-MIN over a run, and the bits of `dio`.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "headless/command_run.h"
#include "headless/dio_command.h"
#include "headless/port_check.h"
#include "headless/read_command.h"
#include "scenario/headless_scenario.h"

namespace kestovan::testing {
namespace {

// The lines of a record file: its `#` lines, its column names and its rows split at the commas.
struct RecordLines {
    std::vector<std::string> header;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
};

std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string field; std::getline(cells, field, ',');) fields.push_back(field);
    return fields;
}

RecordLines record_lines(const std::string& text) {
    RecordLines record;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("#"))
            record.header.push_back(line);
        else if (record.columns.empty())
            record.columns = fields_of(line);
        else
            record.rows.push_back(fields_of(line));
    }
    return record;
}

// The field of `column` in `row`.
std::string field(const RecordLines& record, size_t row, const std::string& column) {
    for (size_t i = 0; i < record.columns.size(); ++i)
        if (record.columns[i] == column) return record.rows.at(row).at(i);
    ADD_FAILURE() << "no column " << column;
    return "";
}

StopOptions count(int n) {
    StopOptions stop;
    stop.count = n;
    return stop;
}

// A record as the program saves it, with channel 2 and the gain given.
std::string file_with_gain(int gain) {
    return "0,135,161,2,0,0\r\n0,0,\"COM1:\",512,1,0," + std::to_string(gain) +
           ",10.00064,128\r\n0,0,0,0,0,0\r\n0\r\n0,0,0,1,0,0\r\n";
}

// A gain of 3 in the file is sent as the code of gain 4, as the register encoding rounds it; the
// header and the gain column say 4, the gain the readings were taken at.
TEST(HeadlessSettings, AGainBetweenThePowersOfTwoIsShownAsTheGainInForce) {
    struct Case {
        int in_file;
        int in_force;
    } cases[] = {{3, 4}, {6, 8}, {96, 128}, {8, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in_file);
        HeadlessMachine h;
        h.m.write_file("KESTOVAN.CFG", file_with_gain(c.in_file));
        Notes notes;
        load_command_settings(h.m.program, "KESTOVAN.CFG", notes);
        int sent_high = -1;
        h.m.when([&] { return h.m.module.conversions_started() >= 1; },
                 [&] { sent_high = h.m.module.state().control_high; });
        ASSERT_EQ(read_command(h.m.program, count(2), h.stream_output(), h.messages), status_done);

        int code = 0;
        while ((1 << code) < c.in_force) ++code;
        EXPECT_EQ(sent_high, code * 4) << "the control register's gain code";
        RecordLines record = record_lines(h.rows());
        EXPECT_NE(std::find(record.header.begin(), record.header.end(),
                            "# gain: " + std::to_string(c.in_force)),
                  record.header.end());
        ASSERT_EQ(record.rows.size(), 2u);
        for (size_t row = 0; row < record.rows.size(); ++row)
            EXPECT_EQ(field(record, row, "gain"), std::to_string(c.in_force));
        EXPECT_EQ(notes.size(), c.in_file == c.in_force ? 0u : 1u);
    }
}

// In a run's rows max_min_volts spans the run's readings from its first: there is no Space to
// press, and the screen's range from 0 V would hold 0 V in every row. The header says so.
TEST(HeadlessSettings, MaxMinSpansTheReadingsOfTheRunFromItsFirst) {
    HeadlessMachine h;
    h.m.write_file("KESTOVAN.CFG", file_with_gain(1));  // channel 2, far from 0 V
    Notes notes;
    load_command_settings(h.m.program, "KESTOVAN.CFG", notes);
    ASSERT_EQ(read_command(h.m.program, count(25), h.stream_output(), h.messages), status_done);
    RecordLines record = record_lines(h.rows());
    EXPECT_NE(std::find(record.header.begin(), record.header.end(),
                        "# units: volts and max_min_volts in V (max_min_volts: the range of the "
                        "run's readings from its first), sample_rate_hz in Hz, resolution_bits and "
                        "word_bits in bits"),
              record.header.end());
    ASSERT_EQ(record.rows.size(), 25u);
    float highest = -5, lowest = 5;
    bool spread = false;
    for (size_t row = 0; row < record.rows.size(); ++row) {
        float volts = std::stof(field(record, row, "volts"));
        ASSERT_GT(std::abs(volts), 0.1f) << "a reading far from 0 V";
        highest = std::max(highest, volts);
        lowest = std::min(lowest, volts);
        EXPECT_EQ(std::stof(field(record, row, "max_min_volts")), highest - lowest) << row;
        spread = spread || highest > lowest;
    }
    EXPECT_EQ(field(record, 0, "max_min_volts"), "0");
    EXPECT_TRUE(spread) << "the readings of channel 2 vary";
}

}  // namespace
}  // namespace kestovan::testing

namespace kestovan::testing {
namespace {

// The port tried before the sign-on: a failure no wait mends ends the command at once, with the
// device, the cause and what to do; a port another program holds is left to the sign-on's
// retries, as is one that opens. Nothing reaches the module either way.
TEST(HeadlessPortCheck, OnlyAFailureNoWaitMendsEndsTheCommandAtOnce) {
    HeadlessMachine h;
    double start = h.m.clock.absolute();
    h.m.port.refuse_opening(PortError("COM1: (/dev/ttyUSB0): Permission denied", true,
                                      "/dev/ttyUSB0 belongs to the group dialout; to join it: "
                                      "sudo usermod -a -G dialout lab (then log in again)"));
    EXPECT_EQ(lasting_port_failure(h.m.port, "COM1:", 512),
              (std::vector<std::string>{
                  "kestovan: COM1: (/dev/ttyUSB0): Permission denied",
                  "kestovan: /dev/ttyUSB0 belongs to the group dialout; to join it: sudo usermod "
                  "-a -G dialout lab (then log in again)"}));
    h.m.port.refuse_opening(PortError("COM1: (/dev/ttyUSB0): no such device", true));
    EXPECT_EQ(lasting_port_failure(h.m.port, "COM1:", 512),
              (std::vector<std::string>{"kestovan: COM1: (/dev/ttyUSB0): no such device"}));
    EXPECT_EQ(h.m.clock.absolute(), start) << "no wait";

    // A port another program holds: the sign-on retries it as ever, and its report names it.
    PortError busy("COM1: (/dev/ttyUSB0): in use by another program", false);
    h.m.port.refuse_opening(busy);
    EXPECT_EQ(lasting_port_failure(h.m.port, "COM1:", 512), std::nullopt);
    EXPECT_EQ(read_command(h.m.program, count(1), h.stream_output(), h.messages), status_failure);
    ASSERT_FALSE(h.messages.errors.empty());
    EXPECT_EQ(h.messages.errors[0],
              std::string("kestovan: error    Serial port failure: ") + busy.what());
    EXPECT_GT(h.m.clock.absolute() - start, 19.0) << "the sign-on's retries";
    EXPECT_TRUE(h.m.port.wire().empty());

    // A port that opens is closed again for the sign-on.
    h.m.port.refuse_opening(std::nullopt);
    EXPECT_EQ(lasting_port_failure(h.m.port, "COM1:", 512), std::nullopt);
    EXPECT_FALSE(h.m.port.is_open());
    EXPECT_EQ(h.m.port.opens(), (std::vector<std::string>{"COM1: 300"}));
    EXPECT_TRUE(h.m.port.wire().empty());
}

}  // namespace
}  // namespace kestovan::testing
