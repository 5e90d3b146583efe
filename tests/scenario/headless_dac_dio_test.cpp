// `kestovan dac` and `kestovan dio` on the test machine: the frames they send and what they print.

#include <gtest/gtest.h>

#include <algorithm>

#include "headless/command_run.h"
#include "headless/dac_command.h"
#include "headless/dio_command.h"
#include "headless/read_command.h"
#include "scenario/headless_scenario.h"

namespace kestovan::testing {
namespace {

// The program's bytes after the channel select that ends the way into live operation.
std::vector<int> after_live_start(const TestMachine& m, int channel_byte = 7 * 16) {
    std::vector<int> host = m.port.host_bytes();
    std::vector<int> select{1, channel_byte, (channel_byte + 1) % 256};
    auto at = std::search(host.begin(), host.end(), select.begin(), select.end());
    return at == host.end() ? std::vector<int>{} : std::vector<int>(at + 3, host.end());
}

// The frames of a run from its first sign-on's mode-register read-back to its end: code-7 frames
// and timer selects (command 1 with bits 7 and 2 set) are what loads the DAC counters.
struct DacFrames {
    int timer_selects = 0;
    int timer_bytes = 0;
    std::vector<int> channel_bytes;  // plain channel selects
};
DacFrames dac_frames(const std::vector<int>& host) {
    DacFrames f;
    for (size_t i = 0; i + 2 < host.size(); ++i) {
        int code = host[i], data = host[i + 1];
        if ((code + data) % 256 != host[i + 2]) continue;
        if (code == 7) {
            ++f.timer_bytes;
        } else if (code == 1 && (data & 0x84) == 0x84) {
            ++f.timer_selects;
        } else if (code == 1) {
            f.channel_bytes.push_back(data);
        } else {
            continue;
        }
        i += 2;
    }
    return f;
}

// The DAC screen's rule for the count: DAC A runs inverted (5 V is count 0, kept at 1), 2.5 V is
// 5000 (low 136, high 19). The command turns the DAC bit on (channel byte 7 * 16 + 8), programs
// the period counter (control word 52, 10000 = low 16, high 39) and each output it is given whole:
// its control word (114 for A, 178 for B) and its count, low byte then high byte.
TEST(HeadlessDac, ProgramsThePeriodAndTheOutputsItIsGivenWithTheDacBitOn) {
    HeadlessMachine h;
    DacOptions both;
    both.a_volts = 5;
    both.b_volts = 2.5;
    EXPECT_EQ(dac_command(h.m.program, both, h.stream_output(true), h.messages), status_done);
    EXPECT_EQ(h.rows(), "output,volts,count\nA,4.9995,1\nB,2.5,5000\n");
    constexpr int select = 7 * 16 + 8 + 128 + 4;  // the timer, with channel 7 and the DAC bit
    EXPECT_EQ(after_live_start(h.m, 7 * 16 + 8),
              (std::vector<int>{1, select + 3, (select + 4) % 256, 7, 52,  59,  // period
                                1, select,     (select + 1) % 256, 7, 16,  23,  7, 39, 46,  //
                                1, select + 3, (select + 4) % 256, 7, 114, 121,             // A
                                1, select + 1, (select + 2) % 256, 7, 1,   8,   7, 0,  7,   //
                                1, select + 3, (select + 4) % 256, 7, 178, 185,             // B
                                1, select + 2, (select + 3) % 256, 7, 136, 143, 7, 19, 26,  //
                                0}));
    EXPECT_DOUBLE_EQ(h.m.module.state().timer.dac_b_volts(), 2.5);
}

// A row gives the volts of the whole count loaded, not the number typed: 1.23456 V on A is the
// count 10000 - 2469.12, loaded as 7530, which is 1.235 V.
TEST(HeadlessDac, ARowShowsTheVoltsOfTheCountLoaded) {
    HeadlessMachine h;
    DacOptions a;
    a.a_volts = 1.23456;
    EXPECT_EQ(dac_command(h.m.program, a, h.stream_output(true), h.messages), status_done);
    EXPECT_EQ(h.rows(), "output,volts,count\nA,1.235,7530\n");
}

// The sweep a script writes: `kestovan dac --a 2.5; kestovan dac --b 1; kestovan read --dac on`
// on one module. Neither the second dac nor read loads the other output afresh: read's bytes hold
// no DAC frame at all, its channel byte carries the DAC bit, and the module still holds 2.5 V on A
// and 1 V on B when the readings are taken.
TEST(HeadlessDac, OutputsSetByOneCommandAreThereForTheNext) {
    HeadlessMachine h;
    auto fresh_settings = [&] {
        h.m.program.state() = ProgramState{};
        Notes ignored;
        load_command_settings(h.m.program, "KESTOVAN.CFG", ignored);
    };
    DacOptions a, b;
    a.a_volts = 2.5;
    b.b_volts = 1;
    ASSERT_EQ(dac_command(h.m.program, a, h.stream_output(true), h.messages), status_done);
    fresh_settings();
    size_t second = h.m.port.host_bytes().size();
    ASSERT_EQ(dac_command(h.m.program, b, h.stream_output(true, "b.csv"), h.messages), status_done);
    std::vector<int> host = h.m.port.host_bytes();
    DacFrames second_dac = dac_frames(std::vector<int>(host.begin() + second, host.end()));
    EXPECT_EQ(second_dac.timer_selects, 4) << "the period's control word and count, then B's";
    EXPECT_DOUBLE_EQ(h.m.module.state().timer.dac_a_volts(), 2.5);
    EXPECT_DOUBLE_EQ(h.m.module.state().timer.dac_b_volts(), 1);

    fresh_settings();
    ConverterOptions dac_on;
    dac_on.dac_enabled = true;
    apply_converter_options(h.m.program, dac_on);
    size_t reading = h.m.port.host_bytes().size();
    StopOptions three;
    three.count = 3;
    ASSERT_EQ(read_command(h.m.program, three, h.stream_output(true, "read.csv"), h.messages),
              status_done);
    host = h.m.port.host_bytes();
    DacFrames read = dac_frames(std::vector<int>(host.begin() + reading, host.end()));
    EXPECT_EQ(read.timer_selects, 0);
    EXPECT_EQ(read.timer_bytes, 0);
    ASSERT_FALSE(read.channel_bytes.empty());
    for (int channel_byte : read.channel_bytes) EXPECT_EQ(channel_byte & 8, 8) << channel_byte;
    EXPECT_DOUBLE_EQ(h.m.module.state().timer.dac_a_volts(), 2.5);
    EXPECT_DOUBLE_EQ(h.m.module.state().timer.dac_b_volts(), 1);
}

// dio sets the output code first when asked, then reads the inputs (decimal and bits 7-0, written
// so that no reader takes them for a number and drops the leading zeros), and writes them once the
// module's checksum agrees.
TEST(HeadlessDio, SetsTheOutputThenPrintsTheInputs) {
    HeadlessMachine h;
    h.m.module.set_digital_inputs(0x05);
    DioOptions out_5;
    out_5.out_code = 5;
    EXPECT_EQ(dio_command(h.m.program, out_5, h.stream_output(true), h.messages), status_done);
    std::vector<int> bytes = after_live_start(h.m);
    EXPECT_EQ(bytes, (std::vector<int>{2, 5, 7, 128, 76, 204, 135, 1, 136, 0}));
    EXPECT_EQ(h.rows(), "digital_output,digital_inputs,bits_7_0\n5,5,0b00000101\n");
}

// When the checksums disagree the input byte may be garbled: no row, the report, status 1.
TEST(HeadlessDio, WritesNoInputsTheChecksumDoesNotCover) {
    HeadlessMachine h;
    h.m.module.faults().bad_checksum = true;
    EXPECT_EQ(dio_command(h.m.program, {}, h.stream_output(true), h.messages), status_failure);
    EXPECT_EQ(h.rows(), "digital_output,digital_inputs,bits_7_0\n");
    ASSERT_FALSE(h.messages.errors.empty());
    EXPECT_EQ(h.messages.errors.front(), "kestovan: error    Checksum error");
}

}  // namespace
}  // namespace kestovan::testing
