/*
 * Turns the MQTT options into publisher settings, starts a publisher that waits briefly for the
 * broker's first answer, and wraps each publishing call so that a null publisher does nothing and
 * a PublishFailed becomes OutputFailed. The settings from publish_settings feed start_publishing,
 * whose publisher then goes to describe_run, the row calls and finish_publishing. nowhere gives a
 * sink that only counts bytes.
 */
#include "headless/row_publishing.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "headless/row_output.h"
#include "publish/module_id.h"
#include "publish/module_info.h"

namespace kestovan {

namespace {

// How long the start waits for the broker's first answer: a refusal ends the command before the
// module hears a byte, a broker that is away costs no more than this.
constexpr double first_answer_seconds = 3;

// One byte is kept back so the zeroed buffer stays terminated even when the name is cut short; if
// the call fails, the module's default id is built from "localhost".
std::string host_name() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "localhost";
    return name;
}

// Discards the bytes but keeps their count, so size and cut_to behave as on a file: writing 10
// bytes and then calling cut_to(4) leaves size 4.
class NoWhere : public RecordSink {
  public:
    void write(std::string_view bytes) override { size_ += bytes.size(); }
    uint64_t size() const override { return size_; }
    void cut_to(uint64_t length) override { size_ = length; }
    void close() override {}

  private:
    uint64_t size_ = 0;
};

}  // namespace

// Dereferences options.broker, so it is only called with a broker set; the fields are filled
// before any check, so a returned complaint leaves `settings` partly set.
std::optional<std::string> publish_settings(const MqttOptions& options, const std::string& device,
                                            PublishSettings& settings) {
    settings.broker = *options.broker;
    settings.module_id =
        options.module_id ? *options.module_id : default_module_id(host_name(), device);
    settings.qos = options.qos;
    settings.ca_file = options.ca_file;
    settings.cert_file = options.cert_file;
    settings.key_file = options.key_file;
    settings.buffer_bytes = options.buffer_bytes;
    settings.discovery = options.discovery;
    if (!options.password_file.empty()) {
        // The first line, without its line end: the way `echo secret > file` leaves it.
        std::ifstream file(options.password_file);
        std::string password;
        if (!file || !std::getline(file, password))
            return "--mqtt-password-file: " + options.password_file + " cannot be read";
        // A file with CRLF line ends would otherwise leave the carriage return in the password.
        if (!password.empty() && password.back() == '\r') password.pop_back();
        settings.password = password;
    } else if (const char* password = std::getenv("KESTOVAN_MQTT_PASSWORD")) {
        settings.password = std::string(password);
    }
    // The first of these files that is named but cannot be read now is the complaint.
    for (const std::string* file : {&settings.ca_file, &settings.cert_file, &settings.key_file}) {
        if (!file->empty() && access(file->c_str(), R_OK) != 0) return *file + " cannot be read";
    }
    return std::nullopt;
}

std::unique_ptr<Publisher> start_publishing(const PublishSettings& settings,
                                            CommandMessages& messages,
                                            std::optional<std::string>& failure) {
    Publisher::Report report{[&messages](const std::string& e) { messages.error(e); },
                             [&messages](const std::string& n) { messages.note(n); }};
    try {
        auto publisher = std::make_unique<Publisher>(settings, report);
        publisher->start(first_answer_seconds);
        return publisher;
    } catch (const PublishFailed& e) {
        // The caller learns of a refusal only through `failure` and the null return.
        failure = "kestovan: " + std::string(e.what());
        return nullptr;
    }
}

void describe_run(Publisher* publisher, const Program& p, std::string_view command,
                  std::vector<int> channels) {
    if (publisher) publisher->describe(module_info_json(p, command), std::move(channels));
}

void publish_reading(Publisher* publisher, const PublishedReading& reading) {
    if (!publisher) return;
    try {
        publisher->reading(reading);
    } catch (const PublishFailed& e) {
        // The failure carries only the message; reader_gone and stalled stay false.
        throw OutputFailed{e.what()};
    }
}

void publish_scan(Publisher* publisher, const CivilTime& t,
                  const std::vector<ScanReading>& readings) {
    if (!publisher) return;
    try {
        publisher->scan(t, readings);
    } catch (const PublishFailed& e) {
        throw OutputFailed{e.what()};
    }
}

void finish_publishing(Publisher* publisher) {
    if (publisher) publisher->finish();
}

std::unique_ptr<RecordSink> nowhere() {
    return std::make_unique<NoWhere>();
}

}  // namespace kestovan
