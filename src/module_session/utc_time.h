#pragma once
// Points in time as nanoseconds since 1970-01-01 00:00 UTC, from the clock's local civil time.

#include <cstdint>

#include "clock/clock.h"

namespace kestovan {

// The moment `t` names (its UTC offset taken off), to its millisecond.
int64_t utc_nanoseconds(const CivilTime& t);

}  // namespace kestovan
