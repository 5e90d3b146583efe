/*
 * Exercises the T417Module model through Host, a ModelHost on made-up time, in the sign-on order
 * the module needs. That order is a zero byte answered by 3, then rate request 136 with an index
 * that is echoed before the rate switches, then an echo phase, then the mode-register block whose
 * read-back ends in the operating phase. Later tests send three-byte frames of code, data and
 * their sum, and check replies, their timing in byte times, error codes, counters and fault
 * switches. The last test probes PtyHost through a pseudo-terminal at 300 baud.
 */
#include "t417_module.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pty_host.h"
#include "t417_model_host.h"

namespace kestovan::sim {
namespace {

// The converter register the host sends by default: gain 1, 24-bit, bipolar, filter code 1953.
struct Register {
    // Mid bit 0x80 selects 24-bit words and 0x10 unipolar. The mid byte's low three bits and the
    // low byte form the filter code, here 0x7A1 = 1953.
    uint8_t high = 0x00, mid = 0x87, low = 0xA1;
};

// The host signing on for the live readout.
struct Host : ModelHost {
    using ModelHost::ModelHost;

    // Ends the echo phase and sends the mode-register block; returns the read-back.
    Bytes send_mode_block(Register r, uint8_t exponent = 0, bool live = true) {
        // The zero byte ends the echo phase before the four register frames.
        send({0});
        frame(r.high, r.mid);
        frame(r.low, r.mid);
        frame(exponent, 0);
        // The last frame carries the live flag as 1 or 0.
        frame(0, live ? 1 : 0);
        return wait_values(0.5);
    }
    void sign_on(int index = 0, Register r = {}) {
        request_rate(index);
        EXPECT_EQ(send_mode_block(r), (Bytes{r.high, r.mid, r.low}));
    }
};

// The host's decoding of a conversion count into volts.
double decode_volts(uint32_t count, bool word24, bool unipolar) {
    // A 24-bit count spans 0-5 V, and a 16-bit count is scaled up by 256 to the same span. Bipolar
    // mode then stretches that span to -5..+5 V.
    double v = count * 2.980232e-07;
    if (!word24) v *= 256;
    return unipolar ? v : v * 2 - 5;
}

uint32_t count_of(const Bytes& reply) {
    // Byte 0 is the reply token and the count follows low byte first. A third count byte is read
    // only when the caller's appended zero makes a 4-byte reply 5 bytes long; at() throws on
    // shorter replies.
    uint32_t c = reply.at(1) | reply.at(2) << 8;
    if (reply.size() == 5) c |= reply.at(3) << 16;
    return c;
}

TEST(T417Model, StartStateAnswersOnlyTheResetByteWithThree) {
    Host h;
    // In the start phase, bytes other than zero get no answer.
    h.send({5, 133, 255});
    EXPECT_TRUE(h.wait(1.0).empty());
    h.send({0});
    double received = h.t;
    std::vector<SentByte> got = h.wait(1.0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value, 3);
    // The answer starts one byte time at 300 baud, 10 / 300 s, after the zero arrived.
    EXPECT_DOUBLE_EQ(got[0].time, received + byte_time(300));
}

TEST(T417Model, SignOnEchoesRateSwitchesAfterEchoAndReadsBackTheRegister) {
    Host h;
    h.send({0});
    EXPECT_EQ(h.wait_values(0.2), Bytes{3});
    h.send({136});
    h.wait(0.1);
    h.send({1});  // 4800 baud
    // The echo is timed from the arrival of the index byte.
    double index_in = h.t;
    // Until just before the echo finishes the module stays at 300 baud. Two more microseconds
    // bring the echo, after which the module runs at 4800.
    EXPECT_TRUE(h.wait(byte_time(300) - 1e-6).empty());
    EXPECT_EQ(h.module.baud(), 300);
    std::vector<SentByte> echo = h.wait(2e-6);
    ASSERT_EQ(echo.size(), 1u);
    EXPECT_EQ(echo[0].value, 1);
    EXPECT_DOUBLE_EQ(echo[0].time, index_in + byte_time(300));
    EXPECT_EQ(h.module.baud(), 4800);

    // Echo phase: each test byte comes back one byte time after it arrived.
    h.baud = 4800;
    h.wait(0.1);
    std::vector<double> arrivals;
    for (uint8_t b : {1, 2, 254}) {
        h.send({b});
        arrivals.push_back(h.t);
    }
    std::vector<SentByte> echoes = h.wait(0.1);
    ASSERT_EQ(values(echoes), (Bytes{1, 2, 254}));
    for (size_t i = 0; i < echoes.size(); ++i)
        EXPECT_DOUBLE_EQ(echoes[i].time, arrivals[i] + byte_time(4800));

    Register r{0x08, 0x97, 0xA1};
    h.send({0});
    h.frame(r.high, r.mid);
    h.frame(r.low, r.mid);
    // Averaging exponent 3, then live mode on in the next frame, as the state checks below
    // confirm.
    h.frame(3, 0);
    h.frame(0, 1);
    double block_in = h.t;
    std::vector<SentByte> back = h.wait(0.5);
    ASSERT_EQ(values(back), (Bytes{r.high, r.mid, r.low}));
    for (size_t i = 0; i < back.size(); ++i)
        EXPECT_NEAR(back[i].time, block_in + (i + 1) * byte_time(4800), 1e-9);
    const ModuleState& s = h.module.state();
    EXPECT_EQ(s.phase, Phase::operating);
    EXPECT_EQ(s.control_high, r.high);
    EXPECT_EQ(s.control_mid, r.mid);
    EXPECT_EQ(s.control_low, r.low);
    EXPECT_EQ(s.averaging_exponent, 3);
    EXPECT_TRUE(s.live_mode);
}

TEST(T417Model, ByteAtAnotherRateIsAFramingErrorBackToStartAt300) {
    Host h;
    h.sign_on(0);
    h.baud = 300;
    // The host sends at 300 baud while the module runs at 9600. The model takes this as a framing
    // error, answers nothing and returns to the start phase.
    h.send({0});
    EXPECT_TRUE(h.wait(1.0).empty());
    EXPECT_EQ(h.module.baud(), 300);
    EXPECT_EQ(h.module.state().phase, Phase::start);
    h.send({0});
    EXPECT_EQ(h.wait_values(0.2), Bytes{3});
}

TEST(T417Model, ConversionReplyLengthAndDelayFollowWordLengthAveragingAndRate) {
    struct Row {
        uint8_t mid, low, exponent;
        size_t reply_bytes;
        double seconds;
    };
    // The delay is 2^exponent × filter code / 19531.25 s; for example 16 × 20 / 19531.25 ≈ 16.4
    // ms. A 24-bit reply is the token plus three count bytes, a 16-bit reply the token plus two.
    const Row rows[] = {
        {0x87, 0xA1, 0, 4, 1953 / 19531.25},     // 24-bit, 10.00064 Hz
        {0x07, 0xA1, 0, 3, 1953 / 19531.25},     // 16-bit, 10.00064 Hz
        {0x80, 20, 4, 4, 16 * 20 / 19531.25},    // 24-bit, 976.5625 Hz, averaging 16
        {0x10, 195, 2, 3, 4 * 195 / 19531.25},   // 16-bit unipolar, 100.16 Hz, averaging 4
        {0x81, 0x06, 1, 4, 2 * 262 / 19531.25},  // filter bits 10-8 count
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "mid " << int(row.mid) << " low " << int(row.low));
        Host h;
        h.sign_on(2, {0, row.mid, row.low});
        // Code 4 sets the averaging exponent and code 129 requests one conversion.
        h.frame(4, row.exponent);
        h.frame(129, 0);
        double requested = h.t;
        // Nothing may arrive up to a microsecond before the conversion ends; the token follows one
        // byte time after that.
        EXPECT_TRUE(h.wait(row.seconds - 1e-6).empty());
        std::vector<SentByte> reply = h.wait(1.0);
        ASSERT_EQ(reply.size(), row.reply_bytes);
        EXPECT_EQ(reply[0].value, 129);
        EXPECT_NEAR(reply[0].time, requested + row.seconds + byte_time(2400), 1e-9);
        EXPECT_NEAR(reply.back().time, reply[0].time + (row.reply_bytes - 1) * byte_time(2400),
                    1e-9);
    }
}

TEST(T417Model, ReadingsDecodeToTheReferenceInputsAndChannelLevels) {
    struct Row {
        uint8_t high, mid, channel_byte;
        double volts, tolerance;
    };
    // The channel byte's high nibble picks the input, and the gain bits in the high byte multiply
    // it. So 1 V at gain 2 reads 2 V, 0.25 V at gain 128 clips to full scale, and -1.5 V clips to
    // 0 in unipolar. The 16-bit tolerances allow for the top count falling one step short of 5 V,
    // about 10/65536 V in bipolar.
    const Row rows[] = {
        {0, 0x87, 0x60, 5.0, 2e-6},     // full scale, 24-bit bipolar
        {0, 0x87, 0x70, 0.0, 1e-6},     // zero, 24-bit bipolar
        {0, 0x97, 0x60, 5.0, 2e-6},     // full scale, 24-bit unipolar
        {0, 0x97, 0x70, 0.0, 1e-6},     // zero, 24-bit unipolar
        {0, 0x07, 0x60, 5.0, 2e-4},     // full scale, 16-bit bipolar
        {0, 0x07, 0x70, 0.0, 1e-6},     // zero, 16-bit bipolar
        {0, 0x17, 0x60, 5.0, 1e-4},     // full scale, 16-bit unipolar
        {0, 0x17, 0x70, 0.0, 1e-6},     // zero, 16-bit unipolar
        {0, 0x87, 0x00, 0.0125, 1e-4},  // channel 0
        {0, 0x87, 0x30, 2.5, 1e-4},     // channel 3
        {0, 0x97, 0x48, 3.75, 1e-4},    // channel 4, output enable bit set
        {0, 0x87, 0x50, -1.5, 1e-4},    // channel 5 bipolar
        {0, 0x97, 0x50, 0.0, 1e-6},     // channel 5 unipolar: below the range
        {0x04, 0x87, 0x20, 2.0, 1e-4},  // channel 2 (1 V) at gain 2
        {0x1C, 0x87, 0x10, 5.0, 2e-6},  // channel 1 (0.25 V) at gain 128: over the range
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "high " << int(row.high) << " mid " << int(row.mid)
                                        << " channel byte " << int(row.channel_byte));
        Host h;
        h.sign_on(0, {row.high, row.mid, 0xA1});
        // Code 1 stores the channel byte before the conversion request.
        h.frame(1, row.channel_byte);
        h.frame(129, 0);
        Bytes reply = h.wait_values(1.0);
        bool word24 = row.mid & 0x80;
        ASSERT_EQ(reply.size(), word24 ? 4u : 3u);
        // count_of reads a high byte only from a 24-bit reply.
        reply.push_back(0);
        EXPECT_NEAR(decode_volts(count_of(reply), word24, row.mid & 0x10), row.volts,
                    row.tolerance);
    }
}

