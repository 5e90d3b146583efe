// The publisher against a real broker (Debian's mosquitto on 127.0.0.1, started by the test):
// what arrives, in which order, across a broker that goes away, with a buffer too small for the
// gap, over TLS with a password, and the Home Assistant announcements.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "publish/payloads.h"
#include "publish/publisher.h"
#include "record/record_text.h"
#include "support/test_broker.h"

namespace kestovan {
namespace {

using testing::ReceivedMessage;
using testing::TestBroker;
using testing::TestSubscriber;
using namespace std::chrono_literals;

// Reading n of a run: its count is n, its time n ms after a fixed start.
PublishedReading numbered_reading(int n) {
    PublishedReading r;
    r.channel = 2;
    // The offset of 8388608 lets numbers_of recover n from any published line.
    r.count = 8388608 + n;
    r.volts = static_cast<float>(n) * 1.25e-6f;
    r.time = civil_time_after({2026, 12, 12, 9, 5, 3, 0, 60}, n * 0.001);
    return r;
}

std::string expected_line(int n) {
    std::string line;
    // The module id is the one settings_for sets, so this is the exact text the readings topic
    // must carry.
    append_reading_line(line, "lab3-ttyusb0", numbered_reading(n));
    return line;
}

// Every line of the messages on the readings topic, in order of arrival.
std::vector<std::string> reading_lines(const std::vector<ReceivedMessage>& messages) {
    std::vector<std::string> lines;
    for (const ReceivedMessage& m : messages) {
        if (m.topic != "kestovan/lab3-ttyusb0/readings") continue;
        std::istringstream in(m.payload);
        // getline drops each newline, so it is added back to make lines compare equal to
        // expected_line.
        for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
    }
    return lines;
}

// The count of each line, in order (the count is the reading's number).
std::vector<int> numbers_of(const std::vector<std::string>& lines) {
    std::vector<int> numbers;
    for (const std::string& line : lines) {
        // For "count=8388611i" the digits are 8388611, stoi stops at the i, and subtracting
        // 8388608 gives reading 3.
        size_t at = line.find("count=") + 6;
        numbers.push_back(std::stoi(line.substr(at)) - 8388608);
    }
    return numbers;
}

// Collects what the publisher reports through its two callbacks, errors first and notes second;
// each callback appends under the mutex.
struct Reports {
    std::mutex mutex;
    std::vector<std::string> errors, notes;
    Publisher::Report report() {
        return {[this](const std::string& e) {
                    std::lock_guard lock(mutex);
                    errors.push_back(e);
                },
                [this](const std::string& n) {
                    std::lock_guard lock(mutex);
                    notes.push_back(n);
                }};
    }
};

PublishSettings settings_for(const TestBroker& broker) {
    PublishSettings s;
    // std::get throws std::bad_variant_access if the test broker's own address fails to parse.
    s.broker = std::get<BrokerUrl>(parse_broker_url(broker.url()));
    s.module_id = "lab3-ttyusb0";
    return s;
}

bool has_lines(const std::vector<ReceivedMessage>& messages, size_t n) {
    // At least n rather than exactly n, so a wait also ends when duplicates push the count past n.
    return reading_lines(messages).size() >= n;
}

TEST(PublisherBroker, EveryReadingOnceAndInOrderThenOffline) {
    TestBroker broker;
    broker.start();
    TestSubscriber subscriber(broker);
    Reports reports;
    Publisher publisher(settings_for(broker), reports.report());
    publisher.start(5);
    publisher.describe("{\"command\": \"read\"}", {2});
    const int n = 3000;
    for (int i = 0; i < n; ++i) {
        publisher.reading(numbered_reading(i));
        if (i % 100 == 99) std::this_thread::sleep_for(1ms);
    }
    publisher.finish();
    ASSERT_TRUE(subscriber.wait_for([](const auto& m) { return has_lines(m, n); }, 10));
    std::vector<std::string> lines = reading_lines(subscriber.messages());
    ASSERT_EQ(lines.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) ASSERT_EQ(lines[i], expected_line(i)) << "line " << i;
    // No message on the readings topic holds more than 500 lines.
    for (const ReceivedMessage& m : subscriber.on("kestovan/lab3-ttyusb0/readings"))
        EXPECT_LE(std::count(m.payload.begin(), m.payload.end(), '\n'), 500);
    // online at the connect, info after it, offline at the end; the latest reading of the
    // channel, retained.
    ASSERT_TRUE(subscriber.wait_for(
        [](const auto& m) { return !m.empty() && m.back().payload == "offline"; }, 5));
    std::vector<ReceivedMessage> status = subscriber.on("kestovan/lab3-ttyusb0/status");
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[0].payload, "online");
    EXPECT_EQ(status[1].payload, "offline");
    EXPECT_EQ(subscriber.on("kestovan/lab3-ttyusb0/info").size(), 1u);
    std::vector<ReceivedMessage> channel = subscriber.on("kestovan/lab3-ttyusb0/channel/2");
    ASSERT_FALSE(channel.empty());
    EXPECT_EQ(channel.back().payload, channel_json(numbered_reading(n - 1)));
    // published counts readings, so it equals the 3000 fed in.
    EXPECT_EQ(publisher.counts().published, static_cast<std::uint64_t>(n));
    EXPECT_TRUE(reports.errors.empty());
}

TEST(PublisherBroker, ABrokerStoppedForTenSecondsLosesNothingAndKeepsTheOrder) {
    TestBroker broker;
    broker.start();
    TestSubscriber subscriber(broker);
    Reports reports;
    Publisher publisher(settings_for(broker), reports.report());
    publisher.start(5);
    // About 200 readings a second, before, during and after the gap.
    int n = 0;
    // Each pass sleeps 5 ms, about 200 readings a second, and n keeps counting across the three
    // calls so the numbers run on through the gap.
    auto feed = [&](std::chrono::milliseconds length) {
        for (auto until = std::chrono::steady_clock::now() + length;
             std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(5ms))
            publisher.reading(numbered_reading(n++));
    };
    feed(1s);
    broker.stop();
    feed(10s);
    broker.start();
    feed(1s);
    publisher.finish(30);
    int total = n;
    ASSERT_TRUE(subscriber.wait_for([&](const auto& m) { return has_lines(m, total); }, 20))
        << reading_lines(subscriber.messages()).size() << " of " << total;
    // A message on its way when the broker stopped may come twice; none is missing, and none
    // comes after a later one.
    std::vector<int> numbers = numbers_of(reading_lines(subscriber.messages()));
    std::vector<int> once;
    // For 0 1 2 1 2 3, once becomes 0 1 2 3; the repeated 1 and 2 are found in once and pass,
    // while a lower number never seen before fails.
    for (int number : numbers)
        if (once.empty() || number > once.back())
            once.push_back(number);
        else
            ASSERT_TRUE(std::find(once.begin(), once.end(), number) != once.end()) << number;
    // once must then be exactly 0 to total-1: nothing missing.
    ASSERT_EQ(once.size(), static_cast<size_t>(total));
    for (int i = 0; i < total; ++i) ASSERT_EQ(once[i], i);
    EXPECT_GE(publisher.counts().reconnects, 1u);
    EXPECT_TRUE(reports.errors.empty()) << reports.errors.front();
    // online at the first connect and again at the second, offline at the end; a retained copy
    // that the broker hands the subscriber as it subscribes again is left out.
    std::vector<std::string> live;
    for (const ReceivedMessage& m : subscriber.on("kestovan/lab3-ttyusb0/status"))
        if (!m.retained) live.push_back(m.payload);
    ASSERT_FALSE(live.empty());
    EXPECT_GE(std::count(live.begin(), live.end(), "online"), 2);
    EXPECT_EQ(live.front(), "online");
    EXPECT_EQ(live.back(), "offline");
}

TEST(PublisherBroker, AFullBufferDropsTheOldestCountsThemAndKeepsTheRest) {
    TestBroker broker;
    broker.start();
    TestSubscriber subscriber(broker);
    // A broker that takes connections and answers none: everything waits in the buffer.
    broker.pause();
    Reports reports;
    PublishSettings settings = settings_for(broker);
    // 64 KiB against about 470 KB of lines forces drops.
    settings.buffer_bytes = 64 * 1024;
    Publisher publisher(settings, reports.report());
    publisher.start(0.5);
    const int n = 5000;  // about 470 KB of lines
    for (int i = 0; i < n; ++i) {
        publisher.reading(numbered_reading(i));
        if (i % 500 == 499) std::this_thread::sleep_for(150ms);  // one message each
    }
    std::this_thread::sleep_for(300ms);
    PublishCounts waiting = publisher.counts();
    EXPECT_GT(waiting.dropped, 0u);
    EXPECT_LE(waiting.queued_bytes, settings.buffer_bytes);
    // Dropped and queued both count readings, so together they account for all 5000.
    EXPECT_EQ(waiting.dropped + waiting.queued, static_cast<std::uint64_t>(n));
    broker.resume();
    publisher.finish(20);
    int dropped = static_cast<int>(publisher.counts().dropped);
    int kept = n - dropped;
    ASSERT_TRUE(subscriber.wait_for([&](const auto& m) { return has_lines(m, kept); }, 10));
    std::vector<int> numbers = numbers_of(reading_lines(subscriber.messages()));
    // The oldest go first, so the survivors are readings dropped to n-1; with 3000 dropped, the
    // first line received is reading 3000.
    ASSERT_EQ(numbers.size(), static_cast<size_t>(kept));
    // The newest kept, in order.
    for (int i = 0; i < kept; ++i) ASSERT_EQ(numbers[i], dropped + i);
    // Said once, with how many and from when to when.
    ASSERT_EQ(reports.errors.size(), 1u) << reports.errors.back();
    // The single error must give the dropped count and the times of readings 0 and dropped-1, as
    // iso_time_text writes them.
    std::string said = reports.errors[0];
    EXPECT_NE(said.find(std::to_string(dropped) + " readings dropped"), std::string::npos) << said;
    EXPECT_NE(said.find("taken from " + iso_time_text(numbered_reading(0).time) + " to " +
                        iso_time_text(numbered_reading(dropped - 1).time)),
              std::string::npos)
        << said;
}

TEST(PublisherBroker, TlsWithAPasswordConnectsAndAWrongPasswordIsRefusedAtOnce) {
    // The broker starts with TLS, user lab and password s3cret, which the cases below get right or
    // wrong.
    TestBroker broker({"lab", "s3cret", true});
    broker.start();
    {
        Reports reports;
        PublishSettings settings = settings_for(broker);
        settings.broker = std::get<BrokerUrl>(parse_broker_url(broker.url("lab")));
        settings.password = "s3cret";
        settings.ca_file = broker.ca_file();
        Publisher publisher(settings, reports.report());
        publisher.start(5);
        // A correct login delivers its one reading before the refusals are tried.
        publisher.reading(numbered_reading(0));
        publisher.finish();
        EXPECT_EQ(publisher.counts().published, 1u);
    }
    struct Case {
        std::string what, user, password;
        bool own_ca;
        std::string reason;
    } cases[] = {
        {"wrong password", "lab", "wrong", true, "not authorised"},
        {"no password", "", "", true, "not authorised"},
        {"the system's CAs", "lab", "s3cret", false, "certificate verify failed"},
    };
    for (const Case& c : cases) {
        Reports reports;
        PublishSettings settings = settings_for(broker);
        settings.broker = std::get<BrokerUrl>(parse_broker_url(broker.url(c.user)));
        // An empty password in a case leaves settings.password as settings_for left it.
        if (!c.password.empty()) settings.password = c.password;
        // Without ca_file the broker's certificate must be checked against the system's
        // authorities, and the expected reason is a verify failure.
        if (c.own_ca) settings.ca_file = broker.ca_file();
        Publisher publisher(settings, reports.report());
        auto started = std::chrono::steady_clock::now();
        try {
            publisher.start(5);
            ADD_FAILURE() << c.what << ": not refused";
        } catch (const PublishFailed& e) {
            std::string what = e.what();
            // rfind from position 0 can only match there, so this checks that the message begins
            // with the broker's address.
            EXPECT_EQ(what.rfind("mqtts://127.0.0.1:" + std::to_string(broker.port()) + ": ", 0),
                      0u)
                << c.what << ": " << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << c.what << ": " << what;
        }
        // A refusal must come within 3 s rather than after repeated tries.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << c.what;
    }
}

TEST(PublisherBroker, ScansGoOneMessageEachAndDiscoveryAnnouncesTheChannels) {
    TestBroker broker;
    broker.start();
    TestSubscriber subscriber(broker);
    Reports reports;
    PublishSettings settings = settings_for(broker);
    settings.discovery = true;
    // The prefix replaces the default kestovan, so every topic goes under lab/floor2.
    settings.broker.prefix = "lab/floor2";
    Publisher publisher(settings, reports.report());
    publisher.start(5);
    // Channels 2 and 5 are the ones discovery announces, one config each.
    publisher.describe("{}", {2, 5});
    std::vector<ScanReading> scan = {{1, ScanReading::Kind::reading, 0, 3, 100, 0.5f},
                                     {1, ScanReading::Kind::reading, 2, 5, 200, 1.5f}};
    CivilTime t{2026, 12, 12, 9, 5, 3, 42, 60};
    publisher.scan(t, scan);
    // The second scan is numbered 2 and half a second later, and travels in its own message.
    scan[0].scan = scan[1].scan = 2;
    publisher.scan(civil_time_after(t, 0.5), scan);
    publisher.finish();
    ASSERT_TRUE(subscriber.wait_for(
        [](const auto& m) { return !m.empty() && m.back().payload == "offline"; }, 5));
    std::vector<ReceivedMessage> scans = subscriber.on("lab/floor2/lab3-ttyusb0/scans");
    ASSERT_EQ(scans.size(), 2u);
    // The first scan's two readings share one message stamped with the scan's time in nanoseconds.
    EXPECT_EQ(scans[0].payload,
              "kestovan_scan,module=lab3-ttyusb0,channel=0,code=3 scan=1i,count=100i,volts=0.5 "
              "1797062703042000000\n"
              "kestovan_scan,module=lab3-ttyusb0,channel=2,code=5 scan=1i,count=200i,volts=1.5 "
              "1797062703042000000\n");
    for (int channel : {2, 5}) {
        // The config topic joins the module id and the channel with _ch, and each channel gets
        // exactly one.
        std::vector<ReceivedMessage> config = subscriber.on("homeassistant/sensor/lab3-ttyusb0_ch" +
                                                            std::to_string(channel) + "/config");
        ASSERT_EQ(config.size(), 1u) << channel;
        EXPECT_EQ(config[0].payload, discovery_json("lab/floor2", "lab3-ttyusb0", channel));
    }
}

// A TLS connection lost with its broker is made again, as a plain one is.
TEST(PublisherBroker, ATlsBrokerThatRestartsIsConnectedAgain) {
    TestBroker broker({"lab", "s3cret", true});
    broker.start();

    Reports reports;
    PublishSettings settings = settings_for(broker);
    settings.broker = std::get<BrokerUrl>(parse_broker_url(broker.url("lab")));
    settings.password = "s3cret";
    settings.ca_file = broker.ca_file();
    Publisher publisher(settings, reports.report());
    publisher.start(5);
    publisher.reading(numbered_reading(0));
    // The pause lets the first reading go out before the broker stops.
    std::this_thread::sleep_for(500ms);
    broker.stop();
    publisher.reading(numbered_reading(1));
    std::this_thread::sleep_for(1s);
    broker.start();
    publisher.reading(numbered_reading(2));
    publisher.finish(10);
    // All three readings arrive, including the one given while the broker was down, after a single
    // reconnect.
    EXPECT_EQ(publisher.counts().published, 3u);
    EXPECT_EQ(publisher.counts().reconnects, 1u);
    EXPECT_TRUE(reports.errors.empty());
}
}  // namespace
}  // namespace kestovan
