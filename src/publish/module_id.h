#pragma once
// The module's name in the topics: lower-case letters, digits and "-", so that it is one level
// of a topic and one word of a line-protocol tag as it stands.

#include <string>
#include <string_view>

namespace kestovan {

// The host name and the device's last name, lower-cased, every other character as "-":
// ("lab3", "/dev/ttyUSB0") gives "lab3-ttyusb0".
std::string default_module_id(std::string_view host_name, std::string_view device);

// Why `id` cannot name a module, or "" when it can.
std::string module_id_complaint(std::string_view id);

}  // namespace kestovan
