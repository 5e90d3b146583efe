// A scan run on a thread of its own, handing whole scans to the caller through a bounded queue:
// on the test machine, with the caller on the test's own thread.

#include "module_session/scan_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "module_session/session_settings.h"
#include "support/test_machine.h"

namespace kestovan::testing {
namespace {

// The caller's thread has nothing else to watch.
class NoInterruptions : public Interruptions {
  public:
    int wait_handle() const override { return -1; }
    void check() override {}
};

// The machine's port and time with a console on a session terminal, as a binding gives a
// session: the reader's waits watch its own requests.
struct Reader {
    Reader() {
        PortMap ports;
        EXPECT_EQ(load_session_settings({}, program, ports), std::nullopt);
        m.clock.set_limit(m.clock.absolute() + 3600);
        session.open();
        session.configure({.channel = 2, .rate = 1000});
        request.codes = {{0, 0, 1}, {3, 2, 2}};
        request.interval = 0.2;
    }

    TestMachine m;
    SessionTerminal terminal;
    Console console{terminal};
    Program program{console, m.port, m.clock};
    ModuleSession session{program};
    ScanRequest request;
    NoInterruptions nothing;
};

// The caller takes the scans in order, none lost or repeated, then stops the run as the "any
// key" stop stops it: the scan under way finishes, the end token and the checksum are checked.
TEST(ScanReader, HandsOnEveryScanInOrderThenStopsWithTheChecks) {
    Reader r;
    ScanReader reader(r.session, r.terminal, r.request, 1000);
    for (uint32_t n = 1; n <= 40; ++n) {
        std::optional<TakenScan> scan = reader.next(r.nothing);
        ASSERT_TRUE(scan.has_value());
        EXPECT_EQ(scan->number, n);
        ASSERT_EQ(scan->readings.size(), 3u);
        EXPECT_EQ(scan->readings[2].channel, 3);
    }
    reader.request_stop();
    reader.wait_until_ended(r.nothing);
    EXPECT_EQ(reader.end(), ScanReader::End::stopped);
    EXPECT_FALSE(reader.failure().has_value());
    std::vector<TakenScan> rest = reader.take_remaining();
    for (size_t i = 0; i < rest.size(); ++i) EXPECT_EQ(rest[i].number, 41 + i);
    std::vector<int> host = r.m.port.host_bytes();
    EXPECT_EQ(host[host.size() - 3], 135) << "the checksum ends the run";
}

// A caller that stays behind by more than the queue holds stops the run; the scans read are
// all kept, and the run ends with its checks.
TEST(ScanReader, ACallerTooFarBehindOverrunsTheQueueAndLosesNoScan) {
    Reader r;
    ScanReader reader(r.session, r.terminal, r.request, 5);
    reader.wait_until_ended(r.nothing);
    EXPECT_FALSE(reader.next(r.nothing).has_value()) << "no scan: the run overran";
    EXPECT_EQ(reader.end(), ScanReader::End::overrun);
    std::vector<TakenScan> kept = reader.take_remaining();
    ASSERT_GE(kept.size(), 6u);
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i].number, i + 1);
    EXPECT_TRUE(r.session.is_open());
}

// A cut asked for sends the cancel byte; a failure of the module reaches the caller after the
// scans before it.
TEST(ScanReader, ACutSendsTheCancelAndAFailureComesAfterTheScansBeforeIt) {
    {
        Reader r;
        // Asked for while the third scan comes in, on the reader's own time.
        std::atomic<ScanReader*> running = nullptr;
        r.m.when(
            [&] {
                std::vector<int> sent = r.m.port.module_bytes();
                return std::count(sent.begin(), sent.end(), 240) >= 3;
            },
            [&] {
                // The reader's thread can get here before the test's thread has named the reader.
                auto named_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!running.load() && std::chrono::steady_clock::now() < named_by)
                    std::this_thread::yield();
                ASSERT_NE(running.load(), nullptr);
                running.load()->request_cut_short();
            });
        ScanReader reader(r.session, r.terminal, r.request, 100);
        running = &reader;
        reader.wait_until_ended(r.nothing);
        EXPECT_EQ(reader.end(), ScanReader::End::cut_short);
        EXPECT_EQ(r.m.port.host_bytes().back(), 133);
        EXPECT_TRUE(r.session.is_open());
    }
    {
        Reader r;
        r.m.module.faults().bad_framing_byte = 8;  // the end of the fourth scan
        ScanReader reader(r.session, r.terminal, r.request, 100);
        int scans = 0;
        while (reader.next(r.nothing)) ++scans;
        EXPECT_EQ(scans, 3);
        EXPECT_EQ(reader.end(), ScanReader::End::failed);
        ASSERT_TRUE(reader.failure().has_value());
        EXPECT_EQ(reader.failure()->message, "Scan framing failure");
        EXPECT_FALSE(r.session.is_open());
    }
}

// A scan the settings cannot run is refused in the caller's thread, before anything is sent.
TEST(ScanReader, ARequestItCannotRunIsRefusedBeforeTheThreadStarts) {
    Reader r;
    r.request.interval = 0.00001;
    size_t before = r.m.port.wire().size();
    EXPECT_THROW(ScanReader(r.session, r.terminal, r.request, 10), SessionUsageError);
    EXPECT_EQ(r.m.port.wire().size(), before);
}

}  // namespace
}  // namespace kestovan::testing