TEST(T417Model, ChannelNoiseRepeatsFromTheSeedAndShrinksWithAveraging) {
    // Runs 40 conversions of channel 0 on a model seeded with seed, and returns their sample
    // standard deviation together with the counts.
    auto spread = [](uint64_t seed, uint8_t exponent) {
        Host h(T417Module{seed});
        h.sign_on(0);
        h.frame(1, 0x00);
        h.frame(4, exponent);
        std::vector<double> counts;
        for (int i = 0; i < 40; ++i) {
            h.frame(129, 0);
            // Ten seconds covers the slowest case here: averaging 2^6 with filter code 1953 takes
            // 64 × 1953 / 19531.25 ≈ 6.4 s.
            Bytes reply = h.wait_values(10.0);
            reply.push_back(0);
            counts.push_back(count_of(reply));
        }
        double mean = 0, square = 0;
        for (double c : counts) mean += c / counts.size();
        for (double c : counts) square += (c - mean) * (c - mean) / (counts.size() - 1);
        return std::pair{std::sqrt(square), counts};
    };
    auto [plain, counts] = spread(11, 0);
    // The same seed repeats the counts exactly, and another seed changes them.
    EXPECT_EQ(spread(11, 0).second, counts);
    EXPECT_NE(spread(12, 0).second, counts);
    EXPECT_GT(plain, 1.0);  // 24-bit bipolar counts are 0.6 uV: a few uV of noise shows
    EXPECT_LT(plain, 30.0);
    EXPECT_LT(spread(11, 6).first, plain / 3);
}

