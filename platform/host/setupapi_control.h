// Test control of the host device model: staging the devices of each setup
// class, the subjects of its fault points, and the record of every SETUPAPI call.
//
// A device belongs to one class and carries the raw bytes of its
// SPDRP_HARDWAREID property (or no such property at all).  Its state is
// present, disabled or removed.  A disabled device still counts as present
// (it is still plugged in), so DIGCF_PRESENT sets hold present and disabled
// devices; a removed one is gone from every set opened after the removal.
// A set is a snapshot taken when it is opened: acting on one of its devices
// neither shifts nor drops the other members.  A device may have a parent
// (a USB composite device and the HID devices of its interfaces): removing
// a device removes its children, and theirs, with it.
#ifndef QUORVEL_HOST_SETUPAPI_CONTROL_H
#define QUORVEL_HOST_SETUPAPI_CONTROL_H

#include <string>
#include <vector>

#include "types.h"

namespace host {

enum class DeviceState { Present, Disabled, Removed };

// The property bytes of a device that reports the IDs: each ID with its
// terminating zero, and one more zero at the end.
std::string MultiSz(const std::vector<std::string> &ids);

// Adds a device of the class with exactly these property bytes (any size,
// zeros anywhere); returns its device instance number (DevInst), 1, 2, ...
// in the order of adding.  Devices of a class enumerate in that order.
DWORD AddDevice(const GUID &classGuid, const std::string &hardwareIdBytes);
// Adds a device of the class that has no hardware-ID property at all.
DWORD AddDeviceWithoutHardwareId(const GUID &classGuid);
// Makes a device the child of another.
void SetDeviceParent(DWORD child, DWORD parent);

DeviceState GetDeviceState(DWORD devInst);
void SetDeviceState(DWORD devInst, DeviceState state);
// The hardware IDs of a device joined by commas (for messages and traces).
std::string DeviceText(DWORD devInst);
// Device instances of the class that are not removed, in enumeration order.
std::vector<DWORD> DevicesOfClass(const GUID &classGuid);

// What QuorvelProbe's listing shows beside the text: the friendly name and
// the device description (empty: the property is absent), the instance ID
// (by default ROOT\HOST\<DevInst> in four digits) and a problem code that
// the configuration manager reports (a disabled device reports
// CM_PROB_DISABLED whatever this holds).
void SetDeviceNames(DWORD devInst, const std::string &friendlyName, const std::string &deviceDesc);
void SetDeviceInstanceId(DWORD devInst, const std::string &instanceId);
void SetDeviceProblem(DWORD devInst, DWORD problem);
std::string DeviceInstanceId(DWORD devInst);

// Short name of a setup class in the call record ("USB", "Keyboard", ...),
// or its GUID in registry form for classes the model does not name.
std::string ClassName(const GUID &classGuid);

// ---- Fault points (host::FailCall, host::FailEveryCall) and their
// subjects: SetupDiGetClassDevsA by class ("USB"), SetupDiEnumDeviceInfo by
// class and member index ("USB index=2", in every set of the class),
// SetupDiGetDeviceRegistryPropertyA, SetupDiSetClassInstallParamsA,
// SetupDiCallClassInstaller and SetupDiChangeState by device ("dev=3"; the
// install parameters of a whole set: "set").  The subject of a device.
std::string DeviceSubject(DWORD devInst);

// ---- What the system called.  One line per call, such as
//   "GetClassDevs USB flags=0x2 -> set1"
//   "EnumDeviceInfo set1 index=0 -> dev3"
//   "GetDeviceRegistryProperty set1 dev=3 prop=1 size=256 -> TRUE required=12"
//   "CallClassInstaller DIF_REMOVE set1 dev=3 -> TRUE"
//   "SetClassInstallParams set1 dev=3 DIF_PROPERTYCHANGE state=2 scope=1 profile=0 size=20 -> TRUE"
//   "ChangeState set1 dev=3 -> TRUE"
//   "DestroyDeviceInfoList set1 -> TRUE"
// The lines that begin with the prefix, in call order.
std::vector<std::string> SetupApiCalls(const std::string &prefix = "");
// Number of calls whose line begins with the prefix.
int SetupApiCallCount(const std::string &prefix);

}  // namespace host

#endif
