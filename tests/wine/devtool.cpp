// Test-only console helper for the Wine tests: stages root devices of the
// setup classes and lists or removes them, straight through SETUPAPI.
//
//   devtool create <Class> <hwid1> [<hwid2> ...]
//   devtool list [<Class> ...]            one "<Class>\t<ids>" line per device
//   devtool remove <Class> <ids>          DIF_REMOVE of every matching device
//
// <ids> is the device's hardware IDs joined by commas.  The class GUIDs are
// written out here on purpose, apart from the system's own table, so that a
// wrong entry there shows up as a mismatch.
#include <windows.h>
#include <setupapi.h>

#include <stdio.h>
#include <string.h>

#include <string>

namespace {

struct ClassRow {
    const char *name;
    GUID guid;
};

const ClassRow kClasses[] = {
    {"USB", {0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}}},
    {"1394", {0x6BDD1FC1, 0x810F, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}}},
    {"HID", {0x745A17A0, 0x74D3, 0x11D0, {0xB6, 0xFE, 0x00, 0xA0, 0xC9, 0x0F, 0x57, 0xDA}}},
    {"Display", {0x4D36E968, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {"Keyboard", {0x4D36E96B, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {"Mouse", {0x4D36E96F, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {"Printer", {0x4D36E979, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {"Media", {0x4D36E96C, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {"Net", {0x4D36E972, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {"Unknown", {0x4D36E97E, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
};

const ClassRow *FindClass(const char *name) {
    for (const ClassRow &row : kClasses) {
        if (_stricmp(row.name, name) == 0) return &row;
    }
    fprintf(stderr, "devtool: unknown class %s\n", name);
    return nullptr;
}

// The device's hardware IDs joined by commas; false when it has none.
bool ReadIds(HDEVINFO set, SP_DEVINFO_DATA *data, std::string *ids) {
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

int Create(const ClassRow &row, int count, char **hwids) {
    std::string multi;
    for (int i = 0; i < count; ++i) {
        multi.append(hwids[i]);
        multi.push_back('\0');
    }
    multi.push_back('\0');

    HDEVINFO set = SetupDiCreateDeviceInfoList(&row.guid, NULL);
    if (set == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "devtool: SetupDiCreateDeviceInfoList failed %lu\n", GetLastError());
        return 1;
    }
    SP_DEVINFO_DATA data;
    memset(&data, 0, sizeof data);
    data.cbSize = sizeof data;
    int rc = 0;
    if (!SetupDiCreateDeviceInfoA(set, "KEYPAD", &row.guid, NULL, NULL, DICD_GENERATE_ID, &data)) {
        fprintf(stderr, "devtool: SetupDiCreateDeviceInfoA failed %lu\n", GetLastError());
        rc = 1;
    } else if (!SetupDiSetDeviceRegistryPropertyA(set, &data, SPDRP_HARDWAREID,
                                                  reinterpret_cast<const BYTE *>(multi.data()),
                                                  static_cast<DWORD>(multi.size()))) {
        fprintf(stderr, "devtool: SetupDiSetDeviceRegistryPropertyA failed %lu\n", GetLastError());
        rc = 1;
    } else if (!SetupDiRegisterDeviceInfo(set, &data, 0, NULL, NULL, NULL)) {
        fprintf(stderr, "devtool: SetupDiRegisterDeviceInfo failed %lu\n", GetLastError());
        rc = 1;
    }
    SetupDiDestroyDeviceInfoList(set);
    return rc;
}

// Calls the action for every present device of the class with its IDs.
template <typename Action>
bool ForEachPresent(const ClassRow &row, Action action) {
    HDEVINFO set = SetupDiGetClassDevsA(&row.guid, NULL, NULL, DIGCF_PRESENT);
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

int List(int count, char **names) {
    for (const ClassRow &row : kClasses) {
        bool wanted = count == 0;
        for (int i = 0; i < count; ++i) wanted = wanted || _stricmp(names[i], row.name) == 0;
        if (!wanted) continue;
        ForEachPresent(row, [&](HDEVINFO, SP_DEVINFO_DATA *, const std::string &ids) {
            printf("%s\t%s\n", row.name, ids.c_str());
        });
    }
    return 0;
}

int Remove(const ClassRow &row, const char *text) {
    int removed = 0;
    int failed = 0;
    ForEachPresent(row, [&](HDEVINFO set, SP_DEVINFO_DATA *data, const std::string &ids) {
        if (_stricmp(ids.c_str(), text) != 0) return;
        if (SetupDiCallClassInstaller(DIF_REMOVE, set, data)) {
            ++removed;
        } else {
            ++failed;
        }
    });
    printf("removed %d\n", removed);
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 4 && strcmp(argv[1], "create") == 0) {
        const ClassRow *row = FindClass(argv[2]);
        return row ? Create(*row, argc - 3, argv + 3) : 2;
    }
    if (argc >= 2 && strcmp(argv[1], "list") == 0) {
        for (int i = 2; i < argc; ++i) {
            if (!FindClass(argv[i])) return 2;
        }
        int rc = List(argc - 2, argv + 2);
        fflush(stdout);
        return rc;
    }
    if (argc == 4 && strcmp(argv[1], "remove") == 0) {
        const ClassRow *row = FindClass(argv[2]);
        int rc = row ? Remove(*row, argv[3]) : 2;
        fflush(stdout);
        return rc;
    }
    fprintf(stderr, "usage: devtool create <Class> <hwid>... | list [<Class>...] | remove <Class> <ids>\n");
    return 2;
}
