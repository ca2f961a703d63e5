// Host device model behind the SETUPAPI subset.
//
// Devices are staged by tests per setup class (setupapi_control.h).  Every
// call is recorded; changes to a device are also written to the trace as
// "remove <class> <text>", "disable <class> <text>" or "enable <class> <text>".
// Open sets are entered in the ledger as "devinfo".
#include "setupapi.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "control.h"
#include "kernel.h"
#include "setupapi_control.h"

namespace host {
namespace {

// Handed to Faulted by SetupDiGetDeviceRegistryPropertyA as the error that goes with a staged
// failure of that call.
const DWORD kErrorGenFailure = 31;

// One staged device. Removal only changes the state and never erases the entry, so a DevInst keeps
// its meaning until Reset and a set opened earlier can still look its members up.
struct Device {
    GUID classGuid;
    // Tells a missing hardware ID property from one staged with no bytes: the first fails with
    // ERROR_INVALID_DATA, the second succeeds with a required size of 0.
    bool hasHardwareId;
    // The raw property value, terminators included. It is handed out unchanged, so a test can also
    // stage a list that is not well formed.
    std::string bytes;
    DeviceState state;
    std::string friendlyName;  // empty: no such property
    std::string deviceDesc;
    std::string instanceId;    // empty: ROOT\HOST\<DevInst>
    // Problem number reported by CM_Get_DevNode_Status while the device is present; 0 means no
    // problem.
    DWORD problem = 0;
    DWORD parent = 0;  // 0: none
};

// Install parameters stored by SetupDiSetClassInstallParamsA until SetupDiChangeState uses them.
// The flag says whether any were stored, since zeroed parameters alone would not show it.
struct PendingParams {
    bool set = false;
    SP_PROPCHANGE_PARAMS params{};
};

// A device information set. Destroying it clears only the open flag; the entry stays in the map so
// that the call record can still name a stale handle, while OpenSet refuses it.
struct DevInfoSet {
    int number;
    bool open;
    GUID classGuid;
    // DevInst values, not copies of devices: membership is fixed when the set is opened, but state
    // and names are read live from the model.
    std::vector<DWORD> members;             // snapshot at open time
    std::map<DWORD, PendingParams> params;  // per device instance
    PendingParams setParams;                // for the whole set
};

// All state of the device model. The functions reach it through M(), and Reset replaces it as a
// whole, so a field added here is reset without further code.
struct Model {
    std::vector<Device> devices;  // DevInst n is devices[n - 1]
    std::map<uintptr_t, DevInfoSet> sets;
    int nextSet = 1;
    std::vector<std::string> calls;
};

// The model is built on first use, so it does not depend on the order in which static objects of
// different source files are constructed.
Model &M() {
    static Model model;
    return model;
}

// Also sets the numbering of devices and sets back to 1, and invalidates each Device and
// DevInfoSet pointer obtained before.
void Reset() { M() = Model(); }

struct Registrar {
    // Runs during static initialization, so no test has to register the reset itself.
    Registrar() { RegisterReset(&Reset); }
} gRegistrar;

// A byte comparison is enough because a GUID is 16 bytes without padding.
bool SameGuid(const GUID &a, const GUID &b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

void Record(const std::string &line) { M().calls.push_back(line); }

// Records a failed call with its reason and sets the error.
BOOL Fail(const std::string &line, DWORD error, const std::string &why) {
    Record(line + " -> FALSE " + why);
    // The error is set after the line is recorded, so nothing done for the record can replace it
    // before the caller reads it.
    SetLastError(error);
    return FALSE;
}

Device *FindDevice(DWORD devInst) {
    // DevInst values start at 1, which leaves 0 free to mean "no device". With three devices, 1 to
    // 3 are found and 0 or 4 give null.
    if (devInst == 0 || devInst > M().devices.size()) return nullptr;
    return &M().devices[devInst - 1];
}

// Handles are only looked up by their numeric value and never dereferenced, so any value a caller
// passes can be checked.
uintptr_t SetKey(HDEVINFO set) { return reinterpret_cast<uintptr_t>(set); }

// The open set behind the handle, or null with ERROR_INVALID_HANDLE.
DevInfoSet *OpenSet(HDEVINFO handle) {
    auto it = M().sets.find(SetKey(handle));
    // A handle that was never issued and one already destroyed are refused alike.
    if (it == M().sets.end() || !it->second.open) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return &it->second;
}

std::string SetName(HDEVINFO handle) {
    auto it = M().sets.find(SetKey(handle));
    // Unlike OpenSet, this leaves the last error alone and accepts closed sets, so a line can be
    // composed before the handle is checked.
    if (it == M().sets.end()) return Format("handle%p", handle);
    return Format("set%d", it->second.number);
}

// Checks a record handed in by the caller: its cbSize, and that it names a
// member of the set.  Returns the device instance, or 0 with the error set.
DWORD MemberOf(DevInfoSet *set, PSP_DEVINFO_DATA data) {
    // The record must not be null; callers test that first. The size is checked before DevInst is
    // read, as a caller that left cbSize unset may not have filled in the rest either.
    if (data->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return 0;
    }
    for (DWORD member : set->members) {
        // Only DevInst identifies the member; ClassGuid and Reserved are not compared. A device
        // removed since the set was opened still matches, and PresentMember adds that check.
        if (member == data->DevInst) return member;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

// The device that a caller's record names in an open set, unless it has
// been removed: null, with the call recorded as failed, otherwise.
Device *PresentMember(const std::string &line, HDEVINFO handle, PSP_DEVINFO_DATA data, DevInfoSet **set,
                      DWORD *devInst) {
    *set = OpenSet(handle);
    // Fail records the line and sets the error; the comma operator then drops its FALSE so that
    // the function returns a null pointer.
    if (!*set) return Fail(line, ERROR_INVALID_HANDLE, "invalid set"), nullptr;
    if (!data) return Fail(line, ERROR_INVALID_PARAMETER, "no record"), nullptr;
    *devInst = MemberOf(*set, data);
    if (!*devInst) return Fail(line, GetLastError(), "bad record"), nullptr;
    // Cannot be null here: members come from the device list, and entries leave that list only in
    // Reset, which drops the sets as well.
    Device *device = FindDevice(*devInst);
    if (device->state == DeviceState::Removed) return Fail(line, ERROR_NO_SUCH_DEVINST, "removed"), nullptr;
    return device;
}

// The children of a removed device go with it.
void RemoveChildren(DWORD devInst) {
    for (size_t i = 0; i < M().devices.size(); ++i) {
        Device &child = M().devices[i];
        if (child.parent == devInst && child.state != DeviceState::Removed) {
            // Marked before the recursion, so parent links that form a ring still end: with 1 and
            // 2 as each other's parent, the second visit finds the device already removed. The
            // children get no trace line of their own.
            child.state = DeviceState::Removed;
            RemoveChildren(static_cast<DWORD>(i + 1));
        }
    }
}

// Prints the DevInst as the caller gave it, before any check, so the record shows a wrong value
// too.
std::string DevName(PSP_DEVINFO_DATA data) {
    if (!data) return "dev=null";
    return Format("dev=%u", static_cast<unsigned>(data->DevInst));
}

// Functions without a name here appear in hexadecimal, so a call that is not modelled can still be
// recognised in the record.
std::string DifName(DI_FUNCTION function) {
    switch (function) {
    case DIF_REMOVE: return "DIF_REMOVE";
    case DIF_PROPERTYCHANGE: return "DIF_PROPERTYCHANGE";
    default: return Format("DIF_0x%x", function);
    }
}

struct NamedClass {
    const char *name;
    GUID guid;
};

// Names for the call record and the trace only.
const NamedClass kClassNames[] = {
#include "platform/host/setup_classes.inc"
};

// The device must exist, since the result of FindDevice is used without a test.
void TraceDevice(const char *what, DWORD devInst) {
    Device *device = FindDevice(devInst);
    Trace("%s %s %s", what, ClassName(device->classGuid).c_str(), DeviceText(devInst).c_str());
}

}  // namespace

// An empty string makes the property absent again: the registry property call then fails with
// ERROR_INVALID_DATA instead of returning an empty text.
void SetDeviceNames(DWORD devInst, const std::string &friendlyName, const std::string &deviceDesc) {
    Device *device = FindDevice(devInst);
    if (!device) throw std::invalid_argument("no such device");
    device->friendlyName = friendlyName;
    device->deviceDesc = deviceDesc;
}

void SetDeviceInstanceId(DWORD devInst, const std::string &instanceId) {
    Device *device = FindDevice(devInst);
    if (!device) throw std::invalid_argument("no such device");
    device->instanceId = instanceId;
}

// The number shows only while the device is in the Present state; a disabled device reports
// CM_PROB_DISABLED instead.
void SetDeviceProblem(DWORD devInst, DWORD problem) {
    Device *device = FindDevice(devInst);
    if (!device) throw std::invalid_argument("no such device");
    device->problem = problem;
}

std::string DeviceInstanceId(DWORD devInst) {
    Device *device = FindDevice(devInst);
    if (!device) throw std::invalid_argument("no such device");
    // Without a staged ID the DevInst gives a unique one: device 3 becomes ROOT\HOST\0003.
    return device->instanceId.empty() ? Format("ROOT\\HOST\\%04u", static_cast<unsigned>(devInst))
                                      : device->instanceId;
}

// Builds a REG_MULTI_SZ value: each string with its terminator, then one more to end the list. "A"
// and "BC" give 2 + 3 + 1 = 6 bytes; an empty list gives the single final terminator.
std::string MultiSz(const std::vector<std::string> &ids) {
    std::string bytes;
    for (const std::string &id : ids) {
        bytes += id;
        bytes.push_back('\0');
    }
    bytes.push_back('\0');
    return bytes;
}

DWORD AddDevice(const GUID &classGuid, const std::string &hardwareIdBytes) {
    M().devices.push_back(Device{classGuid, true, hardwareIdBytes, DeviceState::Present, {}, {}, {}, 0});
    // The new size is the DevInst, because device n is stored at index n - 1.
    return static_cast<DWORD>(M().devices.size());
}

DWORD AddDeviceWithoutHardwareId(const GUID &classGuid) {
    M().devices.push_back(Device{classGuid, false, std::string(), DeviceState::Present, {}, {}, {}, 0});
    return static_cast<DWORD>(M().devices.size());
}

void SetDeviceParent(DWORD child, DWORD parent) {
    Device *device = FindDevice(child);
    // Throws when either device is unknown or both are the same. A parent of 0 is refused as well,
    // so a link can be changed here but not taken away.
    if (!device || !FindDevice(parent) || child == parent) throw std::invalid_argument("no such device");
    device->parent = parent;
}

DeviceState GetDeviceState(DWORD devInst) {
    Device *device = FindDevice(devInst);
    if (!device) throw std::invalid_argument("no such device");
    return device->state;
}

// Sets the state directly: nothing is recorded or traced, and children keep their state, unlike a
// removal through SetupDiCallClassInstaller.
void SetDeviceState(DWORD devInst, DeviceState state) {
    Device *device = FindDevice(devInst);
    if (!device) throw std::invalid_argument("no such device");
    device->state = state;
}

std::string DeviceText(DWORD devInst) {
    Device *device = FindDevice(devInst);
    if (!device) throw std::invalid_argument("no such device");
    // Makes the hardware IDs readable on one line: each terminator becomes a comma, then the
    // commas at the end go. The bytes of "A" and "BC" turn into "A,BC,," and then "A,BC".
    std::string text = device->bytes;
    for (char &c : text) {
        if (c == '\0') c = ',';
    }
    while (!text.empty() && text.back() == ',') text.pop_back();
    return text;
}

// Returns DevInst values in the order the devices were added, disabled ones included.
// SetupDiGetClassDevsA takes its member list from here, so this order is also the enumeration
// order.
std::vector<DWORD> DevicesOfClass(const GUID &classGuid) {
    std::vector<DWORD> result;
    for (size_t i = 0; i < M().devices.size(); ++i) {
        const Device &device = M().devices[i];
        if (SameGuid(device.classGuid, classGuid) && device.state != DeviceState::Removed) {
            result.push_back(static_cast<DWORD>(i + 1));
        }
    }
    return result;
}

std::string ClassName(const GUID &classGuid) {
    for (const NamedClass &named : kClassNames) {
        if (SameGuid(named.guid, classGuid)) return named.name;
    }
    // A class missing from the table is written in the usual braced GUID form, so each class still
    // has a text for the record and for fault subjects.
    const GUID &g = classGuid;
    return Format("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(g.Data1),
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
}

// The subject that the calls on a single device give to Faulted, such as "dev=3".
std::string DeviceSubject(DWORD devInst) { return Format("dev=%u", static_cast<unsigned>(devInst)); }

std::vector<std::string> SetupApiCalls(const std::string &prefix) {
    std::vector<std::string> result;
    for (const std::string &line : M().calls) {
        // An empty prefix matches each line. The match is on characters, not words: "ChangeState
        // set1" also finds calls on set10, so a trailing space is needed to tell them apart.
        if (line.compare(0, prefix.size(), prefix) == 0) result.push_back(line);
    }
    return result;
}

int SetupApiCallCount(const std::string &prefix) {
    return static_cast<int>(SetupApiCalls(prefix).size());
}

}  // namespace host

using namespace host;

HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID *ClassGuid, LPCSTR Enumerator, HWND hwndParent,
                                     DWORD Flags) {
    std::string line = Format("GetClassDevs %s flags=0x%x%s",
                              ClassGuid ? ClassName(*ClassGuid).c_str() : "null",
                              static_cast<unsigned>(Flags), Enumerator ? " enumerator" : "");
    // Asked before the arguments are checked, so the subject function has to cope with a null
    // class.
    bool fails = Faulted("SetupDiGetClassDevsA", ERROR_INVALID_DATA,
                         [&] { return ClassGuid ? ClassName(*ClassGuid) : std::string(); });
    // Only what the system uses is modelled: a class GUID, no enumerator,
    // no interface sets, no all-classes sets.
    if (!ClassGuid || Enumerator || (Flags & (DIGCF_ALLCLASSES | DIGCF_DEVICEINTERFACE))) {
        // Replaces any error left by the fault check, so unsupported arguments report
        // ERROR_INVALID_PARAMETER either way.
        SetLastError(ERROR_INVALID_PARAMETER);
        fails = true;
    }
    if (fails) {
        Record(line + " -> INVALID");
        return INVALID_HANDLE_VALUE;
    }
    DevInfoSet set;
    // The number yields both the name in the record and the handle value: set 1 gets 0xDE0010, set
    // 2 gets 0xDE0020.
    set.number = M().nextSet++;
    set.open = true;
    set.classGuid = *ClassGuid;
    for (DWORD devInst : DevicesOfClass(*ClassGuid)) {
        // A disabled device is still present; only removed devices are gone.
        set.members.push_back(devInst);
    }
    // Handles are never reused within a run, so a stale handle is caught.
    HDEVINFO handle = reinterpret_cast<HDEVINFO>(static_cast<uintptr_t>(0xDE0000 + set.number * 16));
    // Stored by value under the handle; devices added to the class later do not join this set.
    M().sets[SetKey(handle)] = set;
    LedgerAcquire("devinfo", handle);
    Record(line + Format(" -> set%d", set.number));
    return handle;
}

BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex,
                                  PSP_DEVINFO_DATA DeviceInfoData) {
    std::string line = Format("EnumDeviceInfo %s index=%u", SetName(DeviceInfoSet).c_str(),
                              static_cast<unsigned>(MemberIndex));
    DevInfoSet *set = OpenSet(DeviceInfoSet);
    if (!set) {
        Record(line + " -> FALSE invalid set");
        return FALSE;
    }
    // The caller must set cbSize before each call with a fresh record; nothing is written to the
    // record when the check fails.
    if (!DeviceInfoData || DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) {
        Record(line + " -> FALSE cbSize");
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    // Comes before the end test, so a failure can also be staged at the index that would otherwise
    // end the enumeration, such as index=2 in a set of two.
    if (Faulted("SetupDiEnumDeviceInfo", ERROR_NOT_ENOUGH_MEMORY, [&] {
            return Format("%s index=%u", ClassName(set->classGuid).c_str(), static_cast<unsigned>(MemberIndex));
        })) {
        Record(line + " -> FALSE failed");
        return FALSE;
    }
    if (MemberIndex >= set->members.size()) {
        Record(line + " -> FALSE end");
        // Marks the normal end of an enumeration, which callers tell from a real failure by this
        // error.
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    // State is not looked at: a device removed after the set was opened is still listed, which
    // keeps the indexes of the others stable while a caller removes devices in a loop.
    DWORD devInst = set->members[MemberIndex];
    DeviceInfoData->ClassGuid = FindDevice(devInst)->classGuid;
    DeviceInfoData->DevInst = devInst;
    DeviceInfoData->Reserved = MemberIndex;
    Record(line + Format(" -> dev%u", static_cast<unsigned>(devInst)));
    return TRUE;
}

BOOL WINAPI SetupDiGetDeviceRegistryPropertyA(HDEVINFO DeviceInfoSet,
                                              PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                              PDWORD PropertyRegDataType, PBYTE PropertyBuffer,
                                              DWORD PropertyBufferSize, PDWORD RequiredSize) {
    std::string line = Format("GetDeviceRegistryProperty %s %s prop=%u size=%u",
                              SetName(DeviceInfoSet).c_str(), DevName(DeviceInfoData).c_str(),
                              static_cast<unsigned>(Property),
                              static_cast<unsigned>(PropertyBufferSize));
    auto fail = [&](DWORD error, const std::string &why) { return Fail(line, error, why); };
    DevInfoSet *set = nullptr;
    DWORD devInst = 0;
    Device *device = PresentMember(line, DeviceInfoSet, DeviceInfoData, &set, &devInst);
    if (!device) return FALSE;
    // A null buffer is accepted with size 0, which is how a caller asks for the required size.
    if (!PropertyBuffer && PropertyBufferSize != 0) return fail(ERROR_INVALID_PARAMETER, "no buffer");
    if (Faulted("SetupDiGetDeviceRegistryPropertyA", kErrorGenFailure, [&] { return DeviceSubject(devInst); }))
        return fail(GetLastError(), "failed");
    // Starts out as the hardware ID; the branch below replaces value and type for the two name
    // properties.
    std::string bytes = device->bytes;
    DWORD type = REG_MULTI_SZ;
    if (Property == SPDRP_FRIENDLYNAME || Property == SPDRP_DEVICEDESC) {
        bytes = Property == SPDRP_FRIENDLYNAME ? device->friendlyName : device->deviceDesc;
        if (bytes.empty()) return fail(ERROR_INVALID_DATA, "absent");
        // The stored text has no terminator, but a REG_SZ value counts it: "Mouse" needs 6 bytes.
        bytes.push_back('\0');
        type = REG_SZ;
    } else if (Property != SPDRP_HARDWAREID || !device->hasHardwareId) {
        // Reached for a property that is not modelled and for a device without a hardware ID. The
        // output parameters are left untouched.
        return fail(ERROR_INVALID_DATA, "absent");
    }
    DWORD size = static_cast<DWORD>(bytes.size());
    // Size and type are written before the buffer is tested, so a call that fails with
    // ERROR_INSUFFICIENT_BUFFER still tells the caller how much to allocate for the second try.
    if (RequiredSize) *RequiredSize = size;
    if (PropertyRegDataType) *PropertyRegDataType = type;
    if (PropertyBufferSize < size) {
        return fail(ERROR_INSUFFICIENT_BUFFER, Format("insufficient required=%u", static_cast<unsigned>(size)).c_str());
    }
    // An empty value can succeed with a null buffer, and memcpy must not be given a null pointer
    // even for 0 bytes.
    if (size) std::memcpy(PropertyBuffer, bytes.data(), size);
    Record(line + Format(" -> TRUE required=%u", static_cast<unsigned>(size)));
    return TRUE;
}

BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
    std::string line = Format("DestroyDeviceInfoList %s", SetName(DeviceInfoSet).c_str());
    // The ledger sees every release, so a second destroy shows as a fault.
    LedgerRelease("devinfo", DeviceInfoSet);
    DevInfoSet *set = OpenSet(DeviceInfoSet);
    if (!set) {
        Record(line + " -> FALSE");
        return FALSE;
    }
    // The entry is kept rather than erased, so later calls with this handle fail but are still
    // recorded under the set's name.
    set->open = false;
    Record(line + " -> TRUE");
    return TRUE;
}

BOOL WINAPI SetupDiCallClassInstaller(DI_FUNCTION InstallFunction, HDEVINFO DeviceInfoSet,
                                      PSP_DEVINFO_DATA DeviceInfoData) {
    std::string line = Format("CallClassInstaller %s %s %s", DifName(InstallFunction).c_str(),
                              SetName(DeviceInfoSet).c_str(), DevName(DeviceInfoData).c_str());
    auto fail = [&](DWORD error, const std::string &why) { return Fail(line, error, why); };
    DevInfoSet *set = nullptr;
    DWORD devInst = 0;
    Device *device = PresentMember(line, DeviceInfoSet, DeviceInfoData, &set, &devInst);
    if (!device) return FALSE;
    // Only removal is modelled here; a state change goes through SetupDiChangeState. The record is
    // checked first, so a bad one is reported before an unsupported function.
    if (InstallFunction != DIF_REMOVE) return fail(ERROR_DI_DO_DEFAULT, "not modelled");
    if (Faulted("SetupDiCallClassInstaller", ERROR_ACCESS_DENIED, [&] { return DeviceSubject(devInst); }))
        return fail(GetLastError(), "failed");
    // The set keeps the device as a member, so a second removal through it fails with
    // ERROR_NO_SUCH_DEVINST.
    device->state = DeviceState::Removed;
    RemoveChildren(devInst);
    TraceDevice("remove", devInst);
    Record(line + " -> TRUE");
    return TRUE;
}

BOOL WINAPI SetupDiSetClassInstallParamsA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                          PSP_CLASSINSTALL_HEADER ClassInstallParams,
                                          DWORD ClassInstallParamsSize) {
    std::string line = Format("SetClassInstallParams %s %s", SetName(DeviceInfoSet).c_str(),
                              DevName(DeviceInfoData).c_str());
    if (ClassInstallParams) {
        line += " " + DifName(ClassInstallParams->InstallFunction);
        // The details are added only when the stated size covers the whole structure, since
        // reading them from a bare header would run past the caller's data.
        if (ClassInstallParams->InstallFunction == DIF_PROPERTYCHANGE &&
            ClassInstallParamsSize >= sizeof(SP_PROPCHANGE_PARAMS)) {
            const SP_PROPCHANGE_PARAMS *p =
                reinterpret_cast<const SP_PROPCHANGE_PARAMS *>(ClassInstallParams);
            line += Format(" state=%u scope=%u profile=%u", static_cast<unsigned>(p->StateChange),
                           static_cast<unsigned>(p->Scope), static_cast<unsigned>(p->HwProfile));
        }
    } else {
        line += " params=null";
    }
    line += Format(" size=%u", static_cast<unsigned>(ClassInstallParamsSize));
    auto fail = [&](DWORD error, const std::string &why) { return Fail(line, error, why); };
    DevInfoSet *set = OpenSet(DeviceInfoSet);
    if (!set) return fail(ERROR_INVALID_HANDLE, "invalid set");
    DWORD devInst = 0;
    // A null record addresses the whole set; devInst then stays 0 and selects the set's parameters
    // below. Membership alone is checked, so parameters can be stored for a removed device, and
    // SetupDiChangeState refuses it later.
    if (DeviceInfoData) {
        devInst = MemberOf(set, DeviceInfoData);
        if (!devInst) return fail(GetLastError(), "bad record");
    }
    if (!ClassInstallParams) return fail(ERROR_INVALID_PARAMETER, "no params");
    // cbSize holds the size of the header alone, while the size of the full structure comes in as
    // the separate argument.
    if (ClassInstallParams->cbSize != sizeof(SP_CLASSINSTALL_HEADER) ||
        ClassInstallParamsSize < sizeof(SP_CLASSINSTALL_HEADER)) {
        return fail(ERROR_INVALID_USER_BUFFER, "header");
    }
    // Tested before the full size, so another function gets ERROR_INVALID_PARAMETER whatever the
    // length of its structure.
    if (ClassInstallParams->InstallFunction != DIF_PROPERTYCHANGE) {
        return fail(ERROR_INVALID_PARAMETER, "not modelled");
    }
    if (ClassInstallParamsSize < sizeof(SP_PROPCHANGE_PARAMS)) {
        return fail(ERROR_INVALID_USER_BUFFER, "size");
    }
    const SP_PROPCHANGE_PARAMS *p = reinterpret_cast<const SP_PROPCHANGE_PARAMS *>(ClassInstallParams);
    if (p->StateChange < DICS_ENABLE || p->StateChange > DICS_STOP ||
        (p->Scope != DICS_FLAG_GLOBAL && p->Scope != DICS_FLAG_CONFIGSPECIFIC)) {
        return fail(ERROR_INVALID_PARAMETER, "values");
    }
    if (Faulted("SetupDiSetClassInstallParamsA", ERROR_INVALID_CLASS_INSTALLER,
                [&] { return devInst ? DeviceSubject(devInst) : std::string("set"); })) {
        return fail(GetLastError(), "failed");
    }
    // Parameters for one device are kept apart from those for the set, so neither overwrites the
    // other. operator[] creates the entry on first use.
    PendingParams &pending = devInst ? set->params[devInst] : set->setParams;
    pending.set = true;
    // Copied, so the caller's structure need not outlive the call. Later parameters for the same
    // target replace earlier ones.
    pending.params = *p;
    Record(line + " -> TRUE");
    return TRUE;
}

BOOL WINAPI SetupDiChangeState(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData) {
    std::string line = Format("ChangeState %s %s", SetName(DeviceInfoSet).c_str(),
                              DevName(DeviceInfoData).c_str());
    auto fail = [&](DWORD error, const std::string &why) { return Fail(line, error, why); };
    DevInfoSet *set = nullptr;
    DWORD devInst = 0;
    Device *device = PresentMember(line, DeviceInfoSet, DeviceInfoData, &set, &devInst);
    if (!device) return FALSE;
    PendingParams *pending = nullptr;
    auto it = set->params.find(devInst);
    // The device's own parameters win over those of the whole set, which serve only as the
    // fallback.
    if (it != set->params.end() && it->second.set) {
        pending = &it->second;
    } else if (set->setParams.set) {
        pending = &set->setParams;
    }
    // SetupDiSetClassInstallParamsA must have succeeded on this same set first; parameters stored
    // through another handle do not count.
    if (!pending) return fail(ERROR_NO_CLASSINSTALL_PARAMS, "no params");
    if (Faulted("SetupDiChangeState", ERROR_ACCESS_DENIED, [&] { return DeviceSubject(devInst); }))
        return fail(GetLastError(), "failed");
    // Only StateChange decides the result; scope and profile matter just for the check and the
    // record. The parameters stay stored afterwards, so a second call repeats the change.
    switch (pending->params.StateChange) {
    case DICS_DISABLE:
        device->state = DeviceState::Disabled;
        TraceDevice("disable", devInst);
        break;
    case DICS_ENABLE:
        device->state = DeviceState::Present;
        TraceDevice("enable", devInst);
        break;
    default:
        break;  // restarts leave the modelled state as it is
    }
    Record(line + " -> TRUE");
    return TRUE;
}

// A member's instance ID stays readable after its removal, as the record in
// the set keeps it.
BOOL WINAPI SetupDiGetDeviceInstanceIdA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                        LPSTR DeviceInstanceId, DWORD DeviceInstanceIdSize, PDWORD RequiredSize) {
    using namespace host;
    std::string line = Format("GetDeviceInstanceId %s %s size=%u", SetName(DeviceInfoSet).c_str(),
                              DevName(DeviceInfoData).c_str(), static_cast<unsigned>(DeviceInstanceIdSize));
    DevInfoSet *set = OpenSet(DeviceInfoSet);
    if (!set) return Fail(line, ERROR_INVALID_HANDLE, "invalid set");
    if (!DeviceInfoData) return Fail(line, ERROR_INVALID_PARAMETER, "no record");
    // MemberOf is used instead of PresentMember, which would turn removed devices away.
    DWORD devInst = MemberOf(set, DeviceInfoData);
    if (!devInst) return Fail(line, GetLastError(), "bad record");
    // The qualification is needed because the buffer parameter of the same name hides the
    // function.
    std::string id = host::DeviceInstanceId(devInst);
    // Counts the terminator: ROOT\HOST\0003 has 14 characters and needs 15 bytes.
    DWORD size = static_cast<DWORD>(id.size() + 1);
    if (RequiredSize) *RequiredSize = size;
    // A null buffer counts as too small whatever size is given, so a size query ends here with the
    // required size already written.
    if (!DeviceInstanceId || DeviceInstanceIdSize < size) return Fail(line, ERROR_INSUFFICIENT_BUFFER, "insufficient");
    std::memcpy(DeviceInstanceId, id.c_str(), size);
    Record(line + " -> TRUE " + id);
    return TRUE;
}

CONFIGRET WINAPI CM_Get_DevNode_Status(ULONG *pulStatus, ULONG *pulProblemNumber, DEVINST dnDevInst, ULONG ulFlags) {
    using namespace host;
    std::string line = Format("CM_Get_DevNode_Status dev=%u", static_cast<unsigned>(dnDevInst));
    Device *device = FindDevice(dnDevInst);
    // Works on the DevInst alone, without a set. The failure is told by the return value and the
    // last error is not set; both outputs stay unwritten.
    if (!device || device->state == DeviceState::Removed) {
        Record(line + " -> CR_NO_SUCH_DEVINST");
        return CR_NO_SUCH_DEVINST;
    }
    // Being disabled takes precedence over a staged problem, which is kept and shows again once
    // the device is enabled.
    DWORD problem = device->state == DeviceState::Disabled ? CM_PROB_DISABLED : device->problem;
    *pulStatus = problem ? DN_HAS_PROBLEM : 0;
    *pulProblemNumber = problem;
    Record(line + " -> CR_SUCCESS");
    return CR_SUCCESS;
}