TEST(T417Model, RequestsWhileConvertingAreRefusedWithCommandPending) {
    Host h;
    h.sign_on(0);
    h.frame(129, 0);
    // Code 134 sent while the conversion runs is answered at once with error byte 2, and the
    // conversion still completes and replies afterwards.
    h.frame(134, 0);
    EXPECT_EQ(h.wait_values(0.05), Bytes{2});
    Bytes reply = h.wait_values(1.0);
    ASSERT_EQ(reply.size(), 4u);
    EXPECT_EQ(reply[0], 129);
}

TEST(T417Model, CancelDropsThePendingConversionAndAnswers133) {
    Host h;
    h.sign_on(0);
    h.frame(129, 0);
    EXPECT_TRUE(h.wait(0.05).empty());
    // A bare 133 byte, not a frame, cancels.
    h.send({133});
    double cancelled = h.t;
    std::vector<SentByte> got = h.wait(5.0);
    ASSERT_EQ(values(got), Bytes{133});
    // The answer goes out one byte time at 9600 after the cancel, and nothing of the dropped
    // conversion follows within five seconds.
    EXPECT_DOUBLE_EQ(got[0].time, cancelled + byte_time(9600));
    h.frame(129, 0);
    Bytes reply = h.wait_values(1.0);
    ASSERT_EQ(reply.size(), 4u);
    EXPECT_EQ(reply[0], 129);
}

