#pragma once
// Typed-line numeric entry: the prompt, the echoed line, and "Redo from start" until the line
// holds one number of the field's type.

#include <string_view>

#include "console/number_entry.h"
#include "program/program.h"

namespace kestovan {

enum class EntryStyle {
    ask,           // "? " after the prompt; the cursor moves to the next line after Enter
    ask_inline,    // "? " after the prompt; the cursor stays after the typed text
    plain_inline,  // nothing after the prompt; the cursor stays after the typed text
};

double enter_number(Program& p, std::string_view prompt, EntryStyle style, NumberType type);

}  // namespace kestovan
