// The literal walk of the device checks, written from their rules alone:
// every device section scans its class anew, every visited device reads
// the section's list again, every installed value opens a set of its own,
// and the file is read key by key as each rule reaches it.  It shares none
// of the checks' code beyond the reading rules, the class table and the
// hardware-ID text, so that the equivalence test (device_equivalence_test.cpp)
// can catch the checks drifting from the rules.
#ifndef QUORVEL_TESTS_REFERENCE_WALK_H
#define QUORVEL_TESTS_REFERENCE_WALK_H

#include "platform/platform.h"
#include "device/device.h"

namespace reference {

// Visits every present device of the class whose hardware-ID text can be
// read, until the visitor answers stop; nonzero when the device set was
// opened.
BOOL ScanPresentDevices(const GUID *pClassGuid, DEVICE_VISITOR pVisitor, void *pContext);
// Is the text listed in the section's list "<prefix> HardwareID N" (no
// prefix: "HardwareID N")?  1 or 0; the list is read anew on every call,
// up to its first absent entry or its first match.
int IsHardwareIdListed(LPCSTR lpSection, LPCSTR lpText, LPCSTR lpPrefix);

int WalkIsDeviceInstalling();
int WalkIsDeviceInstalled();
void WalkRemoveDevice();

}  // namespace reference

#endif
