#pragma once
// The serial port on a POSIX terminal device: raw 8N1 without flow control, held for exclusive
// use, read without blocking whenever the program waits.

#include <termios.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "link/port_map.h"
#include "link/receive_buffer.h"
#include "program/serial_port.h"

namespace kestovan {

class PosixSerialPort : public SerialPort {
  public:
    // `write_timeout` bounds a write the driver cannot take: with no flow control that only
    // happens when the transmitter is stuck.
    explicit PosixSerialPort(PortMap map,
                             std::chrono::milliseconds write_timeout = std::chrono::seconds(2));
    ~PosixSerialPort() override;
    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;

    void open(const std::string& port_name, int baud, int buffer_size) override;
    void close() override;
    // True from a successful open until close(), also after a failure: the failure stays
    // reported until the port is closed or opened again.
    bool is_open() const override { return open_; }
    void write_byte(uint8_t byte) override { write_bytes(std::span<const uint8_t>(&byte, 1)); }
    void write_bytes(std::span<const uint8_t> bytes) override;
    void pump() override;
    void check() override;
    int32_t waiting_count() const override { return buffer_.size(); }
    int64_t lost_count() const override { return buffer_.lost(); }
    int take_byte() override { return buffer_.take(); }
    int peek_byte(int32_t index) const override { return buffer_.peek(index); }
    std::string device_of(const std::string& port_name) const override {
        return map_.device_for(port_name).value_or("");
    }
    int wait_handle() const override { return fd_; }
    void wake_on_bytes(int32_t count) override;

    // For a crash handler, so it makes one async-signal-safe call: lifts the exclusive mark
    // from the device that `port` (a PosixSerialPort) holds. The kernel closes a dead program's
    // descriptor and drops its lock, but on a tty that another program still holds open (the
    // module's end of a pseudo-terminal) the mark stays and would shut out the next program.
    static void release_after_crash(void* port) noexcept;

  private:
    std::string where() const;  // "COM1: (/dev/ttyS0)"
    [[noreturn]] void throw_not_usable() const;
    // Keeps `cause` for check() and write_byte(), and lets go of the device so it can be
    // replugged; the bytes already received stay in the buffer.
    void latch_failure(const std::string& cause);
    void release_descriptor();
    // How a read_all() ended: it took what the driver held (EAGAIN or a short read), or a read
    // gave 0 bytes, or one failed with `error`.
    struct ReadEnd {
        bool got_any = false;
        bool read_zero = false;
        int error = 0;
    };
    // Reads everything the driver holds into the buffer.
    ReadEnd read_all();
    // read_all(), and the cause of a failure, if any; a device that reported input and then
    // gave no byte has hung up.
    std::optional<std::string> read_available(bool input_reported);

    PortMap map_;
    std::chrono::milliseconds write_timeout_;
    std::string name_;
    std::string device_;
    int fd_ = -1;
    // The descriptor while it carries our exclusive mark, for release_after_crash().
    std::atomic<int> exclusive_fd_{-1};
    static_assert(std::atomic<int>::is_always_lock_free);
    termios settings_{};      // as set at opening; the wake threshold changes only VMIN
    int wake_threshold_ = 1;  // the driver's VMIN: poll() reports input from this many bytes
    bool open_ = false;
    std::optional<std::string> failure_;
    ReceiveBuffer buffer_;
};

}  // namespace kestovan
