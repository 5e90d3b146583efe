/*
 * Writes numbers onto the screen model through the number formatters, and takes keys out of the
 * queue that pump() fills. In that queue a special key is the pair "\0" + code, so take_key and
 * take_typed both step over such a pair as one unit.
 */
#include "console/console.h"

#include "console/number_format.h"

namespace kestovan {

void Console::print_number(int32_t value, Ending ending) {
    screen_.write(plain_number(value), ending);
}
void Console::print_number(float value, Ending ending) {
    screen_.write(plain_number(value), ending);
}
void Console::print_number(double value, Ending ending) {
    screen_.write(plain_number(value), ending);
}
void Console::print_masked(std::string_view mask, float value, Ending ending) {
    screen_.write(masked_number(mask, value), ending);
}
void Console::print_masked(std::string_view mask, double value, Ending ending) {
    screen_.write(masked_number(mask, value), ending);
}

void Console::clear_status_line() {
    screen_.move_cursor(Screen::rows, 1);
    screen_.blank_row(Screen::rows);
    screen_.move_cursor(Screen::rows, 57);
}

std::string Console::take_key(bool whole_pair) {
    if (keys_.empty()) return {};
    // With keys_ "\0H", whole_pair yields "\0H", and otherwise "\0" alone, leaving "H". A trailing
    // lone "\0" always yields one character.
    size_t n = (whole_pair && keys_[0] == '\0' && keys_.size() >= 2) ? 2 : 1;
    std::string key = keys_.substr(0, n);
    keys_.erase(0, n);
    return key;
}

bool Console::take_typed(std::string_view key, size_t skipped) {
    // A special key is a pair "\0" + code: its code is never taken for a key of its own.
    for (size_t at = 0; at < keys_.size(); at += keys_[at] == '\0' ? 2 : 1) {
        // With keys_ "a\0Hb" and skipped 1, the scan visits 0 (skipped), then the pair at 1, then
        // 'b' at 3.
        if (at >= skipped && keys_.compare(at, key.size(), key) == 0) {
            keys_.erase(at, key.size());
            return true;
        }
    }
    return false;
}

std::string blanks(int n) {
    // A negative count gives the empty text instead of converting to a huge size.
    return std::string(n > 0 ? n : 0, ' ');
}

std::string upper(std::string_view text) {
    std::string out(text);
    // Only ASCII letters change, so bytes of any other encoding pass through untouched.
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace kestovan
