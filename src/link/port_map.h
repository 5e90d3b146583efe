#pragma once
// The program names its ports "COM1:" and "COM2:"; this is where each name leads on this
// machine. The command line may point either name at another device.

#include <optional>
#include <string>

namespace kestovan {

struct PortMap {
    std::string com1 = "/dev/ttyS0";
    std::string com2 = "/dev/ttyS1";

    // The device path of "COM1:" or "COM2:"; nothing for any other text, paths included, so a
    // hand-edited port name can never open an arbitrary file.
    std::optional<std::string> device_for(const std::string& port_name) const;
};

}  // namespace kestovan
