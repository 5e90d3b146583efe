/*
 * Publishes a command's readings and scans over MQTT through three threads that share one mutex.
 * The command's thread calls reading() and scan(); the worker (work) gathers them into
 * line-protocol messages, pushes them into the bounded buffer and adds channel and stats messages.
 * pump() hands control messages first, then buffered data, to the BrokerClient, with at most
 * window unacknowledged. The broker callbacks on the network thread update the connection state
 * and in_flight_, then pump again. work_due_ wakes the worker and answered_ wakes start() and
 * finish(); reports from any thread reach the Report callbacks only on the calling thread.
 */
#include "publish/publisher.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <utility>

#include "record/record_text.h"

namespace kestovan {

namespace {

using namespace std::chrono_literals;

// The most lines in one message of readings, and the longest a reading waits to be sent.
constexpr size_t lines_per_message = 500;
constexpr auto gathering_time = 100ms;
// A channel's latest reading at most this often; the counters this often.
constexpr auto channel_period = 1s;
constexpr auto stats_period = 10s;
// Messages handed to the connection and not yet acknowledged.
constexpr size_t window = 20;
// After the data, how long the offline status may take to be acknowledged.
constexpr auto offline_wait = 1s;

std::string readings_text(std::uint64_t n) {
    // 1 gives "1 reading"; 0 and 2 give "0 readings" and "2 readings".
    return std::to_string(n) + (n == 1 ? " reading" : " readings");
}

std::string time_span(const CivilTime& first, const CivilTime& last) {
    return "taken from " + iso_time_text(first) + " to " + iso_time_text(last);
}

}  // namespace

Publisher::Publisher(PublishSettings settings, Report report)
    : settings_(std::move(settings)),
      report_(std::move(report)),
      name_(broker_name(settings_.broker)),
      base_topic_(settings_.broker.prefix + "/" + settings_.module_id),
      buffer_(settings_.buffer_bytes) {
    BrokerSettings broker;
    broker.url = settings_.broker;
    broker.client_id = "kestovan-" + settings_.module_id;
    broker.password = settings_.password;
    broker.ca_file = settings_.ca_file;
    broker.cert_file = settings_.cert_file;
    broker.key_file = settings_.key_file;
    // With the Last Will on the status topic, the broker itself publishes offline when this client
    // vanishes without finish().
    broker.will_topic = topic("status");
    broker.will_payload = "offline";
    try {
        BrokerEvents& events = *this;
        client_ = std::make_unique<BrokerClient>(broker, events);
    } catch (const BrokerSetupError& e) {
        // Setup errors come back as PublishFailed, with the broker's name in front.
        throw PublishFailed(name_ + ": " + e.what());
    }
}

Publisher::~Publisher() {
    // The worker goes before the client, since its rounds call pump, which uses the client.
    stop_thread();
    client_.reset();
}

void Publisher::start(double seconds) {
    {
        // Threads of the publisher take no signals: they are for the command's thread.
        sigset_t all, previous;
        // A new thread inherits the signal mask, so every signal is blocked only while the worker
        // is made, and the caller's mask then comes back.
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous);
        // Set before the thread starts, because its first round reads it: the first stats are due
        // one period after start.
        next_stats_ = Steady::now() + stats_period;
        worker_ = std::thread([this] { work(); });
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    try {
        client_->start();
    } catch (const BrokerSetupError& e) {
        throw PublishFailed(name_ + ": " + e.what());
    }
    std::unique_lock lock(mutex_);
    // A refusal sets failure_ and throws below; a timeout or a broker that is away only lets the
    // command go on.
    answered_.wait_for(lock, std::chrono::duration<double>(seconds),
                       [this] { return answered_first_ || failure_; });
    if (failure_) throw PublishFailed(*failure_);
}

void Publisher::describe(std::string info_json, std::vector<int> channels) {
    {
        std::lock_guard lock(mutex_);
        info_ = std::move(info_json);
        channels_ = std::move(channels);
        // While connected, info and discovery are queued at once; otherwise the next connect
        // queues them with the status.
        if (connected_) queue_description();
    }
    pump();
}

void Publisher::reading(const PublishedReading& reading) {
    {
        std::lock_guard lock(mutex_);
        // After a refusal, every further reading throws.
        if (failure_) throw PublishFailed(*failure_);
        if (pending_.empty()) {
            // pending_since_ marks the oldest waiting reading, so it is made into a message at
            // most gathering_time later.
            pending_since_ = Steady::now();
            // While readings come the thread wakes every gathering time anyway: only one that
            // sleeps longer is woken, so a message costs one wake of the thread.
            if (sleeping_until_ > pending_since_ + gathering_time) work_due_.notify_one();
        }
        pending_.push_back(reading);
        // A full message's worth wakes the worker at once, without waiting for the gathering time.
        if (pending_.size() == lines_per_message) work_due_.notify_one();
        // Reports reach the callbacks only when the command hands something over; with none
        // waiting, the lock is let go and the call returns.
        if (reports_.empty()) return;
    }
    deliver_reports();
}

void Publisher::scan(const CivilTime& time, std::vector<ScanReading> readings) {
    {
        std::lock_guard lock(mutex_);
        if (failure_) throw PublishFailed(*failure_);
        scans_.push_back({time, std::move(readings)});
        // Each scan wakes the worker, since a scan makes a message of its own.
        work_due_.notify_one();
        if (reports_.empty()) return;
    }
    deliver_reports();
}

void Publisher::finish(double seconds) {
    // Only the first call does anything; later calls return at once.
    if (finished_) return;
    finished_ = true;
    // The thread makes its last messages from what was handed over, then ends.
    stop_thread();
    pump();
    auto deadline = Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                        std::chrono::duration<double>(seconds));
    std::unique_lock lock(mutex_);
    // Only data holds up the end; control messages still in flight do not.
    auto data_in_flight = [this] {
        return std::any_of(in_flight_.begin(), in_flight_.end(),
                           [](const auto& entry) { return entry.second.data; });
    };
    // A message being handed over is neither waiting nor on its way yet: the pump's end counts.
    answered_.wait_until(lock, deadline, [&] {
        // Ends at the deadline, on a refusal, or once the buffer is empty, no pump is running and
        // no data is in flight.
        return failure_ || (buffer_.empty() && !pumping_ && !data_in_flight());
    });
    // Whatever still waits stays: what is on its way is what the end can count on.
    closing_ = true;
    // Waits up to offline_wait for a pump already running, so that no data message is handed over
    // after the offline status.
    answered_.wait_for(lock, offline_wait, [this] { return !pumping_; });
    if (connected_) {
        lock.unlock();
        // The lock is let go around the client's call, as in pump.
        std::optional<int> offline = client_->publish(topic("status"), "offline", 1, true);
        lock.lock();
        // An id already acknowledged has nothing to wait for; otherwise the status message waits
        // in flight as a non-data message, so it adds no readings.
        if (offline && !early_acknowledgements_.count(*offline)) {
            OutgoingMessage status;
            status.topic = topic("status");
            in_flight_.emplace(*offline, std::move(status));
            answered_.wait_for(lock, offline_wait, [&] { return !in_flight_.count(*offline); });
        }
    }
    // Unsent readings are those still buffered plus the data in flight; first and last give their
    // time span for the report.
    std::uint64_t unsent = buffer_.readings();
    std::optional<CivilTime> first, last;
    for (const auto& [id, message] : in_flight_) {
        if (!message.data) continue;
        unsent += message.readings;
        if (!first) first = message.first;
        last = message.last;
    }
    // Emptying the buffer only extends the span, since its readings were counted from
    // buffer_.readings().
    while (!buffer_.empty()) {
        OutgoingMessage message = buffer_.take();
        if (!first) first = message.first;
        last = message.last;
    }
    // A run of drops still open is reported before the unsent count.
    note_episode_end();
    if (unsent > 0) {
        reports_.emplace_back(true, "kestovan: " + name_ + ": " + readings_text(unsent) +
                                        " could not be published (" + time_span(*first, *last) +
                                        ")");
    }
    lock.unlock();
    client_->stop();
    deliver_reports();
}

