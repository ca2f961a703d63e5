// Test-only console helper for the Wine tests: the system's removal, linked
// in, with this program's own import entries of SetupDiSetClassInstallParamsA
// and SetupDiChangeState pointed at recorders, so that what a disabling
// hands to SETUPAPI is seen byte for byte on the real 32-bit ABI (Wine's
// class installer refuses DIF_PROPERTYCHANGE, so the real calls would tell
// nothing).
//
//   disablecheck <configuration file> [refuse]
//
// Calls RemoveDevice and prints one line per recorded call, in order:
//   params set=<n> devinst=<n> ids=<text> cbsize=<n> size=<n> bytes=<hex>
//   state set=<n> devinst=<n> ids=<text>
// where set numbers the device sets in the order they are first seen, ids is
// the device's hardware-ID text read through the set, and bytes are the
// <size> bytes at the parameters' address.  With "refuse" the parameters are
// turned down (FALSE, ERROR_INVALID_PARAMETER).  Prints "pointer=<n>" first:
// the size of a pointer of this build.
#include <windows.h>
#include <setupapi.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "device/device.h"
#include "import_patch.h"
#include "root_devices.h"

namespace {

bool gRefuse = false;
std::vector<HDEVINFO> gSets;
std::vector<std::string> gLines;

typedef BOOL(WINAPI *ParamsFn)(HDEVINFO, PSP_DEVINFO_DATA, PSP_CLASSINSTALL_HEADER, DWORD);
typedef BOOL(WINAPI *ChangeStateFn)(HDEVINFO, PSP_DEVINFO_DATA);

int SetNumber(HDEVINFO set) {
    for (size_t i = 0; i < gSets.size(); ++i) {
        if (gSets[i] == set) return (int)i + 1;
    }
    gSets.push_back(set);
    return (int)gSets.size();
}

std::string Device(HDEVINFO set, PSP_DEVINFO_DATA data) {
    std::string ids;
    if (!data || !ReadIds(set, data, &ids)) ids = "?";
    char text[64];
    snprintf(text, sizeof text, "set=%d devinst=%lu ", SetNumber(set), data ? (unsigned long)data->DevInst : 0ul);
    return text + std::string("ids=") + ids;
}

BOOL WINAPI RecordParams(HDEVINFO set, PSP_DEVINFO_DATA data, PSP_CLASSINSTALL_HEADER header, DWORD size) {
    std::string line = "params " + Device(set, data);
    char text[64];
    snprintf(text, sizeof text, " cbsize=%lu size=%lu bytes=", header ? (unsigned long)header->cbSize : 0ul,
             (unsigned long)size);
    line += text;
    const BYTE *bytes = reinterpret_cast<const BYTE *>(header);
    for (DWORD i = 0; header && i < size && i < 64; ++i) {
        snprintf(text, sizeof text, "%02x", bytes[i]);
        line += text;
    }
    gLines.push_back(line);
    if (gRefuse) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI RecordChangeState(HDEVINFO set, PSP_DEVINFO_DATA data) {
    gLines.push_back("state " + Device(set, data));
    return TRUE;
}


}  // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && strcmp(argv[2], "refuse") != 0) ||
        lstrlenA(argv[1]) >= CFG_TEXT_SIZE) {
        fprintf(stderr, "usage: disablecheck <configuration file> [refuse]\n");
        return 2;
    }
    gRefuse = argc == 3;
    lstrcpynA(gszCfgFile, argv[1], CFG_TEXT_SIZE);
    ParamsFn params = RecordParams;
    ChangeStateFn changeState = RecordChangeState;
    if (!PatchImport("setupapi.dll", "SetupDiSetClassInstallParamsA", reinterpret_cast<void *>(params)) ||
        !PatchImport("setupapi.dll", "SetupDiChangeState", reinterpret_cast<void *>(changeState))) {
        fprintf(stderr, "disablecheck: setupapi.dll's functions are not imported\n");
        return 1;
    }
    printf("pointer=%u\n", (unsigned)sizeof(void *));
    RemoveDevice();
    for (const std::string &line : gLines) printf("%s\n", line.c_str());
    fflush(stdout);
    return 0;
}
