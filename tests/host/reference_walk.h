// The literal walk of the device checks as they were before each class was
// scanned once per check: every section scans its class again, every
// visited device reads the section's list again, every installed value
// opens a set of its own.  Kept here, against the same platform calls, as
// the reference that the checks' decisions and device actions are compared
// with (device_equivalence_test.cpp).
#ifndef QUORVEL_TESTS_REFERENCE_WALK_H
#define QUORVEL_TESTS_REFERENCE_WALK_H

#include "platform/platform.h"

namespace reference {

int WalkIsDeviceInstalling();
int WalkIsDeviceInstalled();
void WalkRemoveDevice();

}  // namespace reference

#endif
