#pragma once
// A model of the T417 module on the far end of the serial line, driven by the bytes it receives
// and by time (seconds on any clock the caller keeps).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "line_transmitter.h"
#include "signal_source.h"
#include "t417_faults.h"
#include "t417_state.h"

namespace kestovan::sim {

struct SentByte {
    double time;  // when its last bit leaves the module
    uint8_t value;
};

class T417Module {
  public:
    static constexpr uint8_t version_byte = 23;

    T417Module();
    explicit T417Module(uint64_t noise_seed, const Wiring& wiring = {});

    // A byte from the host, fully received at time t (calls come in non-decreasing t), sent at
    // host_baud. A byte at a rate other than the module's own is a framing error: the module
    // drops back to its start state at 300 baud and answers nothing.
    void receive(uint8_t byte, double t, int host_baud);
    // When the next outgoing byte completes or an internal event is due; +infinity when idle.
    double next_event_time() const;
    // Runs the module up to time t and appends the bytes completed by then, in order.
    void advance_to(double t, std::vector<SentByte>& out);

    int baud() const { return baud_; }
    Faults& faults() { return faults_; }
    const ModuleState& state() const { return state_; }
    // Conversion replies the module has answered so far (calibrations and cancelled requests
    // not included), so a benchmark can count a program's readings from outside it.
    uint64_t conversions_served() const { return conversions_served_; }
    void set_digital_inputs(uint8_t bits) { state_.digital_inputs = bits; }
    // What the input channels carry besides their own levels: DAC outputs, sines.
    void set_wiring(const Wiring& wiring) { signal_.set_wiring(wiring); }
    // Conversions the module has taken on (command 129 accepted), cancelled ones included.
    long conversions_started() const { return conversions_started_; }

  private:
    // A conversion or calibration under way; its reply goes out when it is due.
    struct Job {
        bool active = false;
        double due = 0;
        uint8_t token = 0;
        int input = 0;
    };

    // A scan run: one scan per timer interval, each a fixed plan of readings, until stopped.
    struct ScanReading {
        int input = 0;
        int control_code = 0;
        double seconds = 0;  // conversion and settling before its bytes go out
    };
    struct ScanRun {
        bool active = false;
        bool framed = true;      // Normal and Self-Calibration scans carry 240 ... 15
        bool in_scan = false;    // between a scan's start and its last byte
        bool stopping = false;   // the stop frame came during a scan
        double interval = 0;     // seconds from one scan start to the next
        double first_start = 0;  // the run's first timer expiry: the start frame
        double next_start = 0;   // the timer expiry that begins the next scan
        int scans_started = 0;   // timer expiries used or lost so far
        double due = 0;          // the engine's next step
        std::vector<ScanReading> plan;
        size_t next_reading = 0;
        int framing_bytes = 0;  // framing bytes sent in this run
    };

    void run_until(double t);
    void finish_head();
    void finish_job();

    void on_start(uint8_t byte);
    void on_rate_index(uint8_t byte);
    void on_echo(uint8_t byte);
    void on_mode_block();
    void on_scan_setup();
    void on_warm_start_block();
    void on_operating(uint8_t byte);
    void execute(uint8_t code, uint8_t data);
    void start_job(uint8_t token, int input, double seconds);

    void on_scanning(uint8_t code, uint8_t data);
    void start_scan_run(uint8_t code);
    void scan_step();
    void end_scan_run();
    void send_framing(uint8_t marker);
    double scan_due() const;
    double interval_seconds() const;

    void master_reset();
    void cancel();
    void framing_error();
    void drop_pending();

    void send(uint8_t value, int rate_after = 0);
    void send_token(uint8_t code);
    uint8_t answer_to_reset() const;
    void send_register_read_back();
    // A reading's bytes, low byte first; `counted` readings (conversions and scan readings) are
    // the ones the garbled-reading fault counts.
    void send_reading(int input, int control_code = 0, bool counted = false);
    // True when the block's frames all carry a correct checksum; answers the error code if not.
    bool block_frames_valid();

    double conversion_seconds() const;
    double filter_period() const;

    ModuleState state_;
    Faults faults_;
    SignalSource signal_;
    LineTransmitter line_;
    Job job_;
    ScanRun scan_;
    std::vector<uint8_t> frame_;  // bytes of the frame or data block being received
    std::vector<SentByte> completed_;
    double now_ = 0;
    int baud_ = 300;
    uint64_t conversions_served_ = 0;
    long conversions_started_ = 0;
    int readings_sent_ = 0;  // counted readings, for the garbled-reading fault
};

}  // namespace kestovan::sim