TEST(T417Model, CountsTheConversionsItAnsweredButNotCalibrationsOrCancelledOnes) {
    Host h;
    h.sign_on(0);
    for (int i = 0; i < 3; ++i) {
        h.frame(129, 0);
        ASSERT_EQ(h.wait_values(1.0).size(), 4u);
    }
    h.frame(129, 0);
    h.send({133});
    EXPECT_EQ(h.wait_values(1.0), Bytes{133});
    // Code 130 with 0x70 returns a 4-byte reply like a conversion, but conversions_served leaves
    // it out.
    h.frame(130, 0x70);
    ASSERT_EQ(h.wait_values(2.0).size(), 4u);
    EXPECT_EQ(h.module.conversions_served(), 3u);
}

TEST(T417Model, MasterResetAnswersThreeAtTheCurrentRateThenReturnsTo300) {
    Host h;
    h.sign_on(2);
    // A zero byte while operating is a master reset. It is answered at the current 2400 baud
    // before the module falls back to 300.
    h.send({0});
    double reset_in = h.t;
    std::vector<SentByte> got = h.wait(0.5);
    ASSERT_EQ(values(got), Bytes{3});
    EXPECT_DOUBLE_EQ(got[0].time, reset_in + byte_time(2400));
    EXPECT_EQ(h.module.baud(), 300);
    EXPECT_EQ(h.module.state().phase, Phase::start);
    // The host has to follow the module back to 300 before it can sign on again.
    h.baud = 300;
    h.sign_on(1);
    EXPECT_EQ(h.module.baud(), 4800);
}

