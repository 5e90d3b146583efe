/*
 * Finds each host frame 129, 0, 129 in the serial port's wire log and pairs it with the next four
 * module bytes sent after it, reading a reply that starts with 129 as a 24-bit count; padded fills
 * a screen row to 80 characters.
 */
#include "support/readout_run.h"

namespace kestovan::testing {

std::vector<ConversionRequest> conversion_requests(const TestMachine& m) {
    const std::vector<WireByte>& wire = m.port.wire();
    std::vector<ConversionRequest> out;
    for (size_t i = 0; i < wire.size(); ++i) {
        if (!wire[i].from_host || wire[i].value != 129) continue;
        std::vector<size_t> frame;  // positions of the host's next three bytes
        for (size_t j = i; j < wire.size() && frame.size() < 3; ++j)
            if (wire[j].from_host) frame.push_back(j);
        // Only host bytes count toward the frame, so module bytes mixed in between do not break
        // it; a host 129 not followed by 0 and then 129 is skipped.
        if (frame.size() < 3 || wire[frame[1]].value != 0 || wire[frame[2]].value != 129) continue;
        ConversionRequest r{wire[i].time, 0, std::nullopt};
        std::vector<WireByte> reply;
        for (size_t j = i + 1; j < wire.size() && reply.size() < 4; ++j)
            if (!wire[j].from_host && wire[j].time > wire[i].time) reply.push_back(wire[j]);
        if (reply.size() == 4 && reply[0].value == 129) {
            // The low byte comes first: the reply 129, 16, 39, 0 gives 16 + 39 * 256 = 10000.
            r.count = reply[1].value + reply[2].value * 256.0 + reply[3].value * 65536.0;
            r.answered = reply[3].time;
        }
        out.push_back(r);
        // Goes on after the frame's third byte, so its closing 129 is not taken as the start of
        // another request.
        i = frame[2];
    }
    return out;
}

std::string padded(std::string text) {
    text.resize(80, ' ');
    return text;
}

}  // namespace kestovan::testing
