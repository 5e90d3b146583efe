#pragma once
// The serial port seam. A port is opened by its name ("COM1:", "COM2:"), which the
// implementation maps to a device; bytes that arrive are moved into a receive buffer of the
// size given at opening whenever the program waits (pump).

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

namespace kestovan {

// Every failure of the serial layer: an open that fails, a write or read that fails, a device
// that went away. The text names the port and the cause.
class PortError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    // `lasting`: a failure that waiting cannot mend (no such device, no serial device, no
    // permission), unlike a port another program holds. `advice`: what the user can do about
    // it, or "".
    PortError(const std::string& what, bool lasting, std::string advice = "")
        : std::runtime_error(what), lasting_(lasting), advice_(std::move(advice)) {}
    bool lasting() const { return lasting_; }
    const std::string& advice() const { return advice_; }

  private:
    bool lasting_ = false;
    std::string advice_;
};

class SerialPort {
  public:
    virtual ~SerialPort() = default;
    // Closes the port if open, then opens `port_name` at `baud`, 8N1, raw, no flow control,
    // with an empty receive buffer of `buffer_size` bytes. Throws PortError.
    virtual void open(const std::string& port_name, int baud, int buffer_size) = 0;
    // Closes the port and discards the receive buffer. Never throws.
    virtual void close() = 0;
    virtual bool is_open() const = 0;
    // Writes one byte. Throws PortError when the port is closed or has failed.
    virtual void write_byte(uint8_t byte) = 0;
    // The bytes in order, back to back, as one write where the port can: a command frame then
    // costs one system call, not three.
    virtual void write_bytes(std::span<const uint8_t> bytes) {
        for (uint8_t b : bytes) write_byte(b);
    }
    // Moves the bytes that have arrived into the receive buffer. Never throws: a device failure
    // is kept and raised by the next check() or write_byte().
    virtual void pump() = 0;
    // Throws the PortError of a failure seen by pump(), if any.
    virtual void check() = 0;
    // Bytes in the receive buffer (no pump).
    virtual int32_t waiting_count() const = 0;
    // Bytes that arrived while the receive buffer was full and were dropped, since the port
    // was last opened.
    virtual int64_t lost_count() const = 0;
    // The oldest byte of the receive buffer, or -1 when it is empty.
    virtual int take_byte() = 0;
    // The byte `index` places behind the oldest, left in the buffer; -1 past the last.
    virtual int peek_byte(int32_t index) const = 0;
    // The device a port name leads to on this machine ("/dev/ttyUSB0"), for the header of the
    // record files; "" when it leads to none.
    virtual std::string device_of(const std::string& port_name) const {
        (void)port_name;
        return "";
    }
    // A descriptor that becomes readable when bytes arrive, or -1.
    virtual int wait_handle() const = 0;
    // From now on the wait handle need only report input once `count` bytes are waiting, the
    // receive buffer included; 1 makes every arriving byte wake the program again. A hint: a
    // port may wake earlier, and pump() still takes whatever has arrived.
    virtual void wake_on_bytes(int32_t count) { (void)count; }
};

}  // namespace kestovan
