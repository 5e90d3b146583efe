#include "clock/system_clock.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

namespace kestovan {
namespace {

using namespace std::chrono_literals;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(SystemClock, SleepsAtLeastAsLongAsAsked) {
    // Half a millisecond must not round down to a zero wait, which would make waits spin.
    SystemClock clock;
    for (double seconds : {0.0005, 0.05}) {
        SCOPED_TRACE(seconds);
        auto start = std::chrono::steady_clock::now();
        clock.sleep(seconds, {});
        double slept = seconds_since(start);
        EXPECT_GE(slept, seconds);
        EXPECT_LT(slept, seconds + 0.5);
    }
}

TEST(SystemClock, WakesWhenAHandleBecomesReadable) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(write(fds[1], "k", 1), 1);
    });
    SystemClock clock;
    std::array<int, 2> handles{-1, fds[0]};
    auto start = std::chrono::steady_clock::now();
    clock.sleep(10.0, handles);
    double slept = seconds_since(start);
    writer.join();
    EXPECT_LT(slept, 2.0);
    close(fds[0]);
    close(fds[1]);
}

// A full pipe whose reader takes some bytes: the sleep ends then, not at its time.
TEST(SystemClock, WakesWhenAHandleCanTakeOutputAgain) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    std::array<char, 4096> block{};
    while (write(fds[1], block.data(), block.size()) > 0) {
    }
    SystemClock clock;
    std::array<int, 1> writable{fds[1]};
    auto start = std::chrono::steady_clock::now();
    clock.sleep(0.05, {}, writable);
    EXPECT_GE(seconds_since(start), 0.05) << "a full pipe does not wake it";
    std::thread reader([&] {
        std::this_thread::sleep_for(20ms);
        for (int i = 0; i < 16; ++i) EXPECT_GT(read(fds[0], block.data(), block.size()), 0);
    });
    start = std::chrono::steady_clock::now();
    clock.sleep(10.0, {}, writable);
    double slept = seconds_since(start);
    reader.join();
    EXPECT_LT(slept, 2.0);
    close(fds[0]);
    close(fds[1]);
}

// Runs `body` in a time zone five and a half hours east of UTC.
class EastOfGreenwich {
  public:
    EastOfGreenwich() {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        setenv("TZ", "IST-5:30", 1);
        tzset();
    }
    ~EastOfGreenwich() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    std::optional<std::string> saved_;
};

TEST(SystemClock, TellsLocalTimeWithItsOffset) {
    EastOfGreenwich zone;
    SystemClock clock;
    const long expected = (static_cast<long>(std::time(nullptr)) + 5 * 3600 + 30 * 60) % 86400;
    const CivilTime civil = clock.civil_time();
    // A second may tick between the readings.
    long diff = std::labs(civil.hour * 3600L + civil.minute * 60L + civil.second - expected);
    EXPECT_LE(std::min(diff, 86400 - diff), 1)
        << civil.hour << ":" << civil.minute << ":" << civil.second << " vs " << expected;
    EXPECT_EQ(civil.utc_offset_minutes, 5 * 60 + 30);
    EXPECT_GE(civil.year, 2024);
    EXPECT_GE(civil.month, 1);
    EXPECT_LE(civil.month, 12);
    EXPECT_GE(civil.day, 1);
    EXPECT_LE(civil.day, 31);
    EXPECT_GE(civil.millisecond, 0);
    EXPECT_LE(civil.millisecond, 999);
}

// The steady clock counts from the clock's creation, at the pace of the machine's monotonic
// clock: no time of day, no day that starts again.
TEST(SystemClock, MeasuresOnTheMonotonicClock) {
    auto made = std::chrono::steady_clock::now();
    SystemClock clock;
    double first = clock.now();
    EXPECT_GE(first, 0.0);
    EXPECT_LT(first, 0.5);
    clock.sleep(0.05, {});
    double second = clock.now();
    double steady = seconds_since(made);
    EXPECT_GE(second - first, 0.05);
    EXPECT_LE(second, steady + 1e-3);
    EXPECT_GT(second, steady - 0.5);
}

}  // namespace
}  // namespace kestovan
