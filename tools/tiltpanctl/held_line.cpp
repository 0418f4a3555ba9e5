// held_line.cpp: a GPIO line of the test kernel held by another driver, for the C of
// tiltpanctl --sim: the test kernel's controls are C++.
#include "motor/platform/kernel_control.h"

extern "C" void sim_hold_line(unsigned int line) { tiltpan::platform::claim_line(line); }
