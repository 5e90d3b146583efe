#pragma once
// Bringing the module from its start state to the selected rate with the current settings.

#include "program/program.h"

namespace kestovan {

// The report of a sign-on that ran out of attempts without a reason of its own.
inline constexpr const char* cant_sign_on_text = " can't sign on";

// Probes, changes the rate, programs the mode registers and checks their read-back; retries on
// its own and gives up only through the error report.
void sign_on(Program& p);
// The master reset after a sign-on cut short (by a signal): when the module had answered the
// probe it may be at either rate, in its echo phase or taking the mode registers, where the reset
// byte would be taken for something else; it is signed on first.
void reset_after_sign_on(Program& p);
// The read-back check alone, after the mode registers were sent by a warm start; a mismatch
// goes on with the full retry of the sign-on.
void verify_mode_registers(Program& p);

}  // namespace kestovan
