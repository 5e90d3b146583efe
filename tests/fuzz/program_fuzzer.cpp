// The whole program on virtual time against the module model, with keys, module faults and
// stray bytes chosen by the fuzzer and scheduled at chosen moments, recording or not. The module
// answers as the real one does unless told otherwise, so signed-on screens (live readout, command
// menu, DAC screen, scan screen, scan run and data pages) are reached often, not only the serial
// menu.
//
// Whatever happens: no crash, no exception out of the program (every failure ends in the error
// report, whose Q restarts it), no byte outside 0 to 255 meant for the wire (the link reports
// such a program fault), no number held that is not finite, and no spinning: the
// program sleeps no more often than the clock ticks, bytes and keys can wake it.
//
// The input, byte by byte (make_seeds.py writes seeds in this form):
//   setup byte   bits 0-2: KESTOVAN.CFG (see configuration_files), bits 3-4: time of day at
//                the start (see start_times), bits 5-6: how many of the file's values are
//                replaced, each by two more bytes (see with_odd_values), bit 7: recording on
//                (--record into a folder of the run's own)
//   then events  one byte each: high four bits the kind, low four the delay after the previous
//                event (see delays), followed by the kind's own bytes:
//     0-6, 12-15 a key: one byte, an index into keys, or itself when past the end
//     7          a typed number and Enter: one byte, an index into typed_numbers
//     8          a module fault: one byte, its low four bits the fault, the high four a count
//     9          bytes from the line: one byte n, then n % 8 + 1 bytes
//     10         the adapter is pulled out, or plugged back in
//     11         nothing: time passes

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/program_start.h"
#include "config/configuration_file.h"
#include "console/terminal.h"
#include "fuzz_check.h"
#include "record/directory_store.h"
#include "record/recorder.h"
#include "support/test_machine.h"

namespace kestovan::fuzzing {
namespace {

// The operator's side: keys the driver types, and nothing kept of the screens shown (the screen
// model itself is checked and printed with a finding).
class Keyboard : public Terminal {
  public:
    void type(const std::string& keys) { keys_ += keys; }
    void present(const Screen&) override {}
    void read_keys(std::string& keys) override {
        keys += keys_;
        keys_.clear();
    }
    void bell() override {}
    int wait_handle() const override { return -1; }

  private:
    std::string keys_;
};

// The program with the module model behind the simulated line, on virtual time, in a folder of
// its own for KESTOVAN.CFG.
struct Machine {
    testing::ScratchDirectory directory;
    testing::VirtualClock clock;
    Keyboard keyboard;
    Console console{keyboard};
    sim::T417Module module;
    testing::SimPort port{clock, module};
    Program program{console, port, clock};

