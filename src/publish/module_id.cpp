/*
 * Builds a module's default name from a host and a device, and checks any name against the
 * alphabet a-z, 0-9 and "-".
 */
#include "publish/module_id.h"

namespace kestovan {

namespace {

bool id_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

std::string default_module_id(std::string_view host_name, std::string_view device) {
    size_t slash = device.rfind('/');
    // Only the part after the last slash counts, so "/dev/ttyUSB0" leaves "ttyUSB0"; a device with
    // no slash stays whole.
    if (slash != std::string_view::npos) device.remove_prefix(slash + 1);
    std::string id = std::string(host_name) + "-" + std::string(device);
    for (char& c : id) {
        // Upper case is lowered before the check, so it survives as letters instead of turning
        // into dashes.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (!id_character(c)) c = '-';
    }
    return id;
}

// Only the first fault is named: emptiness, then the first character outside the alphabet.
std::string module_id_complaint(std::string_view id) {
    if (id.empty()) return "the module's name is empty";
    for (char c : id)
        if (!id_character(c))
            return std::string(id) + " holds other characters than a-z, 0-9 and -";
    return "";
}

}  // namespace kestovan
