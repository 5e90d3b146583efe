#pragma once
// A pseudo-terminal standing in for the module's serial line: the program opens path() as its
// device, the test is the far end on the master. Like the module simulator, it also holds a
// slave descriptor, so the tty lives on between the program's close and reopen.

#include <cstdint>
#include <string>
#include <vector>

namespace kestovan::testing {

class PseudoTerminal {
  public:
    // Opens the pair, raw from the start (the input queue counts every byte and nothing is
    // echoed before the program opens the line), master non-blocking. Throws std::system_error.
    PseudoTerminal();
    ~PseudoTerminal() { vanish(); }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& path() const { return path_; }
    int master() const { return master_; }
    int slave() const { return slave_; }

    // The device goes away, as an unplugged adapter or a stopped simulator does.
    void vanish();
    // Writes bytes from the far end; false when not all were taken.
    bool send(const std::vector<uint8_t>& bytes);
    // What the far end received, waiting up to a second for `count` bytes.
    std::vector<uint8_t> receive(size_t count);

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

}  // namespace kestovan::testing
