#include "publish/broker_client.h"

#include <mosquitto.h>
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

namespace kestovan {

namespace {

// Seconds between the keep-alive pings; the broker gives the Last Will after 1.5 times this when
// the connection dies silently.
constexpr int keep_alive_seconds = 30;
constexpr unsigned reconnect_first_seconds = 1;
constexpr unsigned reconnect_last_seconds = 60;

void initialise_library() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string library_error(int code) {
    if (code == MOSQ_ERR_ERRNO) return std::strerror(errno);
    return mosquitto_strerror(code);
}

// The answers to a connection that no retry can mend: the protocol, the client's name, its
// user name and password, its rights.
bool refusal_is_final(int code) {
    return code == 1 || code == 2 || code == 4 || code == 5;
}

// Signals are for the thread that runs the command: threads started here take none of them.
class SignalsBlocked {
  public:
    SignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous_);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

  private:
    sigset_t previous_;
};

}  // namespace

BrokerClient::BrokerClient(const BrokerSettings& settings, BrokerEvents& events)
    : settings_(settings), events_(events) {
    initialise_library();
    client_ = mosquitto_new(settings_.client_id.c_str(), true, this);
    if (!client_) throw BrokerSetupError("cannot make an MQTT client: " + library_error(errno));
    mosquitto_connect_callback_set(client_, on_connect);
    mosquitto_disconnect_callback_set(client_, on_disconnect);
    mosquitto_publish_callback_set(client_, on_publish);
    mosquitto_log_callback_set(client_, on_log);
    mosquitto_reconnect_delay_set(client_, reconnect_first_seconds, reconnect_last_seconds, true);
    const std::string& will = settings_.will_payload;
    mosquitto_will_set(client_, settings_.will_topic.c_str(), static_cast<int>(will.size()),
                       will.data(), 1, true);
    if (settings_.url.user || settings_.password) {
        const char* user = settings_.url.user ? settings_.url.user->c_str() : "";
        const char* password = settings_.password ? settings_.password->c_str() : nullptr;
        mosquitto_username_pw_set(client_, user, password);
    }
    if (settings_.url.tls) {
        const char* ca = settings_.ca_file.empty() ? nullptr : settings_.ca_file.c_str();
        const char* cert = settings_.cert_file.empty() ? nullptr : settings_.cert_file.c_str();
        const char* key = settings_.key_file.empty() ? nullptr : settings_.key_file.c_str();
        // Without a CA of its own, the system's certificates: that option alone turns TLS on.
        if (!ca) mosquitto_int_option(client_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        int code = ca || cert ? mosquitto_tls_set(client_, ca, nullptr, cert, key, nullptr)
                              : MOSQ_ERR_SUCCESS;
        if (code != MOSQ_ERR_SUCCESS) {
            mosquitto_destroy(client_);
            throw BrokerSetupError("the TLS files cannot be used: " + library_error(code));
        }
    }
}

BrokerClient::~BrokerClient() {
    stop();
    mosquitto_destroy(client_);
}

void BrokerClient::start() {
    {
        SignalsBlocked blocked;
        int code = mosquitto_loop_start(client_);
        if (code != MOSQ_ERR_SUCCESS)
            throw BrokerSetupError("cannot start the network thread: " + library_error(code));
    }
    started_ = true;
    // With the thread running first, a failed first attempt is retried as a lost connection is.
    const BrokerUrl& url = settings_.url;
    int code = mosquitto_connect_async(client_, url.host.c_str(), url.port, keep_alive_seconds);
    // A broker that is away, or a name not found yet, is tried again; the rest cannot mend.
    if (code == MOSQ_ERR_TLS)
        events_.refused(tls_failure());
    else if (code == MOSQ_ERR_ERRNO || code == MOSQ_ERR_EAI)
        events_.disconnected(library_error(code));
    else if (code != MOSQ_ERR_SUCCESS)
        events_.refused(library_error(code));
}

std::optional<int> BrokerClient::publish(const std::string& topic, const std::string& payload,
                                         int qos, bool retain) {
    int id = 0;
    int code = mosquitto_publish(client_, &id, topic.c_str(), static_cast<int>(payload.size()),
                                 payload.data(), qos, retain);
    if (code != MOSQ_ERR_SUCCESS) return std::nullopt;
    return id;
}

void BrokerClient::stop() {
    if (!started_ || stopped_) return;
    stopped_ = true;
    // The thread sends the disconnection, or leaves the pause before its next attempt.
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
}

void BrokerClient::on_connect(struct mosquitto* client, void* self, int code) {
    auto& me = *static_cast<BrokerClient*>(self);
    me.answered_ = true;
    if (code == 0) {
        me.events_.connected();
        return;
    }
    std::string reason = mosquitto_connack_string(code);
    if (refusal_is_final(code)) {
        me.events_.refused(reason);
        mosquitto_disconnect(client);
    } else {
        me.events_.disconnected(reason);
    }
}

void BrokerClient::on_disconnect(struct mosquitto*, void* self, int code) {
    auto& me = *static_cast<BrokerClient*>(self);
    bool answered = me.answered_.exchange(false);
    // A handshake that fails is the certificate refused, one way or the other; the network
    // thread gives up on it, and so does the client.
    if (code == MOSQ_ERR_TLS && !answered) {
        me.events_.refused(me.tls_failure());
        return;
    }
    if (code == MOSQ_ERR_SUCCESS) return;  // the end of a connection this client closed
    me.events_.disconnected(library_error(code));
}

std::string BrokerClient::tls_failure() {
    std::lock_guard lock(tls_error_mutex_);
    return last_tls_error_.empty() ? "the TLS handshake failed" : last_tls_error_;
}

void BrokerClient::on_publish(struct mosquitto*, void* self, int message_id) {
    static_cast<BrokerClient*>(self)->events_.acknowledged(message_id);
}

void BrokerClient::on_log(struct mosquitto*, void* self, int level, const char* text) {
    if (level != MOSQ_LOG_ERR || !text) return;
    // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed": the reason is
    // the last part.
    std::string line = text;
    if (line.find("OpenSSL") == std::string::npos) return;
    size_t colon = line.rfind(':');
    std::string reason = "TLS: " + (colon == std::string::npos ? line : line.substr(colon + 1));
    auto& me = *static_cast<BrokerClient*>(self);
    {
        std::lock_guard lock(me.tls_error_mutex_);
        me.last_tls_error_ = reason;
    }
    // A handshake that fails may end the network thread without a word of disconnection: the
    // complaint is the only news of it.
    if (!me.answered_) me.events_.refused(reason);
}

}  // namespace kestovan
