#pragma once
// Publishing the rows of `kestovan read` and `kestovan scan` to an MQTT broker, one more
// destination beside standard output and the record files. The command hands each reading or
// scan over and goes on at once: a thread of the publisher gathers the readings into messages
// (one at least every 0.1 s, at most 500 lines), keeps them in a bounded buffer, and hands them
// to the connection in order, no faster than the broker acknowledges them. While the broker is
// away the buffer holds what waits, its oldest messages dropped and counted when it is full.
//
// Topics, under PREFIX/ID: status (online, or offline as the Last Will and at the end), info,
// readings, scans, channel/N (the latest reading, at most once a second) and stats (every 10 s).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "clock/clock.h"
#include "publish/broker_client.h"
#include "publish/broker_url.h"
#include "publish/message_buffer.h"
#include "publish/payloads.h"
#include "record/scan_record.h"

namespace kestovan {

struct PublishSettings {
    BrokerUrl broker;
    std::string module_id;
    int qos = 1;  // of the readings and the scans
    std::optional<std::string> password;
    std::string ca_file, cert_file, key_file;
    std::uint64_t buffer_bytes = std::uint64_t{64} << 20;
    bool discovery = false;  // announce each channel to Home Assistant
};

// Publishing cannot go on: the broker refused this client, or the client could not be set up.
// The text names the broker and the reason.
class PublishFailed : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Publisher : private BrokerEvents {
  public:
    // What the publisher has to say, given on the thread that calls it: an error (readings
    // dropped or not sent) or a note (the broker away, or back).
    struct Report {
        std::function<void(const std::string&)> error;
        std::function<void(const std::string&)> note;
    };

    // Throws PublishFailed when the client cannot be set up (a certificate file it cannot use).
    Publisher(PublishSettings settings, Report report);
    // Without finish(): the connection ends at once, whatever still waits.
    ~Publisher() override;
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    // Starts connecting, and waits at most `seconds` for the broker's first answer, so that a
    // wrong password or a refused certificate ends the command before it begins. A broker that
    // is away is no failure: the readings wait for it. Throws PublishFailed.
    void start(double seconds);
    // The info (JSON) published at every connect, and the channels announced with discovery.
    void describe(std::string info_json, std::vector<int> channels);
    // One reading, one scan: handed over without waiting. Throws PublishFailed once the broker
    // has refused the client.
    void reading(const PublishedReading& reading);
    void scan(const CivilTime& time, std::vector<ScanReading> readings);
    // The end: waits at most `seconds` for what is queued to be acknowledged, then publishes
    // offline and disconnects. What could not be sent is reported. Once only.
    void finish(double seconds = 5);

    // The counters as they stand.
    PublishCounts counts();

  private:
    using Steady = std::chrono::steady_clock;
    struct LatestReading {
        PublishedReading reading;
        bool unsent = false;
        Steady::time_point sent{};
    };
    struct PendingScan {
        CivilTime time;
        std::vector<ScanReading> readings;
    };

    // BrokerEvents, on the network thread.
    void connected() override;
    void refused(const std::string& reason) override;
    void disconnected(const std::string& reason) override;
    void acknowledged(int message_id) override;

    // The publisher's thread: gathers readings into messages, keeps the channels and the
    // counters published.
    void work();
    // Makes the messages of readings and scans handed over (the lock not held).
    std::vector<OutgoingMessage> make_data_messages(const std::vector<PublishedReading>& readings,
                                                    const std::vector<PendingScan>& scans);
    // Hands waiting messages to the connection while it takes them.
    void pump();
    // A message made afresh at each connect or when due (status, info, channel, stats).
    void add_control(std::string topic, std::string payload, int qos, bool retain);
    // Status, info and discovery: at each connect, then what waited.
    void queue_connect_messages();
    void queue_description();
    PublishCounts counts_locked();
    // Reports gathered on other threads, given on the calling thread.
    void deliver_reports();
    void note_episode_end();
    void stop_thread();
    std::string topic(const std::string& name) const { return base_topic_ + "/" + name; }

    const PublishSettings settings_;
    const Report report_;
    const std::string name_;        // the broker, as messages name it
    const std::string base_topic_;  // PREFIX/ID
    std::unique_ptr<BrokerClient> client_;

    std::mutex mutex_;
    std::condition_variable work_due_;
    std::condition_variable answered_;
    std::thread worker_;
    bool stopping_ = false;
    bool finished_ = false;

    // Handed over by the command, not yet made into messages.
    std::vector<PublishedReading> pending_;
    Steady::time_point pending_since_{};
    // When the thread last made messages of readings, and until when it sleeps (min: awake).
    Steady::time_point gathered_at_{};
    Steady::time_point sleeping_until_ = Steady::time_point::min();
    std::vector<PendingScan> scans_;
    std::map<int, LatestReading> latest_;
    Steady::time_point next_stats_{};

    std::string info_;
    std::vector<int> channels_;
    MessageBuffer buffer_;
    std::vector<OutgoingMessage> control_;      // sent before the data, in order
    std::map<int, OutgoingMessage> in_flight_;  // by message id
    std::set<int> early_acknowledgements_;
    // Data messages that the connection resends after a reconnect: newer data waits for them.
    size_t resent_data_ = 0;
    std::uint64_t next_sequence_ = 0;
    bool pumping_ = false;
    bool closing_ = false;  // the end: no more data is handed over
    bool pump_again_ = false;

    bool connected_ = false;
    bool answered_first_ = false;
    bool away_noted_ = false;
    std::optional<std::string> failure_;
    std::uint64_t connections_ = 0;
    std::uint64_t published_ = 0;
    std::vector<std::pair<bool, std::string>> reports_;  // (error, text)
};

}  // namespace kestovan