PublishCounts Publisher::counts() {
    std::lock_guard lock(mutex_);
    return counts_locked();
}

PublishCounts Publisher::counts_locked() {
    PublishCounts c;
    c.published = published_;
    // Counted in readings, not messages: those not yet gathered, buffered, in scans not yet made
    // into messages, and in flight, where control messages add zero.
    c.queued = pending_.size() + buffer_.readings();
    for (const PendingScan& scan : scans_) c.queued += scan.readings.size();
    for (const auto& [id, message] : in_flight_) c.queued += message.readings;
    c.queued_bytes = buffer_.bytes();
    c.dropped = buffer_.dropped_readings();
    // The first connection is no reconnect: 3 connections give 2.
    c.reconnects = connections_ > 0 ? connections_ - 1 : 0;
    return c;
}

void Publisher::connected() {
    {
        std::lock_guard lock(mutex_);
        connected_ = true;
        ++connections_;
        // "Connected again" follows only a note that the broker was away, so the first connection
        // stays silent.
        if (away_noted_) {
            reports_.emplace_back(false, "kestovan: " + name_ + ": connected again");
            away_noted_ = false;
        }
        answered_first_ = true;
        // What was on its way when the connection was lost goes again first: the newer data
        // waits until it is acknowledged, so the order holds.
        resent_data_ = 0;
        for (auto& [id, message] : in_flight_) {
            message.resent = message.data;
            if (message.data) ++resent_data_;
        }
        // Each channel's latest reading again: a broker that restarted may have lost it.
        for (auto& [channel, latest] : latest_) latest.unsent = true;
        // Control messages left from before are cleared, and status, info and discovery are queued
        // afresh.
        queue_connect_messages();
        answered_.notify_all();
        work_due_.notify_one();
    }
    pump();
}

