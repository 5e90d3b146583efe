// reference_reader: the fastest reader of conversions a T417 module allows, as the yardstick of
// the readout benchmark. It signs on at 9600 baud with 24-bit words, bipolar input, filter code
// 19 (about 1027 Hz) and no averaging, then does nothing but request a conversion (129, 0, 129)
// and read its four reply bytes, back to back, for the given number of seconds.
//
//   reference_reader DEVICE SECONDS
//
// Prints "readings N seconds S per_second R" at the end; any wrong or missing reply ends it
// with status 1 and a message.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t probe = 0;
constexpr uint8_t probe_answer = 3;
constexpr uint8_t rate_request = 136;
constexpr uint8_t rate_9600 = 0;
constexpr uint8_t conversion = 129;
// Control register: gain 1, running; 24-bit words, bipolar; filter code 19 (1027.96 Hz).
constexpr uint8_t control_high = 0;
constexpr uint8_t control_mid = 0x80;
constexpr uint8_t control_low = 19;
constexpr int sign_on_attempts = 49;

void pause(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

class Line {
  public:
    explicit Line(const std::string& device) {
        fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error("cannot open " + device);
        set_rate(B300);
    }
    ~Line() { ::close(fd_); }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // Raw 8N1 at the given rate. A read returns once `least` bytes are in, so the steady
    // loop wakes once per reply rather than once per byte.
    void set_rate(speed_t speed, int least = 1) {
        termios tio{};
        if (::tcgetattr(fd_, &tio) != 0) throw std::runtime_error("tcgetattr");
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        tio.c_cc[VMIN] = static_cast<cc_t>(least);
        tio.c_cc[VTIME] = 0;
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
        if (::tcsetattr(fd_, TCSANOW, &tio) != 0) throw std::runtime_error("tcsetattr");
    }

    void send(const Bytes& bytes) {
        if (::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("write failed");
    }

    // Everything waiting now, without blocking.
    Bytes drain() {
        Bytes got;
        pollfd p{fd_, POLLIN, 0};
        while (::poll(&p, 1, 0) == 1) {
            uint8_t buffer[64];
            ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

    // Exactly `count` bytes within `seconds`, else an error naming `what`.
    Bytes await(size_t count, double seconds, const char* what) {
        Bytes got;
        auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (got.size() < count) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1)
                throw std::runtime_error(std::string("no reply: ") + what);
            uint8_t buffer[16];
            ssize_t n = ::read(fd_, buffer, count - got.size());
            if (n <= 0) throw std::runtime_error("read failed");
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

    // The steady loop's read: blocks until the whole reply is in.
    void read_exactly(uint8_t* buffer, size_t count) {
        size_t have = 0;
        while (have < count) {
            ssize_t n = ::read(fd_, buffer + have, count - have);
            if (n <= 0) throw std::runtime_error("read failed");
            have += static_cast<size_t>(n);
        }
    }

  private:
    int fd_ = -1;
};

Bytes frame(uint8_t code, uint8_t data) {
    return {code, data, static_cast<uint8_t>(code + data)};
}

void sign_on(Line& line) {
    for (int attempt = 1;; ++attempt) {
        if (attempt > sign_on_attempts) throw std::runtime_error("can't sign on");
        pause(0.2);
        line.send({probe});
        pause(0.2);
        Bytes answer = line.drain();
        if (!answer.empty() && answer.back() == probe_answer) break;
    }
    pause(0.2);
    line.send({rate_request});
    pause(0.1);
    line.send({rate_9600});
    if (line.await(1, 1.0, "rate echo")[0] != rate_9600) throw std::runtime_error("bad baud");
    line.set_rate(B9600);
    pause(0.1);
    Bytes block = {probe};  // ends the echo phase
    for (const Bytes& f : {frame(control_high, control_mid), frame(control_low, control_mid),
                           frame(0, 0) /* averaging exponent 0 */, frame(0, 1) /* live */})
        block.insert(block.end(), f.begin(), f.end());
    line.send(block);
    Bytes read_back = line.await(3, 2.1, "mode registers");
    if ((read_back[0] & 31) != control_high || read_back[1] != control_mid ||
        read_back[2] != control_low)
        throw std::runtime_error("bad mode registers");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: reference_reader DEVICE SECONDS\n");
        return 2;
    }
    double seconds = std::atof(argv[2]);
    try {
        Line line(argv[1]);
        sign_on(line);
        constexpr size_t reply_size = 4;  // token and a 24-bit count
        line.set_rate(B9600, reply_size);
        const Bytes request = frame(conversion, 0);
        std::array<uint8_t, reply_size> reply{};
        long readings = 0;
        auto start = Clock::now();
        auto end = start + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            line.send(request);
            line.read_exactly(reply.data(), reply.size());
            if (reply[0] != conversion) throw std::runtime_error("wrong conversion token");
            ++readings;
        }
        double took = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("readings %ld seconds %.3f per_second %.2f\n", readings, took, readings / took);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "reference_reader: %s\n", e.what());
        return 1;
    }
    return 0;
}
