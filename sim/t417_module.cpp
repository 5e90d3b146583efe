// The module's line and protocol phases: when its bytes leave, the sign-on, the frame stream,
// master reset, cancel and framing errors.

#include "t417_module.h"

#include <algorithm>
#include <limits>

#include "t417_wire.h"

namespace kestovan::sim {

namespace {

constexpr double never = std::numeric_limits<double>::infinity();
constexpr uint64_t default_seed = 0x7417'2024'5EEDULL;

}  // namespace

using namespace wire;

T417Module::T417Module() : T417Module(default_seed) {}

T417Module::T417Module(uint64_t noise_seed, const Wiring& wiring) : signal_(noise_seed, wiring) {}

double T417Module::next_event_time() const {
    if (!completed_.empty()) return completed_.front().time;
    return std::min({line_.head_end(), job_.active ? job_.due : never, scan_due()});
}

void T417Module::advance_to(double t, std::vector<SentByte>& out) {
    run_until(t);
    out.insert(out.end(), completed_.begin(), completed_.end());
    completed_.clear();
}

void T417Module::run_until(double t) {
    for (;;) {
        double byte_end = line_.head_end();
        double job_end = job_.active ? job_.due : never;
        double scan_end = scan_due();
        double next = std::min({byte_end, job_end, scan_end});
        if (next == never || next > t) break;
        now_ = next;
        // A byte leaving at the same instant as a conversion ends goes first.
        if (byte_end <= job_end && byte_end <= scan_end) {
            finish_head();
        } else if (job_end <= scan_end) {
            finish_job();
        } else {
            scan_step();
        }
    }
    now_ = std::max(now_, t);
}

void T417Module::finish_head() {
    OutgoingByte byte = line_.pop_head();
    uint8_t value = byte.value;
    if (byte.checksum_reply) {
        value = static_cast<uint8_t>(state_.checksum + (faults_.bad_checksum ? 1 : 0));
        state_.checksum = 0;
    } else {
        state_.checksum = static_cast<uint8_t>(state_.checksum + value);
    }
    // The module counts what it meant to send; the corruption happens on the line.
    if (faults_.corrupt_next_bytes > 0) {
        value ^= 0x55;
        --faults_.corrupt_next_bytes;
    }
    if (byte.garbled) value ^= 0x55;
    if (now_ < faults_.cable_pulled_at) completed_.push_back({now_, value});
    if (byte.rate_after != 0) baud_ = byte.rate_after;
    line_.start_next(now_, baud_);
}

void T417Module::receive(uint8_t byte, double t, int host_baud) {
    run_until(t);
    if (faults_.silent || t >= faults_.cable_pulled_at) return;
    if (host_baud != baud_) {
        framing_error();
        return;
    }
    switch (state_.phase) {
        case Phase::start:
            on_start(byte);
            break;
        case Phase::rate_index:
            on_rate_index(byte);
            break;
        case Phase::echo:
            on_echo(byte);
            break;
        case Phase::mode_block:
            frame_.push_back(byte);
            if (frame_.size() == mode_block_size) on_mode_block();
            break;
        case Phase::scan_setup:
            frame_.push_back(byte);
            if (frame_.size() == scan_setup_size) on_scan_setup();
            break;
        case Phase::warm_start_block:
            frame_.push_back(byte);
            if (frame_.size() == warm_start_block_size) on_warm_start_block();
            break;
        case Phase::operating:
        case Phase::scanning:
            on_operating(byte);
            break;
    }
}

void T417Module::on_start(uint8_t byte) {
    if (byte == reset_byte) {
        send(answer_to_reset());
    } else if (byte == rate_request) {
        state_.checksum = 0;
        state_.phase = Phase::rate_index;
    }
    // Anything else is line noise to a module that has not been signed on.
}

void T417Module::on_rate_index(uint8_t byte) {
    if (byte >= rates.size()) {
        send(error_baud);
        state_.phase = Phase::start;
        return;
    }
    if (faults_.wrong_rate_echo) {
        // A garbled echo, and the module stays where it was: at 300 baud, waiting for a probe.
        send(static_cast<uint8_t>((byte + 1) % rates.size()));
        state_.phase = Phase::start;
        return;
    }
    // The echo still goes out at the old rate; the new one holds once it has left.
    send(byte, rates[byte]);
    state_.phase = Phase::echo;
}

void T417Module::on_echo(uint8_t byte) {
    if (byte == reset_byte) {
        frame_.clear();
        state_.phase = Phase::mode_block;
        return;
    }
    send(faults_.wrong_echo ? 0 : byte);
}

bool T417Module::block_frames_valid() {
    for (size_t i = 0; i + frame_size <= frame_.size(); i += frame_size) {
        if (static_cast<uint8_t>(frame_[i] + frame_[i + 1]) != frame_[i + 2]) {
            frame_.clear();
            send(error_checksum);
            return false;
        }
    }
    return true;
}

void T417Module::on_mode_block() {
    if (!block_frames_valid()) {
        // The module still waits for a good block after a fresh 0.
        state_.phase = Phase::echo;
        return;
    }
    state_.control_high = frame_[0];
    state_.control_low = frame_[3];
    state_.control_mid = frame_[4];
    state_.averaging_exponent = frame_[6];
    state_.averaging_aux = frame_[7];
    state_.mode_option = frame_[9];
    state_.live_mode = frame_[10] != 0;
    state_.scan.ready = false;
    frame_.clear();
    send_register_read_back();
    state_.phase = state_.live_mode ? Phase::operating : Phase::scan_setup;
}

void T417Module::on_scan_setup() {
    if (block_frames_valid()) {
        state_.scan.interval = {frame_[0], frame_[1], frame_[3]};
        state_.scan.channel_codes = {frame_[4], frame_[6],  frame_[7],
                                     frame_[9], frame_[10], frame_[12]};
        state_.scan.ready = true;
        frame_.clear();
    }
    state_.phase = Phase::operating;
}

void T417Module::on_warm_start_block() {
    if (block_frames_valid()) {
        state_.control_high = frame_[0];
        state_.control_low = frame_[3];
        state_.control_mid = frame_[4];
        frame_.clear();
        send_register_read_back();
    }
    state_.phase = Phase::operating;
}

void T417Module::on_operating(uint8_t byte) {
    if (frame_.empty()) {
        if (byte == reset_byte) {
            master_reset();
            return;
        }
        if (byte == cancel_byte) {
            if (state_.phase == Phase::scanning) {
                // A scan is cut short at once and silently: the host reads what it already has.
                drop_pending();
                state_.phase = Phase::operating;
                return;
            }
            cancel();
            return;
        }
    }
    frame_.push_back(byte);
    if (frame_.size() < frame_size) return;
    uint8_t code = frame_[0];
    uint8_t data = frame_[1];
    uint8_t sum = frame_[2];
    frame_.clear();
    if (static_cast<uint8_t>(code + data) != sum) {
        send(error_checksum);
        return;
    }
    if (state_.phase == Phase::scanning) {
        on_scanning(code, data);
        return;
    }
    execute(code, data);
}

void T417Module::master_reset() {
    drop_pending();
    state_.phase = Phase::start;
    // The registers survive: the host programs them again at its next sign-on, and the DAC
    // outputs keep their counts.
    send(answer_to_reset(), start_baud);
}

void T417Module::cancel() {
    drop_pending();
    send(faults_.wrong_cancel_echo ? static_cast<uint8_t>(cancel_byte + 1) : cancel_byte);
}

uint8_t T417Module::answer_to_reset() const {
    return faults_.wrong_reset_answer ? static_cast<uint8_t>(reset_answer + 1) : reset_answer;
}

void T417Module::framing_error() {
    drop_pending();
    state_.phase = Phase::start;
    baud_ = start_baud;
}

void T417Module::drop_pending() {
    job_.active = false;
    scan_ = {};
    line_.drop_unstarted(now_);
    frame_.clear();
}

void T417Module::send(uint8_t value, int rate_after) {
    line_.queue({.value = value, .rate_after = rate_after}, now_, baud_);
}

void T417Module::send_token(uint8_t code) {
    send(faults_.wrong_token ? static_cast<uint8_t>(code + 1) : code);
}

void T417Module::send_register_read_back() {
    // Bits 7-5 of the high byte are the converter's operating mode, which the host leaves alone.
    send(faults_.mode_bits_in_read_back ? static_cast<uint8_t>(state_.control_high | 0xE0)
                                        : state_.control_high);
    send(faults_.wrong_read_back ? static_cast<uint8_t>(state_.control_mid ^ 1)
                                 : state_.control_mid);
    send(state_.control_low);
}

}  // namespace kestovan::sim