void Publisher::refused(const std::string& reason) {
    std::lock_guard lock(mutex_);
    connected_ = false;
    answered_first_ = true;
    // Only the first reason is kept; start, reading, scan and finish throw it or stop waiting on
    // it.
    if (!failure_) failure_ = name_ + ": " + reason;
    answered_.notify_all();
}

void Publisher::disconnected(const std::string& reason) {
    std::lock_guard lock(mutex_);
    connected_ = false;
    answered_first_ = true;
    // Once for each time the broker goes away, however many attempts fail while it is.
    if (!away_noted_) {
        reports_.emplace_back(false, "kestovan: " + name_ + ": the broker is away (" + reason +
                                         "); the readings wait for it");
        away_noted_ = true;
    }
    // Control messages not yet handed over go; the next connect makes them afresh.
    control_.clear();
    // A message at QoS 0 not yet written is not at the broker: it goes again, in its place.
    for (auto it = in_flight_.begin(); it != in_flight_.end();) {
        // Messages at QoS 1 or 2 stay in flight for the connection to resend after a reconnect;
        // data at QoS 0 goes back to the buffer by sequence, and control at QoS 0 is forgotten.
        if (it->second.qos == 0) {
            if (it->second.data) buffer_.put_back(std::move(it->second));
            it = in_flight_.erase(it);
        } else {
            ++it;
        }
    }
    answered_.notify_all();
}

void Publisher::acknowledged(int message_id) {
    {
        std::lock_guard lock(mutex_);
        auto it = in_flight_.find(message_id);
        if (it == in_flight_.end()) {
            // Acknowledged before its id was noted: the publishing thread will find it here.
            early_acknowledgements_.insert(message_id);
            return;
        }
        // When the resent count reaches zero, pump lets newer data go.
        if (it->second.resent) --resent_data_;
        if (it->second.data) {
            published_ += it->second.readings;
            // The broker takes messages again: a run of drops is over.
            note_episode_end();
        }
        in_flight_.erase(it);
        answered_.notify_all();
    }
    // An acknowledgement frees a slot in the window, so the next message can be handed over.
    pump();
}

