#pragma once
// The connection to the MQTT broker, over libmosquitto, whose own thread does the network: it
// connects, keeps the connection, and reconnects after a loss with a pause that grows from 1 s to
// 60 s. What happens on the connection comes back as events, on that thread.

#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "publish/broker_url.h"

struct mosquitto;

namespace kestovan {

class BrokerEvents {
  public:
    virtual ~BrokerEvents() = default;
    // The broker accepted the connection.
    virtual void connected() = 0;
    // The broker will not take this client as it is set up (a wrong password, a refused
    // certificate): retrying cannot mend it. `reason` in a few words.
    virtual void refused(const std::string& reason) = 0;
    // The connection was lost, or an attempt failed; `reason` in a few words.
    virtual void disconnected(const std::string& reason) = 0;
    // The message `message_id` is acknowledged (at QoS 0: written to the connection).
    virtual void acknowledged(int message_id) = 0;
};

struct BrokerSettings {
    BrokerUrl url;
    std::string client_id;
    std::optional<std::string> password;
    std::string ca_file;  // "" for the system's certificates
    std::string cert_file, key_file;
    // The Last Will: `will_payload` retained on `will_topic` when the connection dies unannounced.
    std::string will_topic, will_payload;
};

// A setting libmosquitto refuses (a certificate file it cannot read).
class BrokerSetupError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class BrokerClient {
  public:
    // Throws BrokerSetupError.
    BrokerClient(const BrokerSettings& settings, BrokerEvents& events);
    ~BrokerClient();
    BrokerClient(const BrokerClient&) = delete;
    BrokerClient& operator=(const BrokerClient&) = delete;

    // Starts the network thread and the first connection attempt.
    void start();
    // Hands a message to the connection: its id, or nothing when there is no connection.
    std::optional<int> publish(const std::string& topic, const std::string& payload, int qos,
                               bool retain);
    // Ends the connection as announced (no Last Will) and the network thread. Once only.
    void stop();

  private:
    static void on_connect(struct mosquitto*, void* self, int code);
    static void on_disconnect(struct mosquitto*, void* self, int code);
    static void on_publish(struct mosquitto*, void* self, int message_id);
    // Why a TLS handshake failed, as the library said it.
    std::string tls_failure();
    static void on_log(struct mosquitto*, void* self, int level, const char* text);

    BrokerSettings settings_;
    BrokerEvents& events_;
    struct mosquitto* client_ = nullptr;
    bool started_ = false;
    bool stopped_ = false;
    // The broker answered the attempt under way (set on the network thread).
    std::atomic<bool> answered_ = false;
    // libmosquitto's last complaint about TLS, from whichever thread made the attempt.
    std::mutex tls_error_mutex_;
    std::string last_tls_error_;
};

}  // namespace kestovan
