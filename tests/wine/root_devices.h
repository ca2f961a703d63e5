// Root devices for the Wine test helpers: the setup classes by name, and
// creating, enumerating and removing devices straight through SETUPAPI.
#ifndef QUORVEL_TESTS_WINE_ROOT_DEVICES_H
#define QUORVEL_TESTS_WINE_ROOT_DEVICES_H

#include <windows.h>
#include <setupapi.h>

#include <string.h>

#include <string>

struct ClassRow {
    const char *name;
    GUID guid;
};

const ClassRow kClasses[] = {
#include "platform/host/setup_classes.inc"
};

// The row of a class name (any letter case), or null.
inline const ClassRow *FindClass(const char *name) {
    for (const ClassRow &row : kClasses) {
        if (_stricmp(row.name, name) == 0) return &row;
    }
    return nullptr;
}

// The property bytes for hardware IDs joined by commas.
inline std::string MultiSz(const std::string &ids) {
    std::string multi(ids);
    for (char &c : multi) {
        if (c == ',') c = '\0';
    }
    multi.push_back('\0');
    multi.push_back('\0');
    return multi;
}

// Creates a root device of the class with the property bytes; returns null,
// or the name of the call that failed (GetLastError tells why).  Without an
// instance ID, Windows numbers the device ROOT\KEYPAD\<n> with the first
// free n, which Wine finds by trying every n from 0: a thousand devices made
// so cost a time that grows with the square of their number.  With one,
// such as ROOT\KEYPAD_MANY\0001, the device gets that ID.
inline const char *CreateRootDevice(const GUID &guid, const std::string &multi, const char *instanceId = nullptr) {
    HDEVINFO set = SetupDiCreateDeviceInfoList(&guid, NULL);
    if (set == INVALID_HANDLE_VALUE) return "SetupDiCreateDeviceInfoList";
    SP_DEVINFO_DATA data;
    memset(&data, 0, sizeof data);
    data.cbSize = sizeof data;
    const char *failed = nullptr;
    if (!SetupDiCreateDeviceInfoA(set, instanceId ? instanceId : "KEYPAD", &guid, NULL, NULL,
                                  instanceId ? 0 : DICD_GENERATE_ID, &data)) {
        failed = "SetupDiCreateDeviceInfoA";
    } else if (!SetupDiSetDeviceRegistryPropertyA(set, &data, SPDRP_HARDWAREID,
                                                  reinterpret_cast<const BYTE *>(multi.data()),
                                                  static_cast<DWORD>(multi.size()))) {
        failed = "SetupDiSetDeviceRegistryPropertyA";
    } else if (!SetupDiRegisterDeviceInfo(set, &data, 0, NULL, NULL, NULL)) {
        failed = "SetupDiRegisterDeviceInfo";
    }
    DWORD error = GetLastError();
    SetupDiDestroyDeviceInfoList(set);
    SetLastError(error);
    return failed;
}

// The device's hardware IDs joined by commas; false when it has none.
inline bool ReadIds(HDEVINFO set, SP_DEVINFO_DATA *data, std::string *ids) {
    BYTE buffer[4096];
    DWORD size = 0;
    memset(buffer, 0, sizeof buffer);
    if (!SetupDiGetDeviceRegistryPropertyA(set, data, SPDRP_HARDWAREID, NULL, buffer, sizeof buffer - 2,
                                           &size)) {
        return false;
    }
    ids->clear();
    for (const char *p = reinterpret_cast<const char *>(buffer); *p; p += strlen(p) + 1) {
        if (!ids->empty()) ids->push_back(',');
        ids->append(p);
    }
    return true;
}

// Calls the action for every present device of the class with its IDs;
// false when the device set cannot be opened.
template <typename Action>
bool ForEachPresent(const GUID &guid, Action action) {
    HDEVINFO set = SetupDiGetClassDevsA(&guid, NULL, NULL, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return false;
    SP_DEVINFO_DATA data;
    memset(&data, 0, sizeof data);
    data.cbSize = sizeof data;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &data); ++index) {
        std::string ids;
        if (ReadIds(set, &data, &ids)) action(set, &data, ids);
    }
    SetupDiDestroyDeviceInfoList(set);
    return true;
}

#endif