void Publisher::note_episode_end() {
    // take_episode gives each run of drops only once, so each is reported once.
    std::optional<DroppedReadings> dropped = buffer_.take_episode();
    if (!dropped) return;
    reports_.emplace_back(true, "kestovan: " + name_ + ": the buffer of " +
                                    std::to_string(settings_.buffer_bytes) +
                                    " bytes was full: " + readings_text(dropped->readings) +
                                    " dropped, " + time_span(dropped->first, dropped->last));
}

void Publisher::add_control(std::string topic, std::string payload, int qos, bool retain) {
    OutgoingMessage message;
    message.sequence = next_sequence_++;
    message.topic = std::move(topic);
    message.payload = std::move(payload);
    message.qos = qos;
    message.retain = retain;
    control_.push_back(std::move(message));
}

void Publisher::queue_connect_messages() {
    control_.clear();
    add_control(topic("status"), "online", 1, true);
    queue_description();
}

void Publisher::queue_description() {
    // An empty info means describe has not given one yet, and no info message is queued.
    if (!info_.empty()) add_control(topic("info"), info_, 1, true);
    if (settings_.discovery) {
        for (int channel : channels_)
            add_control(discovery_topic(settings_.module_id, channel),
                        discovery_json(settings_.broker.prefix, settings_.module_id, channel), 1,
                        true);
    }
}

void Publisher::pump() {
    std::unique_lock lock(mutex_);
    // One thread hands messages over at a time, so they reach the connection in order.
    if (pumping_) {
        pump_again_ = true;
        return;
    }
    pumping_ = true;
    do {
        pump_again_ = false;
        while (connected_ && in_flight_.size() < window &&
               (!control_.empty() || (!buffer_.empty() && resent_data_ == 0 && !closing_))) {
            OutgoingMessage message;
            if (!control_.empty()) {
                message = std::move(control_.front());
                control_.erase(control_.begin());
            } else {
                message = buffer_.take();
            }
            // The lock is let go during publish so that callbacks and other callers can go on;
            // pumping_ keeps other pumps out meanwhile.
            lock.unlock();
            std::optional<int> id =
                client_->publish(message.topic, message.payload, message.qos, message.retain);
            lock.lock();
            if (!id) {
                // The connection went while the message was handed over: it waits again.
                if (message.data) buffer_.put_back(std::move(message));
                break;
            }
            // Its acknowledgement came before the id was known: the message is done and takes no
            // slot in the window.
            if (early_acknowledgements_.erase(*id)) {
                if (message.data) published_ += message.readings;
                continue;
            }
            in_flight_.emplace(*id, std::move(message));
        }
    } while (pump_again_);
    pumping_ = false;
    answered_.notify_all();
}

std::vector<OutgoingMessage> Publisher::make_data_messages(
    const std::vector<PublishedReading>& readings, const std::vector<PendingScan>& scans) {
    std::vector<OutgoingMessage> messages;
    // Readings are split into messages of at most lines_per_message: 1200 readings give 500, 500
    // and 200.
    for (size_t at = 0; at < readings.size(); at += lines_per_message) {
        size_t end = std::min(readings.size(), at + lines_per_message);
        OutgoingMessage message;
        message.topic = topic("readings");
        message.payload.reserve((end - at) * 90);
        for (size_t i = at; i < end; ++i)
            append_reading_line(message.payload, settings_.module_id, readings[i]);
        message.readings = end - at;
        message.first = readings[at].time;
        message.last = readings[end - 1].time;
        messages.push_back(std::move(message));
    }
    for (const PendingScan& scan : scans) {
        // An empty scan makes no message.
        if (scan.readings.empty()) continue;
        OutgoingMessage message;
        message.topic = topic("scans");
        message.payload = scan_lines(settings_.module_id, scan.time, scan.readings);
        message.readings = scan.readings.size();
        message.first = message.last = scan.time;
        messages.push_back(std::move(message));
    }
    // QoS and the data flag are set on every message, readings and scans alike; the sequence is
    // given later, under the lock.
    for (OutgoingMessage& message : messages) {
        message.qos = settings_.qos;
        message.data = true;
    }
    return messages;
}

