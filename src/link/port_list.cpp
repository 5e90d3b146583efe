#include "link/port_list.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

namespace kestovan {

namespace fs = std::filesystem;

namespace {

// The number after `prefix` when the name is exactly prefix and digits ("ttyUSB12" -> 12).
std::optional<long> unit_number(std::string_view name, std::string_view prefix) {
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return {};
    std::string_view digits = name.substr(prefix.size());
    if (digits.size() > 6) return {};
    long n = 0;
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return {};
        n = n * 10 + (c - '0');
    }
    return n;
}

std::vector<std::string> sorted_names(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// "/dev/ttyUSB0" for root/dev/ttyUSB0; a path outside the root as it is.
std::string shown(const fs::path& path, const fs::path& root) {
    fs::path relative = path.lexically_normal().lexically_relative(root.lexically_normal());
    if (relative.empty() || *relative.begin() == "..") return path.string();
    return "/" + relative.string();
}

// The devices of one family, numbered the way people count (ttyUSB2 before ttyUSB10).
std::vector<std::string> numbered(const std::vector<std::string>& names, std::string_view prefix) {
    std::vector<std::pair<long, std::string>> found;
    for (const std::string& name : names)
        if (std::optional<long> n = unit_number(name, prefix)) found.emplace_back(*n, name);
    std::sort(found.begin(), found.end());
    std::vector<std::string> result;
    for (auto& [n, name] : found) result.push_back(std::move(name));
    return result;
}

}  // namespace

std::vector<std::string> list_serial_ports(const fs::path& root, const UartProbe& uart_present) {
    std::vector<std::string> lines;
    const fs::path dev = root / "dev";

    const fs::path by_id = dev / "serial" / "by-id";
    for (const std::string& name : sorted_names(by_id)) {
        fs::path link = by_id / name;
        std::error_code ec;
        fs::path target = fs::read_symlink(link, ec);
        if (ec) {
            lines.push_back(shown(link, root));
            continue;
        }
        if (target.is_relative()) target = by_id / target;
        lines.push_back(shown(link, root) + " -> " + shown(target, root));
    }

    const std::vector<std::string> devices = sorted_names(dev);
    for (std::string_view family : {"ttyUSB", "ttyACM"})
        for (const std::string& name : numbered(devices, family))
            lines.push_back(shown(dev / name, root));

    // The kernel makes ttyS nodes whether or not a UART answers; sysfs knows which ports have
    // hardware, and the driver's UART type settles it.
    const fs::path sys_tty = root / "sys" / "class" / "tty";
    std::error_code ec;
    const bool have_sysfs = fs::is_directory(sys_tty, ec);
    for (const std::string& name : numbered(devices, "ttyS")) {
        if (have_sysfs && !fs::exists(sys_tty / name / "device", ec)) continue;
        if (uart_present((dev / name).string())) lines.push_back(shown(dev / name, root));
    }
    return lines;
}

bool uart_present(const std::string& device_path) {
    int fd = ::open(device_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // A port another program holds for itself is there all the same.
    if (fd < 0) return errno == EBUSY;
    serial_struct info{};
    bool present = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    ::close(fd);
    return present;
}

std::vector<std::string> list_serial_ports() {
    return list_serial_ports("/", uart_present);
}

}  // namespace kestovan