    std::string screen() const { return console.screen().text(); }
};

// Record lines of a first start, and variants that start from other settings.
const std::array<const char*, 8> configuration_files = {
    nullptr,  // no file: the read message and the built-in settings
    "0,135,161,7,0,0\r\n0,0,\"COM1:\",512,1,0,1,10.00064,128\r\n0,0,0,0,0,0\r\n0\r\n0,0,0,1,0,"
    "0\r\n",
    // 300 baud, 16-bit words, unipolar, gain 8
    "0,0,0,2,0,0\r\n0,5,\"COM1:\",512,1,1,8,10,0\r\n0,0,0,0,0,0\r\n0\r\n0,0,0,1,0,0\r\n",
    // a Normal scan over channels 0 and 3, 5 s apart, DAC enabled
    "0,0,0,0,0,0\r\n8,0,\"COM1:\",2048,1,0,1,10,128\r\n3,16,16,39,16,16\r\n0\r\n"
    "0,0,0,5,1,0\r\n",
    // a Self-Calibration scan over three channels at 2400 baud, 1 s apart
    "0,0,0,1,0,0\r\n0,2,\"COM1:\",4096,1,0,1,50,128\r\n1,18,35,16,16,16\r\n0\r\n"
    "0,0,0,1,2,0\r\n",
    // a Single Channel scan on channel 2, code 5, 0.5 s apart, averaging 4
    "0,0,0,2,0,2\r\n0,0,\"COM1:\",512,4,0,1,10,128\r\n0,0,0,0,0,0\r\n37\r\n0,0,0,.5,0,0\r\n",
    // a small receive buffer and a fast rate
    "0,0,0,5,0,0\r\n0,0,\"COM2:\",64,1,0,2,105,128\r\n16,16,16,16,16,255\r\n0\r\n"
    "0,0,0,.2,1,0\r\n",
    // a file that breaks off: the read message, then the built-in settings
    "0,135,161,7,0,0\r\n0,1,\"COM1:\"",
};

class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Values a file edited by hand or damaged may hold in place of one of the record's: out of
// range, at the edges of the ranges, not numbers at all.
// clang-format off
const std::vector<std::string> odd_values = {
    "-1", "0", "1", "2", "7", "8", "15", "16", "17", "128", "255", "256",       // codes, indices
    "32767", "-32768", "65535", "7.5", "-0",                                    // integers
    ".001", "1E30", "-1E30", "1E-30", "3386", "3387", "99999", "105", "19532",  // rates, times
    "\"COM2:\"", "\"\"", "\"COM1: a name longer than the menu row has room for\"",  // ports
    "x", ""};
// clang-format on

// The file's values, one replaced per pair of bytes that follows: an index into its values and
// one into odd_values.
std::string with_odd_values(std::string file, Input& in, int count) {
    std::vector<std::string> values(1);
    for (char c : file) {
        if (c == ',' || c == '\n')
            values.emplace_back();
        else if (c != '\r')
            values.back() += c;
    }
    for (int i = 0; i < count; ++i) {
        size_t at = in.byte() % values.size();
        values[at] = odd_values[in.byte() % odd_values.size()];
    }
    std::string out;
    for (const std::string& v : values) out += v + ",";
    return out;
}

const std::array<double, 4> start_times = {12 * 3600.0, 86400 - 60.0, 86400 - 8.0, 0.0};

const std::array<double, 16> delays = {0,   0.001, 0.005, 0.02, 0.055, 0.1, 0.25, 0.5,
                                       1.0, 2.0,   3.0,   5.0,  10.0,  21., 45.,  120.};

// The keys the screens know, the frequent ones more than once; a cursor or function key is its
// pair of characters.
const std::vector<std::string> keys = {
    "\r",
    "\x1b",
    " ",
    "0",
    "1",
    "2",
    "3",
    "4",
    "5",
    "6",
    "7",
    "8",
    "9",
    "A",
    "B",
    "C",
    "D",
    "E",
    "F",
    "G",
    "K",
    "M",
    "N",
    "O",
    "P",
    "Q",
    "R",
    "S",
    "U",
    "W",
    "Y",
    "Z",
    "H",
    "I",
    "J",
    "L",
    "T",
    "V",
    "X",
    "+",
    "-",
    ".",
    "\b",
    "\x7f",
    "m",
    "n",
    "q",
    "y",
    "z",
    "s",
    "\r",
    std::string("\0H", 2),
    std::string("\0P", 2),
    std::string("\0K", 2),
    std::string("\0M", 2),
    std::string("\0;", 2),
    "\x1b",
    " ",
    "Q",
    "M",
    "N",
    "Z",
    "\r",
};

const std::vector<std::string> typed_numbers = {
    "0",    "1",   "2",    "3",     "5",     "7",        "10",     "15",     "16",  "50",   "100",
    "255",  "256", "1000", "32767", "32768", "-1",       "-5",     "-32768", "2.5", ".5",   ".2",
    "1E30", "1D3", "9600", "19531", "3386",  "99999999", "0.0001", "abc",    "",    "4.99",
};

enum class Kind { key, number, fault, line_bytes, adapter, pause };

Kind kind_of(int high_bits) {
    if (high_bits <= 6 || high_bits >= 12) return Kind::key;
    switch (high_bits) {
        case 7:
            return Kind::number;
        case 8:
            return Kind::fault;
        case 9:
            return Kind::line_bytes;
        case 10:
            return Kind::adapter;
        default:
            return Kind::pause;
    }
}

// Virtual seconds a run may last after its last event, and at most in all.
constexpr double tail_seconds = 30;
constexpr double longest_run = 1800;
// Wakes a second of virtual time can bring: the clock ticks, both directions of a 9600-baud
// line byte by byte, keys; generously rounded up. Any wait may also wake once more for each
// event, and a few thousand times more in all.
constexpr double wakes_per_second = 4000;
constexpr long wakes_per_event = 50;
constexpr long spare_wakes = 5000;

// Acts out the input's events at their moments while the program waits, and watches how often
// it wakes.
class Driver : public testing::VirtualClock::Participant {
  public:
    struct Event {
        double time;
        Kind kind;
        std::string keys;  // a key or typed text
        std::vector<uint8_t> bytes;
        int fault = 0, count = 0;
    };

    Driver(Machine& m, std::vector<Event> events)
        : m_(m), events_(std::move(events)), start_(m.clock.absolute()) {
        m.clock.add(*this);
    }

    double next_event_time() const override {
        return next_ < events_.size() ? events_[next_].time : testing::never;
    }

    void advance_to(double t) override {
        check_wakes(t);
        while (next_ < events_.size() && events_[next_].time <= t) act(events_[next_++]);
    }

  private:
    void check_wakes(double t) {
        long budget = static_cast<long>(wakes_per_second * (t - start_)) +
                      wakes_per_event * static_cast<long>(events_.size()) + spare_wakes;
        if (m_.clock.sleeps() > budget)
            finding("the program sleeps between events, never spins",
                    std::to_string(m_.clock.sleeps()) + " wakes in " + std::to_string(t - start_) +
                        " s; screen:\n" + m_.screen());
        if (m_.program.error_text.find("Program fault") != std::string::npos)
            finding("no value outside 0 to 255 is meant for the wire",
                    m_.program.error_text + "\n" + m_.screen());
        check_numbers(m_.program);
    }

