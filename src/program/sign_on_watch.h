#pragma once
// Told when a sign-on begins and ends. The screen says "Signing on" on its own; a command
// without one says it on standard error, where the user would otherwise see nothing for the
// 20 s a silent module takes.

#include <string>

namespace kestovan {

class SignOnWatch {
  public:
    virtual ~SignOnWatch() = default;
    // `device`: the device the port leads to ("/dev/ttyUSB0"), or the port name where it leads
    // to none; `baud`: the selected rate ("9600").
    virtual void signing_on(const std::string& device, const std::string& baud) = 0;
    // The module confirmed its settings.
    virtual void signed_on() = 0;
};

}  // namespace kestovan
