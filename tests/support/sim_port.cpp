/*
 * Simulates the serial line between the program and the module model. Each written byte is queued
 * with an arrival time set by a line rate of ten bits per byte. advance_to then interleaves those
 * arrivals with the module's own events on the virtual clock. Module output is always logged to
 * the wire, but it reaches the receive buffer only while the port is open and has not failed.
 */
#include "support/sim_port.h"

#include <algorithm>

namespace kestovan::testing {

// Registering with the clock is what makes advance_to run as virtual time moves.
SimPort::SimPort(VirtualClock& clock, sim::T417Module& module) : clock_(clock), module_(module) {
    clock.add(*this);
}

void SimPort::open(const std::string& port_name, int baud, int buffer_size) {
    close();
    if (port_name != "COM1:" && port_name != "COM2:")
        throw PortError(port_name + " is not a serial port name");
    if (!connected_) throw PortError(port_name + " (simulated): no such device");
    // The checks run in this order: a bad name is reported first, then a missing device, then a
    // refusal set by refuse_opening.
    if (refusal_) throw *refusal_;
    open_ = true;
    failure_.reset();
    baud_ = baud;
    name_ = port_name;
    buffer_.reset(buffer_size);
    opens_.push_back(port_name + " " + std::to_string(baud));
}

void SimPort::close() {
    open_ = false;
    failure_.reset();
    buffer_.clear();
}

void SimPort::check() {
    if (failure_) throw PortError(*failure_);
}

void SimPort::write_byte(uint8_t byte) {
    check();
    if (!open_) throw PortError(name_ + " is not open");
    double now = clock_.absolute();
    // Bytes queue behind each other. At 300 baud each byte takes 10/300 s, so two writes at time 0
    // reach the module at about 0.033 s and 0.067 s.
    line_free_ = std::max(now, line_free_) + 10.0 / baud_;
    to_module_.push_back({line_free_, byte, baud_});
    wire_.push_back({now, true, byte});
}

void SimPort::arrive(const std::vector<int>& bytes) {
    for (int b : bytes) deliver({clock_.absolute(), static_cast<uint8_t>(b)});
}

void SimPort::disconnect() {
    connected_ = false;
    // A closed port records no failure; an open one fails on its next check and stops taking
    // delivered bytes.
    if (open_) failure_ = name_ + " (simulated): the device hung up";
}

double SimPort::next_event_time() const {
    double next = module_.next_event_time();
    if (!to_module_.empty()) next = std::min(next, to_module_.front().arrival);
    return next;
}

void SimPort::deliver(const sim::SentByte& b) {
    wire_.push_back({b.time, false, b.value});
    if (open_ && !failure_) buffer_.push(b.value);
}

void SimPort::advance_to(double t) {
    std::vector<sim::SentByte> out;
    for (;;) {
        double host_next = to_module_.empty() ? never : to_module_.front().arrival;
        double module_next = module_.next_event_time();
        double next = std::min(host_next, module_next);
        if (next > t) break;
        out.clear();
        // On a tie the host byte goes first, after the module has been advanced to that moment.
        if (host_next <= module_next) {
            module_.advance_to(host_next, out);
            InFlight b = to_module_.front();
            to_module_.pop_front();
            // A byte still in flight when the adapter is pulled out is dropped.
            if (connected_) module_.receive(b.value, b.arrival, b.baud);
        } else {
            module_.advance_to(module_next, out);
        }
        for (const auto& b : out) deliver(b);
    }
    // Finally the module is brought up to t itself, so its state matches the clock even when
    // nothing happens at t.
    out.clear();
    module_.advance_to(t, out);
    for (const auto& b : out) deliver(b);
}

std::vector<int> SimPort::host_bytes() const {
    std::vector<int> v;
    for (const auto& w : wire_)
        if (w.from_host) v.push_back(w.value);
    return v;
}

std::vector<int> SimPort::module_bytes() const {
    std::vector<int> v;
    for (const auto& w : wire_)
        if (!w.from_host) v.push_back(w.value);
    return v;
}

}  // namespace kestovan::testing
