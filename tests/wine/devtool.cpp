// Test-only console helper for the Wine tests: stages root devices of the
// setup classes and lists or removes them, straight through SETUPAPI.
//
//   devtool create <Class> <hwid1> [<hwid2> ...]
//   devtool many <Class> <count> <hwid>   <count> devices of one hardware ID,
//                                         made in one process, numbered
//                                         ROOT\KEYPAD_MANY\<n> by devtool
//   devtool list [<Class> ...]            one "<Class>\t<ids>" line per device
//   devtool remove <Class> <ids>          DIF_REMOVE of every matching device
//   devtool blink <Class> <ms> <hwid>...  creates the device, waits <ms>
//                                         milliseconds and removes it again,
//                                         as short-lived as an installing form
//   devtool notify ...                    any command above, with
//                                         DBT_DEVNODES_CHANGED sent to the
//                                         top-level windows after each change
//                                         (Wine sends none for root devices)
//
// <ids> is the device's hardware IDs joined by commas.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "root_devices.h"

#include <dbt.h>

namespace {

bool gNotify = false;

void NotifyChange() {
    DWORD_PTR result = 0;
    if (gNotify) SendMessageTimeoutA(HWND_BROADCAST, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0, SMTO_ABORTIFHUNG, 5000, &result);
}

const ClassRow *FindNamedClass(const char *name) {
    const ClassRow *row = FindClass(name);
    if (!row) fprintf(stderr, "devtool: unknown class %s\n", name);
    return row;
}

int Create(const ClassRow &row, int count, char **hwids) {
    std::string multi;
    for (int i = 0; i < count; ++i) {
        multi.append(hwids[i]);
        multi.push_back('\0');
    }
    multi.push_back('\0');
    if (const char *failed = CreateRootDevice(row.guid, multi)) {
        fprintf(stderr, "devtool: %s failed %lu\n", failed, GetLastError());
        return 1;
    }
    NotifyChange();
    return 0;
}

// The devices are numbered ROOT\KEYPAD_MANY\<n> by devtool itself, an n
// that is taken already skipped, so that each costs the same however many
// there are.
int Many(const ClassRow &row, int count, char *hwid) {
    DWORD started = GetTickCount();
    std::string multi = MultiSz(hwid);
    int made = 0;
    for (int n = 0; made < count; ++n) {
        char id[64];
        snprintf(id, sizeof id, "ROOT\\KEYPAD_MANY\\%04d", n);
        if (const char *failed = CreateRootDevice(row.guid, multi, id)) {
            if (GetLastError() == ERROR_DEVINST_ALREADY_EXISTS && n < count + 100000) continue;
            fprintf(stderr, "devtool: %s failed %lu\n", failed, GetLastError());
            return 1;
        }
        ++made;
        NotifyChange();
    }
    printf("created %d in %lu ms\n", count, GetTickCount() - started);
    return 0;
}

int List(int count, char **names) {
    for (const ClassRow &row : kClasses) {
        bool wanted = count == 0;
        for (int i = 0; i < count; ++i) wanted = wanted || _stricmp(names[i], row.name) == 0;
        if (!wanted) continue;
        ForEachPresent(row.guid, [&](HDEVINFO, SP_DEVINFO_DATA *, const std::string &ids) {
            printf("%s\t%s\n", row.name, ids.c_str());
        });
    }
    return 0;
}

int Remove(const ClassRow &row, const char *text) {
    int removed = 0;
    int failed = 0;
    ForEachPresent(row.guid, [&](HDEVINFO set, SP_DEVINFO_DATA *data, const std::string &ids) {
        if (_stricmp(ids.c_str(), text) != 0) return;
        if (SetupDiCallClassInstaller(DIF_REMOVE, set, data)) {
            ++removed;
        } else {
            ++failed;
        }
    });
    if (removed) NotifyChange();
    printf("removed %d\n", removed);
    return failed ? 1 : 0;
}

// The device's life in one process, so that no program start lies between
// its creation and its removal; prints how long it was there.
int Blink(const ClassRow &row, int ms, int count, char **hwids) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::string(i ? "," : "") + hwids[i];
    if (Create(row, count, hwids) != 0) return 1;
    DWORD created = GetTickCount();
    Sleep(ms);
    int rc = Remove(row, text.c_str());
    printf("present %lu ms\n", GetTickCount() - created);
    return rc;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && strcmp(argv[1], "notify") == 0) {
        gNotify = true;
        --argc;
        ++argv;
    }
    if (argc >= 4 && strcmp(argv[1], "create") == 0) {
        const ClassRow *row = FindNamedClass(argv[2]);
        return row ? Create(*row, argc - 3, argv + 3) : 2;
    }
    if (argc == 5 && strcmp(argv[1], "many") == 0) {
        const ClassRow *row = FindNamedClass(argv[2]);
        int rc = row ? Many(*row, atoi(argv[3]), argv[4]) : 2;
        fflush(stdout);
        return rc;
    }
    if (argc >= 2 && strcmp(argv[1], "list") == 0) {
        for (int i = 2; i < argc; ++i) {
            if (!FindNamedClass(argv[i])) return 2;
        }
        int rc = List(argc - 2, argv + 2);
        fflush(stdout);
        return rc;
    }
    if (argc == 4 && strcmp(argv[1], "remove") == 0) {
        const ClassRow *row = FindNamedClass(argv[2]);
        int rc = row ? Remove(*row, argv[3]) : 2;
        fflush(stdout);
        return rc;
    }
    if (argc >= 5 && strcmp(argv[1], "blink") == 0) {
        const ClassRow *row = FindNamedClass(argv[2]);
        int rc = row ? Blink(*row, atoi(argv[3]), argc - 4, argv + 4) : 2;
        fflush(stdout);
        return rc;
    }
    fprintf(stderr, "usage: devtool create <Class> <hwid>... | many <Class> <count> <hwid> | list [<Class>...] | remove <Class> <ids> | "
                    "blink <Class> <ms> <hwid>...\n");
    return 2;
}
