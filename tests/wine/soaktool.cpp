// Test-only console helper for the Wine soak test: plays many plug-ins of
// the keypad against a running Quorvel.exe in one process, and reads the
// resource counts of Quorvel's process along the way.
//
//   soaktool soak <Class> <cycles> <installing ids> <installed ids> <cycle ms> [replug]
//
// <ids> are hardware IDs joined by commas.  The installed form is plugged in
// once at the start and stays; with "replug" it is unplugged after every
// cycle and plugged in again before the next one.  Each cycle:
//   1. the installing form is created as a root device of the class,
//   2. WM_DEVICECHANGE DBT_DEVNODES_CHANGED is broadcast,
//   3. the helper waits, for at most <cycle ms>, until the installing form is
//      gone again (Quorvel removed it) and Quorvel's progress dialog has been
//      seen and is closed again.
// Output, one line each:
//   "ready <pid>"                       Quorvel's window was found
//   "cycle <n> <ms> <dialogs>"          a finished cycle, its time and the
//                                       number of dialog windows seen created
//   "resources <n> <handles> <listed handles> <user> <gdi> <windows>"
//                                       after cycle 10 and the last one
//   "timeout <n> <what>"                a cycle that did not finish
// Exit code 0 when every cycle finished.
#include <windows.h>
#include <setupapi.h>
#include <dbt.h>

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "root_devices.h"

namespace {

const char kMainClass[] = "KorvanQuorvel4ForwardWndClass";
const char kDialogCaption[] = "Add USB Keypad Device";

DWORD gQuorvelPid = 0;
std::set<HWND> gCreated;  // windows of Quorvel's process seen created

// Top-level windows that Quorvel creates while a cycle runs: its progress
// dialog (the main window exists already, and the dialog's controls are
// children, which are left out).
void CALLBACK OnWinEvent(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG idObject, LONG idChild, DWORD, DWORD) {
    if (event != EVENT_OBJECT_CREATE || idObject != OBJID_WINDOW || idChild != CHILDID_SELF || !hwnd) return;
    LONG style = GetWindowLongA(hwnd, GWL_STYLE);
    if (IsWindow(hwnd) && (style & WS_CHILD)) return;
    gCreated.insert(hwnd);
}

void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Counts the present devices of the class whose hardware IDs, joined by
// commas, are the text; removes them too when asked.
int Count(const GUID &guid, const char *text, bool remove) {
    int found = 0;
    bool opened = ForEachPresent(guid, [&](HDEVINFO set, SP_DEVINFO_DATA *data, const std::string &ids) {
        if (_stricmp(ids.c_str(), text) != 0) return;
        ++found;
        if (remove) SetupDiCallClassInstaller(DIF_REMOVE, set, data);
    });
    return opened ? found : -1;
}

void Notify() {
    DWORD_PTR result = 0;
    SendMessageTimeoutA(HWND_BROADCAST, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0, SMTO_ABORTIFHUNG, 5000, &result);
}

// Handles of the process as the system's handle list shows them: this Wine
// answers GetProcessHandleCount with 0, but lists every handle with its
// owner.  -1 when the list cannot be read.
long ListedHandles(DWORD pid) {
    typedef LONG(WINAPI * QuerySystemInformation)(ULONG, PVOID, ULONG, PULONG);
    struct Entry {
        ULONG ownerPid;
        BYTE objectType;
        BYTE flags;
        USHORT value;
        PVOID object;
        ULONG access;
    };
    const ULONG kSystemHandleInformation = 16;
    const LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
    QuerySystemInformation query = reinterpret_cast<QuerySystemInformation>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return -1;
    std::vector<BYTE> buffer(1 << 16);
    LONG status;
    ULONG length = 0;
    while ((status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &length)) ==
               kInfoLengthMismatch &&
           buffer.size() < (64u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (status != 0) return -1;
    ULONG count = *reinterpret_cast<ULONG *>(buffer.data());
    const Entry *entries = reinterpret_cast<const Entry *>(buffer.data() + sizeof(ULONG));
    if (sizeof(ULONG) + count * sizeof(Entry) > buffer.size()) return -1;
    long owned = 0;
    for (ULONG i = 0; i < count; ++i) {
        if (entries[i].ownerPid == pid) ++owned;
    }
    return owned;
}

BOOL CALLBACK CountChild(HWND, LPARAM counter) {
    ++*reinterpret_cast<long *>(counter);
    return TRUE;
}

BOOL CALLBACK CountTopLevel(HWND hwnd, LPARAM counter) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != gQuorvelPid) return TRUE;
    ++*reinterpret_cast<long *>(counter);
    EnumChildWindows(hwnd, CountChild, counter);
    return TRUE;
}

// Windows of Quorvel's process, top-level and children.
long Windows() {
    long count = 0;
    EnumWindows(CountTopLevel, reinterpret_cast<LPARAM>(&count));
    return count;
}

