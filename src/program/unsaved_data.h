#pragma once
// Data that for a while lives only in the receive buffer (a scan run's scans, until its data pages
// have them written) and must be saved when the program leaves that work some other way: an error
// report, which takes the bytes out of the buffer, or a signal that ends the program. The work
// attaches what saves it for as long as it runs; the top decides what saving means.

#include <string>
#include <string_view>

#include "console/terminal.h"
#include "program/program.h"

namespace kestovan {

class UnsavedData {
  public:
    virtual ~UnsavedData() = default;
    // Saves the data, `ending` saying how the work ended ("signal 15 (SIGTERM)"). Called at most
    // once by the error report or the signal; the work may call it itself on its normal path.
    virtual void save(std::string_view ending) = 0;
};

// "signal 15 (SIGTERM)" for a TerminateRequest's status of 128 + 15.
std::string signal_ending(int status);

// Saves what is attached, if anything, and detaches it. The error report calls it before it
// takes the bytes from the receive buffer.
void save_unsaved_data(Program& p, std::string_view ending);

// Runs `work` with `data` attached: an error report saves it first, and a signal that ends the
// program during the work saves it before the program ends.
template <class Work>
auto with_unsaved_data(Program& p, UnsavedData& data, Work&& work) {
    struct Attached {
        Program& p;
        UnsavedData* before;
        ~Attached() { p.unsaved_data = before; }
    } attached{p, p.unsaved_data};
    p.unsaved_data = &data;
    try {
        return work();
    } catch (const TerminateRequest& request) {
        save_unsaved_data(p, signal_ending(request.status));
        throw;
    }
}

}  // namespace kestovan
