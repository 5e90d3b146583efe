#pragma once
// Sending the control register outside the sign-on, and the converter's calibrations.

#include "program/program.h"

namespace kestovan {

// Encodes the control register from the settings, sends it and checks the read-back.
void warm_start(Program& p);
// One calibration on `channel`: offset when `key` is "O", full scale when it is "F".
void calibrate(Program& p);
// Offset on input 7 and full scale on input 6 at gain 1, the offset again at any other gain;
// clears recalibration_due.
void system_calibration(Program& p);
// "Filter delay" on the status line while the converter's filter settles.
void filter_settle_wait(Program& p);

}  // namespace kestovan
