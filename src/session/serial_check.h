#pragma once
// The serial check: test bytes echoed by the module during the echo phase, counted and compared.

#include "program/program.h"

namespace kestovan {

// Runs at the new rate until a key is pressed; the key is discarded.
void serial_check(Program& p);

}  // namespace kestovan