TEST(T417Model, WarmStartAnswersItsTokenAtOnceThenReadsBackTheNewRegister) {
    Host h;
    h.sign_on(0);
    h.frame(129, 0);
    h.wait(1.0);
    h.frame(132, 0);  // the data byte of the frame before
    // The token comes back within 50 ms, without waiting for a conversion.
    EXPECT_EQ(h.wait_values(0.05), Bytes{132});
    h.frame(0x1D, 0x87);  // gain 128, standby
    h.frame(0xA1, 0x87);
    // Two register frames are enough here, with no zero byte and no averaging or live frames as in
    // sign-on. The read-back follows within 50 ms.
    EXPECT_EQ(h.wait_values(0.05), (Bytes{0x1D, 0x87, 0xA1}));
    EXPECT_EQ(h.module.state().control_high, 0x1D);
    EXPECT_EQ(h.module.state().phase, Phase::operating);
    // A converter in standby never becomes ready.
    h.frame(129, 0);
    // The reply is the single error byte 4, not a four-byte conversion reply.
    EXPECT_EQ(h.wait_values(1.0), Bytes{4});
}

TEST(T417Model, ChecksumReplyIsTheSumOfEveryByteSentSinceTheRateRequest) {
    Host h;
    h.send({0});
    h.wait(0.2);  // the reset answer comes before the rate request and does not count
    h.send({136});
    h.wait(0.1);
    h.send({0});
    std::vector<SentByte> sent = h.wait(0.1);
    h.baud = 9600;
    h.send({1, 200, 77});
    for (const SentByte& b : h.wait(0.1)) sent.push_back(b);
    Bytes back = h.send_mode_block({});
    for (uint8_t code : {129, 134, 128, 130}) {
        h.frame(code, code == 130 ? 0x70 : 0);
        for (const SentByte& b : h.wait(1.0)) sent.push_back(b);
    }
    // The sum starts with the checksum reply's own token 135. It then adds the read-back and every
    // other byte sent since the rate request, and the reply carries it modulo 256.
    unsigned sum = 135;
    for (uint8_t b : back) sum += b;
    for (const SentByte& b : sent) sum += b.value;
    // One rate echo, three echo-phase bytes, then replies of 4, 2, 2 and 4 bytes to codes 129,
    // 134, 128 and 130.
    EXPECT_EQ(sent.size(), 1u + 3 + 4 + 2 + 2 + 4);
    h.frame(135, 1);
    EXPECT_EQ(h.wait_values(0.1), (Bytes{135, uint8_t(sum)}));
    h.frame(135, 1);
    // Each checksum reply restarts the sum, so an immediate second request covers only its own
    // token.
    EXPECT_EQ(h.wait_values(0.1), (Bytes{135, 135}));
    EXPECT_EQ(h.module.state().checksum, 0);
}

