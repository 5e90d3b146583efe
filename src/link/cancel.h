#pragma once
// Returning the module to a known state: the master reset and the cancel of a request.

#include "program/program.h"

namespace kestovan {

// Resets the module and leaves the port open at 300 baud; reports a module that does not answer.
void master_reset(Program& p);
// Withdraws the request a key interrupted; reports a module that does not confirm it.
void cancel_request(Program& p);

}  // namespace kestovan