// "resources <cycle> <GetProcessHandleCount> <listed handles> <USER> <GDI>
// <windows>", each the lowest of a few readings a little apart: a reading
// taken while Quorvel is inside a check also counts the device set that the
// check holds for that moment.
void PrintResources(int cycle) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, gQuorvelPid);
    if (!process) {
        printf("resources %d -1 -1 -1 -1 -1\n", cycle);
        return;
    }
    long values[5] = {LONG_MAX, LONG_MAX, LONG_MAX, LONG_MAX, LONG_MAX};
    for (int i = 0; i < 5; ++i) {
        DWORD handles = 0;
        if (!GetProcessHandleCount(process, &handles)) handles = 0;
        long reading[5] = {static_cast<long>(handles), ListedHandles(gQuorvelPid),
                           static_cast<long>(GetGuiResources(process, GR_USEROBJECTS)),
                           static_cast<long>(GetGuiResources(process, GR_GDIOBJECTS)), Windows()};
        for (int k = 0; k < 5; ++k) {
            if (reading[k] < values[k]) values[k] = reading[k];
        }
        Sleep(60);
    }
    CloseHandle(process);
    printf("resources %d %ld %ld %ld %ld %ld\n", cycle, values[0], values[1], values[2], values[3], values[4]);
}

int Soak(const ClassRow &row, int cycles, const char *installing, const char *installed, DWORD cycleMs,
         bool replug) {
    HWND main = NULL;
    for (int i = 0; i < 200 && !main; ++i) {
        main = FindWindowA(kMainClass, NULL);
        if (!main) Sleep(50);
    }
    if (!main) {
        printf("no main window\n");
        return 1;
    }
    GetWindowThreadProcessId(main, &gQuorvelPid);
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_CREATE, EVENT_OBJECT_CREATE, NULL, OnWinEvent, gQuorvelPid,
                                         0, WINEVENT_OUTOFCONTEXT);
    printf("ready %lu %s\n", (unsigned long)gQuorvelPid, hook ? "hook" : "nohook");
    fflush(stdout);

    const std::string installingMulti = MultiSz(installing);
    const std::string installedMulti = MultiSz(installed);
    if (!replug && CreateRootDevice(row.guid, installedMulti)) {
        printf("cannot create the installed form\n");
        return 1;
    }
    int rc = 0;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        DWORD start = GetTickCount();
        Pump();
        gCreated.clear();
        if (replug && CreateRootDevice(row.guid, installedMulti)) {
            printf("timeout %d cannot create the installed form\n", cycle);
            rc = 1;
            break;
        }
        if (CreateRootDevice(row.guid, installingMulti)) {
            printf("timeout %d cannot create the installing form\n", cycle);
            rc = 1;
            break;
        }
        Notify();
        // Polled tightly: the dialog lives only two short timer intervals.
        bool seenDialog = false, removed = false, closed = false;
        DWORD lastScan = 0;
        for (;;) {
            Pump();
            bool open = FindWindowA("#32770", kDialogCaption) != NULL;
            seenDialog = seenDialog || open || !gCreated.empty();
            DWORD now = GetTickCount();
            if (!removed && now - lastScan >= 5) {
                removed = Count(row.guid, installing, false) == 0;
                lastScan = now;
            }
            closed = seenDialog && !open;
            if (removed && closed) break;
            if (now - start > cycleMs) break;
            Sleep(1);
        }
        DWORD took = GetTickCount() - start;
        if (!(removed && closed)) {
            printf("timeout %d after %lu ms:%s%s%s\n", cycle, (unsigned long)took,
                   removed ? "" : " the installing form is still there", seenDialog ? "" : " no dialog seen",
                   seenDialog && !closed ? " the dialog is still open" : "");
            rc = 1;
            break;
        }
        if (replug) Count(row.guid, installed, true);
        printf("cycle %d %lu %u\n", cycle, (unsigned long)took, (unsigned)gCreated.size());
        fflush(stdout);
        if (cycle == 10 || cycle == cycles) {
            // Let the poll series that the removal's own notification started
            // run out before reading.
            Sleep(400);
            PrintResources(cycle);
            fflush(stdout);
        }
    }
    if (hook) UnhookWinEvent(hook);
    fflush(stdout);
    return rc;
}

}  // namespace

int main(int argc, char **argv) {
    if ((argc == 7 || argc == 8) && strcmp(argv[1], "soak") == 0) {
        const ClassRow *row = FindClass(argv[2]);
        if (!row) {
            fprintf(stderr, "soaktool: unknown class %s\n", argv[2]);
            return 2;
        }
        bool replug = argc == 8 && strcmp(argv[7], "replug") == 0;
        return Soak(*row, atoi(argv[3]), argv[4], argv[5], strtoul(argv[6], NULL, 0), replug);
    }
    fprintf(stderr, "usage: soaktool soak <Class> <cycles> <installing ids> <installed ids> <cycle ms> [replug]\n");
    return 2;
}
