#pragma once
// The serial devices this machine offers, for `kestovan --list-ports`, so the operator knows
// what to give --com1 and --com2.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kestovan {

// Whether a /dev/ttyS device has a UART behind it (the kernel creates ttyS nodes for absent
// ones too).
using UartProbe = std::function<bool(const std::string& device_path)>;

// One line per device under `root` ("/" on the machine itself): "/dev/serial/by-id/NAME ->
// /dev/ttyUSB0" for each stable name, then /dev/ttyUSB*, /dev/ttyACM*, and the /dev/ttyS* whose
// UART is present (sysfs has a device for it, when sysfs is there, and `uart_present` agrees).
// Paths are shown as seen from `root`.
std::vector<std::string> list_serial_ports(const std::filesystem::path& root,
                                           const UartProbe& uart_present);

// Opens the device and asks the driver for its UART type.
bool uart_present(const std::string& device_path);

// The list of this machine.
std::vector<std::string> list_serial_ports();

}  // namespace kestovan