void Publisher::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        Steady::time_point now = Steady::now();
        // Due when the oldest has waited the gathering time, or at the thread's own tick.
        bool readings_due =
            !pending_.empty() &&
            (stopping_ || pending_.size() >= lines_per_message ||
             now >= pending_since_ + gathering_time || now >= gathered_at_ + gathering_time);
        if (readings_due || !scans_.empty()) {
            std::vector<PublishedReading> readings;
            // Readings that are not yet due stay pending; scans are always taken.
            if (readings_due) readings.swap(pending_);
            std::vector<PendingScan> scans;
            scans.swap(scans_);
            lock.unlock();
            // Messages are made without the lock, so the command can hand over readings meanwhile.
            std::vector<OutgoingMessage> messages = make_data_messages(readings, scans);
            lock.lock();
            for (OutgoingMessage& message : messages) {
                message.sequence = next_sequence_++;
                buffer_.push(std::move(message));
            }
            for (const PublishedReading& r : readings) {
                // Only the last reading of each channel in the batch remains its latest.
                LatestReading& latest = latest_[r.channel];
                latest.reading = r;
                latest.unsent = true;
            }
            lock.unlock();
            pump();
            lock.lock();
            gathered_at_ = now;
            continue;
        }
        bool added = false;
        // When stopping, wake is now; otherwise an hour bounds the sleep when nothing else is due.
        Steady::time_point wake = stopping_ ? now : now + 1h;
        // Readings came in the last gathering time: more are likely; look again then.
        if (now < gathered_at_ + gathering_time) wake = gathered_at_ + gathering_time;
        if (!pending_.empty()) wake = std::min(wake, pending_since_ + gathering_time);
        for (auto& [channel, latest] : latest_) {
            if (!latest.unsent) continue;
            Steady::time_point due = latest.sent + channel_period;
            // A channel's latest goes out at most once per channel_period, and at once when
            // stopping. While disconnected it stays unsent and sets no wake: the connect wakes the
            // worker.
            if (connected_ && (now >= due || stopping_)) {
                add_control(topic("channel/" + std::to_string(channel)),
                            channel_json(latest.reading), 1, true);
                latest.unsent = false;
                latest.sent = now;
                added = true;
            } else if (connected_) {
                wake = std::min(wake, due);
            }
        }
        // While disconnected the stats are skipped, not delayed: the next ones are due a period
        // later either way.
        if (now >= next_stats_) {
            if (connected_) {
                add_control(topic("stats"), stats_json(counts_locked()), 0, false);
                added = true;
            }
            next_stats_ = now + stats_period;
        }
        wake = std::min(wake, next_stats_);
        if (added) {
            lock.unlock();
            pump();
            lock.lock();
            continue;
        }
        // The worker returns only after a round that added nothing, so its pending readings, scans
        // and channels have gone out first.
        if (stopping_) return;
        sleeping_until_ = wake;
        work_due_.wait_until(lock, wake);
        // min means awake, so reading() only wakes a worker that sleeps.
        sleeping_until_ = Steady::time_point::min();
    }
}

void Publisher::stop_thread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        work_due_.notify_one();
    }
    // The joinable check lets the destructor call this again after finish().
    if (worker_.joinable()) worker_.join();
}

void Publisher::deliver_reports() {
    std::vector<std::pair<bool, std::string>> reports;
    {
        std::lock_guard lock(mutex_);
        // Reports are swapped out under the lock and given without it, so no callback runs with
        // the publisher's lock held.
        reports.swap(reports_);
    }
    for (const auto& [error, text] : reports) {
        // A report whose callback is empty is dropped.
        const auto& say = error ? report_.error : report_.note;
        if (say) say(text);
    }
}

}  // namespace kestovan
