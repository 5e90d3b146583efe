// `kestovan dac` and `kestovan dio` on the test machine: the frames they send and what they print.

#include <gtest/gtest.h>

#include <algorithm>

#include "headless/command_run.h"
#include "headless/dac_command.h"
#include "headless/dio_command.h"
#include "scenario/headless_scenario.h"

namespace kestovan::testing {
namespace {

// The program's bytes after the channel select that ends the way into live operation.
std::vector<int> after_live_start(const TestMachine& m) {
    std::vector<int> host = m.port.host_bytes();
    std::vector<int> select{1, 7 * 16, 7 * 16 + 1};  // channel 7, the DAC off
    auto at = std::search(host.begin(), host.end(), select.begin(), select.end());
    return at == host.end() ? std::vector<int>{} : std::vector<int>(at + 3, host.end());
}

// The DAC screen's rules: DAC A runs inverted (5 V is count 0, kept at 1), 2.5 V is 5000 (low
// 136, high 19), each load selects the counter (1, 128 + 4 + counter) and sends low then high.
TEST(HeadlessDac, SetsTheOutputsAsTheDacScreenDoesAndPrintsTheCounts) {
    HeadlessMachine h;
    DacOptions both;
    both.a_volts = 5;
    both.b_volts = 2.5;
    EXPECT_EQ(dac_command(h.m.program, both, h.stream_output(true), h.messages), status_done);
    EXPECT_EQ(h.rows(), "output,volts,count\nA,4.9995,1\nB,2.5,5000\n");
    EXPECT_EQ(after_live_start(h.m), (std::vector<int>{1, 112 + 133, (112 + 133 + 1) % 256,  //
                                                       7, 1, 8, 7, 0, 7,                     //
                                                       1, 112 + 134, (112 + 134 + 1) % 256,  //
                                                       7, 136, 143, 7, 19, 26,               //
                                                       0}));
}

// dio sets the output code first when asked, then reads the inputs: decimal and bits 7-0, the
// bits written so that no reader takes them for a number and drops the leading zeros.
TEST(HeadlessDio, SetsTheOutputThenPrintsTheInputs) {
    HeadlessMachine h;
    h.m.module.set_digital_inputs(0x05);
    DioOptions out_5;
    out_5.out_code = 5;
    EXPECT_EQ(dio_command(h.m.program, out_5, h.stream_output(true), h.messages), status_done);
    std::vector<int> bytes = after_live_start(h.m);
    EXPECT_EQ(bytes, (std::vector<int>{2, 5, 7, 128, 76, 204, 0}));
    EXPECT_EQ(h.rows(), "digital_output,digital_inputs,bits_7_0\n5,5,0b00000101\n");
}

}  // namespace
}  // namespace kestovan::testing
