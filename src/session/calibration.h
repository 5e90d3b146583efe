#pragma once
// Sending the control register outside the sign-on, and the converter's calibrations.

#include "program/program.h"

namespace kestovan {

// Encodes the control register from the settings, sends it and checks the read-back.
void warm_start(Program& p);
// One calibration on `channel`: offset when `key` is "O", full scale when it is "F". An Esc typed
// during it (not one typed before it began) withdraws it (the cancel byte) with "Calibration
// cancelled" on the status line, which stays 2 s or until a key is typed: false then.
bool calibrate(Program& p);
// Offset on input 7 and full scale on input 6 at gain 1, the offset again at any other gain;
// then the operator's gain and channel, the filter's settling and recalibration_due cleared.
// False when an Esc typed during it cancelled one of the calibrations: the ones after it are not
// made, and "Calibration cancelled" stays as after calibrate().
bool system_calibration(Program& p);
// "Filter delay" on the status line while the converter's filter settles.
void filter_settle_wait(Program& p);

}  // namespace kestovan
