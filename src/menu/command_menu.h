#pragma once
// The command menu and the one table of command keys that the menu and the live readout share.

#include "program/program.h"

namespace kestovan {

// Shows every setting and runs command keys until Enter (screen cleared) or Esc; `key` then
// holds the key that ended it.
void command_menu(Program& p);
// Runs the action of the command key in `key`; a key without one does nothing.
void dispatch_key(Program& p);

}  // namespace kestovan