    // The numbers the screens show and the waits use are finite.
    static void check_numbers(const ProgramState& s) {
        const double values[] = {s.reading_volts,     s.volts_max,     s.volts_min,
                                 s.stat_deviation,    s.noise_bits,    s.reading_count,
                                 s.reply_timeout,     s.timer_mark,    s.sample_rate,
                                 s.averaging_factor,  s.scan_interval, s.min_scan_interval,
                                 s.max_scan_interval, s.transfer_time, s.dac_volts,
                                 s.dac_a_volts,       s.dac_b_volts,   s.scan_elapsed,
                                 s.scans_completed,   s.entry_value,   s.stat_sum};
        for (double v : values)
            if (!std::isfinite(v))
                finding("every number the program holds is finite",
                        "a value is " + std::to_string(v));
    }

    void act(const Event& e) {
        sim::Faults& f = m_.module.faults();
        switch (e.kind) {
            case Kind::key:
            case Kind::number:
                m_.keyboard.type(e.keys);
                break;
            case Kind::fault:
                switch (e.fault) {
                    case 0:
                        f.silent = !f.silent;
                        break;
                    case 1:
                        f.wrong_rate_echo = !f.wrong_rate_echo;
                        break;
                    case 2:
                        f.wrong_read_back = !f.wrong_read_back;
                        break;
                    case 3:
                        f.mode_bits_in_read_back = !f.mode_bits_in_read_back;
                        break;
                    case 4:
                        f.wrong_token = !f.wrong_token;
                        break;
                    case 5:
                        f.wrong_echo = !f.wrong_echo;
                        break;
                    case 6:
                    case 7:
                        f.corrupt_next_bytes = e.count + 1;
                        break;
                    case 8:
                        f.bad_checksum = !f.bad_checksum;
                        break;
                    case 9:
                        f.no_end_scan_token = !f.no_end_scan_token;
                        break;
                    case 10:
                        f.bad_framing_byte = e.count + 1;
                        break;
                    case 11:
                        m_.module.set_digital_inputs(static_cast<uint8_t>(e.count * 17));
                        break;
                    default:
                        f = sim::Faults{};
                        break;
                }
                break;
            case Kind::line_bytes:
                for (uint8_t b : e.bytes) m_.port.arrive({b});
                break;
            case Kind::adapter:
                if (adapter_out_)
                    m_.port.reconnect();
                else
                    m_.port.disconnect();
                adapter_out_ = !adapter_out_;
                break;
            case Kind::pause:
                break;
        }
    }

    Machine& m_;
    std::vector<Event> events_;
    size_t next_ = 0;
    double start_;
    bool adapter_out_ = false;
};

std::vector<Driver::Event> read_events(Input& in, double start) {
    std::vector<Driver::Event> events;
    double t = start;
    while (!in.done()) {
        uint8_t head = in.byte();
        t += delays[head & 15];
        if (t > start + longest_run - tail_seconds) break;
        Driver::Event e{t, kind_of(head >> 4), "", {}, 0, 0};
        switch (e.kind) {
            case Kind::key: {
                uint8_t k = in.byte();
                e.keys = k < keys.size() ? keys[k] : std::string(1, static_cast<char>(k));
                break;
            }
            case Kind::number:
                e.keys = typed_numbers[in.byte() % typed_numbers.size()] + "\r";
                break;
            case Kind::fault: {
                uint8_t f = in.byte();
                e.fault = f & 15;
                e.count = f >> 4;
                break;
            }
            case Kind::line_bytes: {
                int n = in.byte() % 8 + 1;
                for (int i = 0; i < n; ++i) e.bytes.push_back(in.byte());
                break;
            }
            default:
                break;
        }
        events.push_back(std::move(e));
    }
    return events;
}

void run(const uint8_t* data, size_t size) {
    Input in(data, size);
    uint8_t setup = in.byte();
    Machine m;
    if (const char* file = configuration_files[setup & 7])
        std::ofstream(configuration_file_name, std::ios::binary)
            << with_odd_values(file, in, setup >> 5 & 3);
    DirectoryStore store(m.directory.path() / "records");
    std::optional<Recorder> recorder;
    if (setup & 0x80) {
        std::filesystem::create_directory(m.directory.path() / "records");
        recorder.emplace(store);
        attach_recorder(m.program, *recorder);
    }
    m.clock.set(start_times[setup >> 3 & 3]);
    double start = m.clock.absolute();
    std::vector<Driver::Event> events = read_events(in, start);
    double end = (events.empty() ? start : events.back().time) + tail_seconds;
    m.clock.set_limit(end);
    Driver driver(m, std::move(events));
    try {
        run_program(m.program);
    } catch (const testing::ScriptExhausted&) {
        // The input has ended: the program waits for keys, or its time is up.
    } catch (const std::exception& e) {
        finding("every failure ends in the error report", e.what() + ("\n" + m.screen()));
    }
    // The last screen of each input, for checking what a seed reaches.
    if (std::getenv("KESTOVAN_FUZZ_SHOW_SCREEN")) std::fprintf(stderr, "%s\n", m.screen().c_str());
}

}  // namespace
}  // namespace kestovan::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kestovan::fuzzing::run(data, size);
    return 0;
}
