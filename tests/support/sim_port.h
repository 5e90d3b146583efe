#pragma once
// The serial port of the test machine: an in-memory line to the module model on virtual time,
// with line timing of ten bits per byte and a log of every byte on the wire.

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "link/port_map.h"
#include "link/receive_buffer.h"
#include "program/serial_port.h"
#include "support/virtual_clock.h"
#include "t417_module.h"

namespace kestovan::testing {

struct WireByte {
    double time;     // host bytes: when written; module bytes: when fully received
    bool from_host;  // false: from the module
    int value;
};

class SimPort : public SerialPort, public VirtualClock::Participant {
  public:
    SimPort(VirtualClock& clock, sim::T417Module& module);

    void open(const std::string& port_name, int baud, int buffer_size) override;
    void close() override;
    bool is_open() const override { return open_; }
    void write_byte(uint8_t byte) override;
    void pump() override {}
    void check() override;
    int32_t waiting_count() const override { return buffer_.size(); }
    int64_t lost_count() const override { return buffer_.lost(); }
    int take_byte() override { return buffer_.take(); }
    int peek_byte(int32_t index) const override { return buffer_.peek(index); }
    // The test machine's port names lead where a machine's do by default.
    std::string device_of(const std::string& port_name) const override {
        return PortMap{}.device_for(port_name).value_or("");
    }
    int wait_handle() const override { return -1; }

    double next_event_time() const override;
    void advance_to(double t) override;

    // Bytes that arrive now as if the module had sent them (for replies the model never gives).
    void arrive(const std::vector<int>& bytes);
    // The adapter is pulled out: the open port fails and opening fails until reconnect().
    void disconnect();
    void reconnect() { connected_ = true; }
    // Every open fails with `failure` (a device that is not there, no permission ...) until
    // called again with nothing.
    void refuse_opening(std::optional<PortError> failure) { refusal_ = std::move(failure); }

    const std::vector<WireByte>& wire() const { return wire_; }
    std::vector<int> host_bytes() const;
    std::vector<int> module_bytes() const;
    int baud() const { return baud_; }
    std::vector<std::string> opens() const { return opens_; }  // "COM1: 300" per opening

  private:
    struct InFlight {
        double arrival;
        uint8_t value;
        int baud;
    };
    void deliver(const sim::SentByte& b);

    VirtualClock& clock_;
    sim::T417Module& module_;
    ReceiveBuffer buffer_;
    std::deque<InFlight> to_module_;
    double line_free_ = 0;
    bool open_ = false;
    bool connected_ = true;
    std::optional<std::string> failure_;
    std::optional<PortError> refusal_;
    int baud_ = 0;
    std::string name_;
    std::vector<WireByte> wire_;
    std::vector<std::string> opens_;
};

}  // namespace kestovan::testing
