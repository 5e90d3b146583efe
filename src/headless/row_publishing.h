#pragma once
// The rows of `read` and `scan` published to an MQTT broker (--mqtt), beside the output: the
// publisher set up from the options, and the few calls the commands make, each doing nothing
// without --mqtt. A broker that refuses the client ends the run as a failed output does.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "clock/clock.h"
#include "headless/command_messages.h"
#include "program/program.h"
#include "publish/publisher.h"
#include "record/record_store.h"
#include "record/scan_record.h"

namespace kestovan {

// The publisher's settings from the options: the password from --mqtt-password-file or
// KESTOVAN_MQTT_PASSWORD, the module's name from --mqtt-id or the host and `device`. The
// complaint when a file cannot be read (a usage error), or nothing.
std::optional<std::string> publish_settings(const MqttOptions& options, const std::string& device,
                                            PublishSettings& settings);

// Connects and waits briefly for the broker's first answer. The message and status 1 when it
// refuses the client; the publisher when it does not.
std::unique_ptr<Publisher> start_publishing(const PublishSettings& settings,
                                            CommandMessages& messages,
                                            std::optional<std::string>& failure);

// After the sign-on: what info says of the module, and the channels announced.
void describe_run(Publisher* publisher, const Program& p, std::string_view command,
                  std::vector<int> channels);
// Each row's values, as the row holds them. Throw OutputFailed when the broker refused.
void publish_reading(Publisher* publisher, const PublishedReading& reading);
void publish_scan(Publisher* publisher, const CivilTime& t,
                  const std::vector<ScanReading>& readings);
// The end: what is queued, acknowledged within 5 s; offline; disconnected.
void finish_publishing(Publisher* publisher);

// Rows that go nowhere: with --mqtt and no -o or --record, they are only published.
std::unique_ptr<RecordSink> nowhere();

}  // namespace kestovan
