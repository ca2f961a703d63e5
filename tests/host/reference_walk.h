// The literal walk of the device checks as they were before each class was
// scanned once per check: every section scans its class again, every
// visited device reads the section's list again, every installed value
// opens a set of its own; with the scan, the list lookup and the
// installed-text scan it was made of.  Kept here, against the same platform calls, as
// the reference that the checks' decisions and device actions are compared
// with (device_equivalence_test.cpp).
#ifndef QUORVEL_TESTS_REFERENCE_WALK_H
#define QUORVEL_TESTS_REFERENCE_WALK_H

#include "platform/platform.h"
#include "device/device.h"

namespace reference {

// The helpers of the old walk, which the one-scan checks do without.
// Visits every present device of the class whose hardware-ID text can be
// read; nonzero when the device set was opened.
BOOL ScanPresentDevices(const GUID *pClassGuid, DEVICE_VISITOR pVisitor, void *pContext);
// Is the text listed in the section's list "<prefix> HardwareID N" (no
// prefix: "HardwareID N")?  1 or 0; the list is read anew on every call,
// up to its first absent entry or its first match.
int IsHardwareIdListed(LPCSTR lpSection, LPCSTR lpText, LPCSTR lpPrefix);
// The rule of the installing check (prefix "Installing") and of the removal
// (no prefix): does the device section list the present device of its class
// with this hardware-ID text, or take it by the Keyboard rule?
BOOL IsDeviceListed(LPCSTR lpSection, LPCSTR lpClassName, LPCSTR lpHardwareIdText, LPCSTR lpPrefix);
// Whether a present device of the class has exactly this hardware-ID text
// (one scan; FALSE when the device set cannot be opened).
BOOL IsHardwareIdTextPresent(const GUID *pClassGuid, LPCSTR lpText);

int WalkIsDeviceInstalling();
int WalkIsDeviceInstalled();
void WalkRemoveDevice();

}  // namespace reference

#endif