TEST(T417Model, FramesAndRequestsGetTheirRepliesOrErrorCodes) {
    struct Row {
        const char* what;
        Bytes frame;
        Bytes reply;
        uint8_t ModuleState::*field;
        uint8_t value;
    };
    // field names the state byte a frame should set, or is nullptr for rows that only check the
    // reply. A bad frame sum gets error 1 and leaves digital_output at 0. Unknown codes and a rate
    // request while operating get 9, and scan start or stop gets 10.
    const Row rows[] = {
        {"digital inputs", {128, 76, 204}, {128, 0xA5}, nullptr, 0},
        {"version", {134, 0, 134}, {134, T417Module::version_byte}, nullptr, 0},
        {"channel select", {1, 0x38, 0x39}, {}, &ModuleState::channel_byte, 0x38},
        {"digital output", {2, 0x3C, 0x3E}, {}, &ModuleState::digital_output, 0x3C},
        {"averaging", {4, 7, 11}, {}, &ModuleState::averaging_exponent, 7},
        {"bad frame sum", {2, 0x3C, 0x3F}, {1}, &ModuleState::digital_output, 0},
        {"unknown code", {5, 0, 5}, {9}, nullptr, 0},
        {"rate request while operating", {136, 0, 136}, {9}, nullptr, 0},
        {"scan start", {137, 0, 137}, {10}, nullptr, 0},
        {"scan stop", {138, 0, 138}, {10}, nullptr, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Host h;
        h.sign_on(0);
        h.send(row.frame);
        EXPECT_EQ(h.wait_values(0.5), row.reply);
        if (row.field != nullptr) {
            EXPECT_EQ(h.module.state().*row.field, row.value);
        }
        // None of these replies or errors leaves the operating phase.
        EXPECT_EQ(h.module.state().phase, Phase::operating);
    }
}

TEST(T417Model, DacTimerTakesControlWordsThenCountsLowByteFirst) {
    Host h;
    h.sign_on(0);
    h.frame(1, 0x78);  // channel 7, outputs enabled
    const uint16_t counts[] = {10000, 5000, 1};
    for (uint8_t counter = 0; counter < 3; ++counter) {
        // OR-ing 0x87 into the channel byte selects the control-word register, and 0x84 plus the
        // counter number selects that counter. Neither replaces the stored channel byte, which is
        // still 0x78 at the end.
        h.frame(1, 0x78 | 0x87);  // control-word register
        // Control words 52, 114 and 178, from counter × 64 + 48, plus 4 for counter 0 and 2 for
        // the others.
        h.frame(7, counter * 64 + 48 + (counter == 0 ? 4 : 2));
        h.frame(1, 0x78 | 0x84 | counter);
        // Each count is written low byte first, then high.
        h.frame(7, counts[counter] & 0xFF);
        h.frame(7, counts[counter] >> 8);
    }
    // None of these frames is answered.
    EXPECT_TRUE(h.wait(1.0).empty());
    const DacTimer& timer = h.module.state().timer;
    const uint8_t words[] = {52, 114, 178};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(timer.counter(i).control_word, words[i]);
        EXPECT_EQ(timer.counter(i).count, counts[i]);
    }
    // With counter 0 at 10000, counts of 5000 and 1 read as 2.5 V and 0.0005 V.
    EXPECT_DOUBLE_EQ(timer.dac_a_volts(), 2.5);
    EXPECT_DOUBLE_EQ(timer.dac_b_volts(), 0.0005);
    EXPECT_EQ(h.module.state().channel_byte, 0x78);
}

