/*
 * Only "COM1:" and "COM2:" lead to a device path; any other text leads nowhere.
 */
#include "link/port_map.h"

namespace kestovan {

std::optional<std::string> PortMap::device_for(const std::string& port_name) const {
    if (port_name == "COM1:") return com1;
    if (port_name == "COM2:") return com2;
    return std::nullopt;
}

}  // namespace kestovan
