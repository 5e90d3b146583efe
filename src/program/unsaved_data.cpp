#include "program/unsaved_data.h"

#include <cstring>
#include <utility>

namespace kestovan {

namespace {
// A terminating signal's status is 128 plus its number.
constexpr int signal_status_base = 128;
}  // namespace

std::string signal_ending(int status) {
    int number = status - signal_status_base;
    std::string text = "signal " + std::to_string(number);
    // Real-time signals have no short name.
    if (const char* name = sigabbrev_np(number)) text += " (SIG" + std::string(name) + ")";
    return text;
}

void save_unsaved_data(Program& p, std::string_view ending) {
    if (UnsavedData* data = std::exchange(p.unsaved_data, nullptr)) data->save(ending);
}

}  // namespace kestovan