TEST(T417Model, EachFaultSwitchShowsItsEffect) {
    using Exchange = std::function<Bytes(Host&, bool armed)>;
    struct Row {
        const char* fault;
        Exchange exchange;
        Bytes healthy, faulty;
    };
    const Row rows[] = {
        {"silent",
         [](Host& h, bool armed) {
             h.module.faults().silent = armed;
             h.send({0});
             return h.wait_values(0.2);
         },
         {3},
         {}},
        {"wrong rate echo",
         [](Host& h, bool armed) {
             h.module.faults().wrong_rate_echo = armed;
             // 136 and index 2 straight from the start phase: a healthy module echoes 2, the fault
             // answers 3.
             h.send({136, 2});
             return h.wait_values(0.2);
         },
         {2},
         {3}},
        {"wrong echo",
         [](Host& h, bool armed) {
             h.module.faults().wrong_echo = armed;
             h.request_rate(0);
             // Under the fault, echo-phase bytes come back as zeros.
             h.send({1, 77, 254});
             return h.wait_values(0.1);
         },
         {1, 77, 254},
         {0, 0, 0}},
        {"wrong read-back",
         [](Host& h, bool armed) {
             h.module.faults().wrong_read_back = armed;
             h.request_rate(0);
             // Under the fault, the mid byte 135 reads back as 134.
             return h.send_mode_block({});
         },
         {0, 135, 161},
         {0, 134, 161}},
        {"mode bits in read-back",
         [](Host& h, bool armed) {
             h.module.faults().mode_bits_in_read_back = armed;
             h.request_rate(0);
             // Under the fault, the read-back's high byte is 0xE0 instead of 0.
             return h.send_mode_block({});
         },
         {0, 135, 161},
         {0xE0, 135, 161}},
        {"wrong token",
         [](Host& h, bool armed) {
             h.sign_on(0);
             h.module.faults().wrong_token = armed;
             // Under the fault, the version request is answered with token 135 in place of 134.
             h.frame(134, 0);
             return h.wait_values(0.1);
         },
         {134, T417Module::version_byte},
         {135, T417Module::version_byte}},
        {"corrupt next two bytes",
         [](Host& h, bool armed) {
             h.sign_on(0);
             // Only the next two bytes sent are XORed with 0x55, so the 128 reply after them is
             // intact.
             h.module.faults().corrupt_next_bytes = armed ? 2 : 0;
             h.frame(134, 0);
             h.frame(128, 76);
             return h.wait_values(0.1);
         },
         {134, T417Module::version_byte, 128, 0xA5},
         {134 ^ 0x55, T417Module::version_byte ^ 0x55, 128, 0xA5}},
        {"bad checksum",
         [](Host& h, bool armed) {
             h.sign_on(0);
             h.module.faults().bad_checksum = armed;
             // Under the fault, the checksum byte comes back one higher.
             h.frame(135, 1);
             return h.wait_values(0.1);
         },
         // echo 0, read-back 0, 135, 161, token 135: 431 mod 256
         {135, 175},
         {135, 176}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fault);
        // Each exchange runs once on a fresh host with the fault off and once on another with it
        // on.
        Host healthy, faulty;
        EXPECT_EQ(row.exchange(healthy, false), row.healthy);
        EXPECT_EQ(row.exchange(faulty, true), row.faulty);
    }
}

// PtyHost serves the model on a pseudo-terminal, and the test opens its slave path like a serial
// port.
TEST(PtyHost, AnswersTheResetByteOnItsSlaveAndStopsPromptly) {
    PtyHost host;
    host.start();
    auto open_at_300 = [&] {
        int fd = ::open(host.slave_path().c_str(), O_RDWR | O_NOCTTY);
        // Raw mode at 300 baud in both directions, so the zero byte and the 3 pass through
        // unchanged by the line discipline.
        termios tio{};
        ::tcgetattr(fd, &tio);
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, B300);
        ::cfsetospeed(&tio, B300);
        ::tcsetattr(fd, TCSANOW, &tio);
        return fd;
    };
    auto probe = [](int fd) {
        uint8_t zero = 0;
        EXPECT_EQ(::write(fd, &zero, 1), 1);
        pollfd p{fd, POLLIN, 0};
        // poll returns 1 only when the answer is readable within a second.
        if (::poll(&p, 1, 1000) != 1) return std::string("no answer within a second");
        // Give a stray byte (an echo by the line discipline, say) time to follow.
        ::poll(nullptr, 0, 100);
        char buffer[16];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        return std::string(buffer, n > 0 ? n : 0);
    };
    int fd = open_at_300();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(probe(fd), std::string(1, '\3'));
    // The host holds the slave open, so the line survives a close and a reopen.
    ::close(fd);
    fd = open_at_300();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(probe(fd), std::string(1, '\3'));
    auto before = std::chrono::steady_clock::now();
    // stop must return within 200 ms even while the slave is held open here.
    host.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(200));
    ::close(fd);
}

}  // namespace
}  // namespace kestovan::sim
