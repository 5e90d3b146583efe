#pragma once
// A real MQTT broker for the tests: Debian's mosquitto on 127.0.0.1, on a free port, with a
// configuration of the test's own in a folder of its own (never the system's service), and a
// subscriber that keeps every message it receives. Every wait is bounded; the broker is stopped
// when the object goes.

#include <mosquitto.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kestovan::testing {

struct BrokerOptions {
    // A user and password the broker takes (and no one else); none: anyone may connect.
    std::string user, password;
    bool tls = false;  // the listener speaks TLS with a certificate of a CA made for the test
    // Keeps the messages queued for a subscriber that is away across a restart.
    bool persistence = true;
};

class TestBroker {
  public:
    explicit TestBroker(BrokerOptions options = {});
    ~TestBroker();
    TestBroker(const TestBroker&) = delete;
    TestBroker& operator=(const TestBroker&) = delete;

    int port() const { return port_; }
    // "mqtt://127.0.0.1:PORT" or "mqtts://..."; `user` before the host when given.
    std::string url(const std::string& user = "", const std::string& prefix = "") const;
    // The folder of the broker's files: ca.crt (with tls), the configuration, its log.
    const std::string& folder() const { return folder_; }
    std::string ca_file() const { return folder_ + "/ca.crt"; }

    // Starts the broker and waits until it accepts connections (at most 10 s); throws.
    void start();
    // Stops it as its service would (SIGTERM), saving what it keeps.
    void stop();
    bool running() const { return pid_ > 0; }
    // Freezes it: connections are still taken by the system, and nothing is answered; then
    // lets it go on.
    void pause();
    void resume();

  private:
    void make_tls_files();

    BrokerOptions options_;
    std::string folder_;
    int port_ = 0;
    pid_t pid_ = -1;
};

struct ReceivedMessage {
    std::string topic;
    std::string payload;
    bool retained = false;
};

// A client that subscribes to everything under a filter and keeps what arrives, in order. Its
// session lives on in the broker while it is away, so nothing published meanwhile is lost to it.
class TestSubscriber {
  public:
    TestSubscriber(const TestBroker& broker, const std::string& filter = "#");
    ~TestSubscriber();
    TestSubscriber(const TestSubscriber&) = delete;
    TestSubscriber& operator=(const TestSubscriber&) = delete;

    // Waits at most `seconds` until `done` holds for the messages so far; whether it did.
    bool wait_for(const std::function<bool(const std::vector<ReceivedMessage>&)>& done,
                  double seconds);
    std::vector<ReceivedMessage> messages();
    // The messages on one topic.
    std::vector<ReceivedMessage> on(const std::string& topic);

  private:
    static void on_message(struct mosquitto*, void* self, const struct mosquitto_message* m);
    static void on_connect(struct mosquitto*, void* self, int code);

    std::string filter_;
    struct mosquitto* client_ = nullptr;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<ReceivedMessage> messages_;
    bool subscribed_ = false;
};

// Runs a command through the shell; its exit status.
int run_shell(const std::string& command);

}  // namespace kestovan::testing
