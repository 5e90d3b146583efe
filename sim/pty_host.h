#pragma once
// Serves a simulated T417 module on a pseudo-terminal in real time, so a program's real serial
// code can talk to it through the slave device.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "link/port_map.h"
#include "simulation_switches.h"
#include "t417_module.h"

namespace kestovan::sim {

class PtyHost {
  public:
    // Opens the pseudo-terminal pair (raw, 300 baud) and keeps a slave descriptor of its own,
    // so the device never hangs up while a program closes and reopens it. Throws
    // std::system_error when the pair cannot be made.
    explicit PtyHost(const SimulationSetup& setup = {});
    ~PtyHost();
    PtyHost(const PtyHost&) = delete;
    PtyHost& operator=(const PtyHost&) = delete;

    // The device a program opens to reach the module, e.g. /dev/pts/7.
    const std::string& slave_path() const { return slave_path_; }

    // Serves on a thread of its own until stop().
    void start();
    // Ends the serving promptly and joins the thread of start(). Safe to repeat; a stopped host
    // does not serve again.
    void stop();
    // Serves in the calling thread until request_stop() or stop() from elsewhere.
    void run();
    // Asks the serving loop to end; async-signal-safe, so a signal handler may call it.
    void request_stop() noexcept;
    // Called in the serving thread right after each write of the module's bytes to the line,
    // with the bytes written: from then on the program on the slave side can read them. Set it
    // before serving.
    void on_sent(std::function<void(const char* bytes, size_t count)> observer) {
        sent_observer_ = std::move(observer);
    }
    // Called like on_sent for the bytes the line lost (see set_line_limit).
    void on_lost(std::function<void(const char* bytes, size_t count)> observer) {
        lost_observer_ = std::move(observer);
    }
    // From now on the line holds at most `bytes` bytes the program has not read; what the module
    // sends beyond them is lost, as a serial port's receiver loses what overruns its buffer.
    // Without it the module waits for the program, as the pseudo-terminal lets it. Set it before
    // serving.
    void set_line_limit(size_t bytes) { line_limit_ = bytes; }
    // The module's conversion replies so far; any thread may ask while it serves.
    uint64_t conversions_served() const { return conversions_served_.load(); }

  private:
    void serve();
    void take_input(double now);
    void flush_output();
    int host_baud() const;
    double seconds() const;

    T417Module module_;
    std::string slave_path_;
    int master_ = -1;
    int slave_ = -1;
    int wake_ = -1;        // eventfd written by request_stop()
    std::string backlog_;  // bytes due but not yet taken by the pseudo-terminal
    std::function<void(const char*, size_t)> sent_observer_;
    std::function<void(const char*, size_t)> lost_observer_;
    size_t line_limit_ = 0;  // 0: no limit
    std::thread thread_;
    std::atomic<bool> stop_requested_{false};
    std::atomic<uint64_t> conversions_served_{0};
    double origin_ = 0;
};

// The simulated module of `--simulate`: served on a pseudo-terminal of its own thread, so the
// program's real serial code is what talks to it, with both port names pointed at it.
std::unique_ptr<PtyHost> simulate_module(PortMap& ports, const SimulationSetup& setup = {});

}  // namespace kestovan::sim
