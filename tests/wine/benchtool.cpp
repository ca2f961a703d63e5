// Benchmark helper for ./bench.sh, under Wine: the cost of one round of the
// device checks beside the floor of what any round must do, over the real
// SETUPAPI and profile functions.
//
//   benchtool stage <N>                  makes the USB class hold N bench
//                                        devices (creates the missing ones)
//   benchtool config <S> <K> <N> [idle]  writes bench.CFG: S device sections
//                                        with K values in each list
//   benchtool round <S> <K> <N> <reps> [old]
//                                        prints the round and the floor
//   benchtool close idle|busy            times 'Quorvel.exe Close' (of the
//                                        current folder) against the running
//                                        instance
//
// The round is what the two ticks of a repair run: IsDeviceInstalling, then
// IsDeviceInstalled and RemoveDevice sharing one view, as the installed
// poll's tick does.  Round and floor run in turns, a few times each; the
// median time of each is taken.  The floor is one scan of each class the configuration
// names and one read of each value of the file (each list read up to its
// first absent entry, as any reader must).  Calls are counted by pointing
// this program's own import entries of the profile and SETUPAPI functions
// at counting stubs; the system's code runs unchanged through them.
//
// The configuration: every section is of class USB.  Installing HardwareID
// values name texts no device has, except the very last value of the last
// section, which names the last device: the installing check looks at every
// device against every value before it answers 1.  Installed HardwareID
// values name present devices, spread over the class, so the installed
// check answers 1 and the removal runs.  HardwareID values name texts no
// device has: the removal matches every device against every value and
// removes nothing, so the staged devices survive from point to point.
// With "idle" no installing value names a present device (for the Close
// timing: the device polls find nothing and keep polling).
#include <windows.h>
#include <setupapi.h>
#include <dbt.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/config.h"
#include "device/device.h"
#include "import_patch.h"
#include "root_devices.h"
#include "tests/host/reference_walk.h"

namespace {

const char kMainClass[] = "KorvanQuorvel4ForwardWndClass";
const char kConfigName[] = "bench.CFG";

// ---- counting through the import entries

long gProfileCalls = 0;
long gSetupCalls = 0;
long gScans = 0;

typedef DWORD(WINAPI *GetStringFn)(LPCSTR, LPCSTR, LPCSTR, LPSTR, DWORD, LPCSTR);
typedef UINT(WINAPI *GetIntFn)(LPCSTR, LPCSTR, INT, LPCSTR);
typedef HDEVINFO(WINAPI *GetClassDevsFn)(const GUID *, PCSTR, HWND, DWORD);
typedef BOOL(WINAPI *EnumFn)(HDEVINFO, DWORD, PSP_DEVINFO_DATA);
typedef BOOL(WINAPI *PropertyFn)(HDEVINFO, PSP_DEVINFO_DATA, DWORD, PDWORD, PBYTE, DWORD, PDWORD);
typedef BOOL(WINAPI *DestroyFn)(HDEVINFO);
typedef BOOL(WINAPI *InstallerFn)(DI_FUNCTION, HDEVINFO, PSP_DEVINFO_DATA);
typedef BOOL(WINAPI *ParamsFn)(HDEVINFO, PSP_DEVINFO_DATA, PSP_CLASSINSTALL_HEADER, DWORD);
typedef BOOL(WINAPI *ChangeStateFn)(HDEVINFO, PSP_DEVINFO_DATA);

GetStringFn gGetString;
GetIntFn gGetInt;
GetClassDevsFn gGetClassDevs;
EnumFn gEnum;
PropertyFn gProperty;
DestroyFn gDestroy;
InstallerFn gInstaller;
ParamsFn gParams;
ChangeStateFn gChangeState;

DWORD WINAPI CountedGetString(LPCSTR a, LPCSTR k, LPCSTR d, LPSTR b, DWORD n, LPCSTR f) {
    ++gProfileCalls;
    return gGetString(a, k, d, b, n, f);
}
UINT WINAPI CountedGetInt(LPCSTR a, LPCSTR k, INT d, LPCSTR f) {
    ++gProfileCalls;
    return gGetInt(a, k, d, f);
}
HDEVINFO WINAPI CountedGetClassDevs(const GUID *g, PCSTR e, HWND w, DWORD f) {
    ++gSetupCalls;
    ++gScans;
    return gGetClassDevs(g, e, w, f);
}
BOOL WINAPI CountedEnum(HDEVINFO s, DWORD i, PSP_DEVINFO_DATA d) {
    ++gSetupCalls;
    return gEnum(s, i, d);
}
BOOL WINAPI CountedProperty(HDEVINFO s, PSP_DEVINFO_DATA d, DWORD p, PDWORD t, PBYTE b, DWORD n, PDWORD r) {
    ++gSetupCalls;
    return gProperty(s, d, p, t, b, n, r);
}
BOOL WINAPI CountedDestroy(HDEVINFO s) {
    ++gSetupCalls;
    return gDestroy(s);
}
BOOL WINAPI CountedInstaller(DI_FUNCTION f, HDEVINFO s, PSP_DEVINFO_DATA d) {
    ++gSetupCalls;
    return gInstaller(f, s, d);
}
BOOL WINAPI CountedParams(HDEVINFO s, PSP_DEVINFO_DATA d, PSP_CLASSINSTALL_HEADER h, DWORD n) {
    ++gSetupCalls;
    return gParams(s, d, h, n);
}
BOOL WINAPI CountedChangeState(HDEVINFO s, PSP_DEVINFO_DATA d) {
    ++gSetupCalls;
    return gChangeState(s, d);
}


template <typename Fn>
bool Patch(const char *dll, const char *name, Fn stub, Fn *original) {
    *original = reinterpret_cast<Fn>(PatchImport(dll, name, reinterpret_cast<void *>(stub)));
    if (!*original) fprintf(stderr, "benchtool: %s!%s is not imported\n", dll, name);
    return *original != nullptr;
}

bool CountCalls() {
    bool ok = true;
    ok &= Patch("kernel32.dll", "GetPrivateProfileStringA", CountedGetString, &gGetString);
    ok &= Patch("kernel32.dll", "GetPrivateProfileIntA", CountedGetInt, &gGetInt);
    ok &= Patch("setupapi.dll", "SetupDiGetClassDevsA", CountedGetClassDevs, &gGetClassDevs);
    ok &= Patch("setupapi.dll", "SetupDiEnumDeviceInfo", CountedEnum, &gEnum);
    ok &= Patch("setupapi.dll", "SetupDiGetDeviceRegistryPropertyA", CountedProperty, &gProperty);
    ok &= Patch("setupapi.dll", "SetupDiDestroyDeviceInfoList", CountedDestroy, &gDestroy);
    ok &= Patch("setupapi.dll", "SetupDiCallClassInstaller", CountedInstaller, &gInstaller);
    ok &= Patch("setupapi.dll", "SetupDiSetClassInstallParamsA", CountedParams, &gParams);
    ok &= Patch("setupapi.dll", "SetupDiChangeState", CountedChangeState, &gChangeState);
    return ok;
}

// ---- the staged devices and the configuration

std::string DeviceText(int index, bool present) {
    char text[160];
    snprintf(text, sizeof text, "USB\\VID_%s&PID_%04X&REV_0100&MI_00,USB\\VID_%s&PID_%04X&MI_00",
             present ? "BE00" : "BEFF", index, present ? "BE00" : "BEFF", index);
    return text;
}

const GUID &Usb() { return FindClass("USB")->guid; }

int Stage(int count) {
    int present = 0;
    ForEachPresent(Usb(), [&](HDEVINFO, SP_DEVINFO_DATA *, const std::string &ids) {
        if (ids.rfind("USB\\VID_BE00&", 0) == 0) ++present;
    });
    DWORD start = GetTickCount();
    for (int index = present; index < count; ++index) {
        if (const char *failed = CreateRootDevice(Usb(), MultiSz(DeviceText(index, true)))) {
            fprintf(stderr, "benchtool: %s failed %lu\n", failed, GetLastError());
            return 1;
        }
    }
    printf("staged %d devices (%d new) in %lu ms\n", count, count > present ? count - present : 0,
           GetTickCount() - start);
    return 0;
}

bool ConfigPath(char *path) {
    return GetFullPathNameA(kConfigName, CFG_TEXT_SIZE, path, NULL) != 0;
}

int WriteConfig(int sections, int values, int devices, bool idle) {
    char path[CFG_TEXT_SIZE];
    if (!ConfigPath(path)) return 1;
    FILE *file = fopen(path, "wb");
    if (!file) return 1;
    fprintf(file, "[System]\r\nInstalling Device Interval=1\r\nRemove Device Interval=1\r\n"
                  "Close Info Dialog Interval=1\r\n\r\n[Remove Device]\r\n");
    for (int s = 1; s <= sections; ++s) fprintf(file, "Device %d=Keypad part %d\r\n", s, s);
    int absent = 0;
    for (int s = 1; s <= sections; ++s) {
        fprintf(file, "\r\n[Keypad part %d]\r\nClass=USB\r\nDisable Device=0\r\n", s);
        for (int k = 1; k <= values; ++k) {
            bool last = !idle && s == sections && k == values;
            fprintf(file, "Installing HardwareID %d=%s\r\n", k,
                    (last ? DeviceText(devices - 1, true) : DeviceText(absent++, false)).c_str());
        }
        for (int k = 1; k <= values; ++k) {
            fprintf(file, "Installed HardwareID %d=%s\r\n", k,
                    DeviceText(((s - 1) * values + k - 1) * 7 % devices, true).c_str());
        }
        for (int k = 1; k <= values; ++k) {
            fprintf(file, "HardwareID %d=%s\r\n", k, DeviceText(absent++, false).c_str());
        }
    }
    fclose(file);
    return 0;
}

// ---- the round and the floor

struct Cost {
    double ms;
    long profile;
    long setup;
    long scans;
    int installing;
    int installed;
};

double Now() {
    static LARGE_INTEGER frequency;
    if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart * 1000.0 / frequency.QuadPart;
}

template <typename Body>
Cost Measure(Body body) {
    Cost cost = {};
    gProfileCalls = gSetupCalls = gScans = 0;
    double start = Now();
    body(&cost);
    cost.ms = Now() - start;
    cost.profile = gProfileCalls;
    cost.setup = gSetupCalls;
    cost.scans = gScans;
    return cost;
}

void Round(Cost *cost) {
    DEVICE_SECTIONS sections;
    DEVICE_VIEW view;
    cost->installing = IsDeviceInstalling();
    InitDeviceView(&view);
    cost->installed = ReadDeviceSections(&sections, READ_CHECKS) && IsDeviceInstalledInView(&sections, &view, NULL);
    if (cost->installed) RemoveDeviceInView(&sections, &view, RepairDevice, NULL);
    ReleaseDeviceView(&view);
    ReleaseDeviceSections(&sections);
}

void OldRound(Cost *cost) {
    cost->installing = reference::WalkIsDeviceInstalling();
    cost->installed = reference::WalkIsDeviceInstalled();
    if (cost->installed) reference::WalkRemoveDevice();
}

// One scan of each class the sections name and one read of each value.
void Floor(Cost *cost) {
    char key[64];
    char section[CFG_TEXT_SIZE];
    char value[CFG_TEXT_SIZE];
    bool scanned[DEVICE_CLASS_COUNT] = {};
    static const char *const lists[] = {"Installing HardwareID %d", "Installed HardwareID %d", "HardwareID %d"};
    for (int n = 1;; ++n) {
        wsprintfA(key, "Device %d", n);
        if (!GetPrivateProfileStringA("Remove Device", key, NULL, section, sizeof section, gszCfgFile)) break;
        GetPrivateProfileStringA(section, "Class", NULL, value, sizeof value, gszCfgFile);
        GetPrivateProfileIntA(section, "Disable Device", 0, gszCfgFile);
        const GUID *guid = GetDeviceClassGuid(value);
        int row = GetDeviceClassRow(guid);
        if (row >= 0 && !scanned[row]) {
            scanned[row] = true;
            HDEVINFO set = SetupDiGetClassDevsA(guid, NULL, NULL, DIGCF_PRESENT);
            if (set != INVALID_HANDLE_VALUE) {
                SP_DEVINFO_DATA data;
                BYTE buffer[HARDWARE_ID_TEXT_SIZE];
                DWORD size;
                memset(&data, 0, sizeof data);
                data.cbSize = sizeof data;
                for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &data); ++index) {
                    SetupDiGetDeviceRegistryPropertyA(set, &data, SPDRP_HARDWAREID, NULL, buffer, sizeof buffer,
                                                      &size);
                }
                SetupDiDestroyDeviceInfoList(set);
            }
        }
        for (const char *format : lists) {
            for (int m = 1;; ++m) {
                wsprintfA(key, format, m);
                if (!GetPrivateProfileStringA(section, key, NULL, value, sizeof value, gszCfgFile)) break;
            }
        }
    }
    cost->installing = cost->installed = -1;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int RunRound(int sections, int values, int devices, int reps, bool old) {
    if (!ConfigPath(gszCfgFile)) return 1;
    if (!CountCalls()) return 1;
    std::vector<double> round, floor;
    Cost r = {}, f = {};
    // Interleaved, so that a slow moment of the machine hits both.
    for (int i = 0; i < reps; ++i) {
        f = Measure(Floor);
        r = Measure(Round);
        floor.push_back(f.ms);
        round.push_back(r.ms);
    }
    // Medians: a Wine call is fast when the server happens to run on the
    // caller's CPU and slow when it does not, so the times of one point fall
    // into two groups and the least of them says little.  The least are
    // printed beside.
    double rm = Median(round), fm = Median(floor);
    double rl = *std::min_element(round.begin(), round.end());
    double fl = *std::min_element(floor.begin(), floor.end());
    printf("point S=%d K=%d N=%d reps=%d\n", sections, values, devices, reps);
    printf("  answers installing=%d installed=%d\n", r.installing, r.installed);
    printf("  round %.1f ms  floor %.1f ms  ratio %.2f\n", rm, fm, rm / fm);
    printf("  least: round %.1f ms  floor %.1f ms  ratio %.2f\n", rl, fl, rl / fl);
    printf("  profile calls round %ld  floor %ld  ratio %.2f\n", r.profile, f.profile,
           static_cast<double>(r.profile) / f.profile);
    printf("  SetupDi calls round %ld  floor %ld  ratio %.2f\n", r.setup, f.setup,
           static_cast<double>(r.setup) / f.setup);
    printf("  scans round %ld  floor %ld\n", r.scans, f.scans);
    if (old) {
        Cost o = Measure(OldRound);
        printf("  old walk %.1f ms  ratio %.2f  profile calls %ld  SetupDi calls %ld  scans %ld  answers %d %d\n",
               o.ms, o.ms / fm, o.profile, o.setup, o.scans, o.installing, o.installed);
    }
    fflush(stdout);
    return 0;
}

// ---- Close against the running instance

// Whether the instance's thread answers a sent message within a few ms:
// it does not while it is inside a tick.
bool Answers(HWND main) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_BLOCK, 3, &result) != 0;
}

// Starts 'Quorvel.exe Close' and waits for the instance to end; the time
// from the start to the instance's exit, or -1.
double CloseInstance(HANDLE instance) {
    char folder[MAX_PATH];
    char command[MAX_PATH + 32];
    if (!GetCurrentDirectoryA(sizeof folder, folder)) return -1;
    snprintf(command, sizeof command, "\"%s\\Quorvel.exe\" Close", folder);
    STARTUPINFOA startup;
    PROCESS_INFORMATION info;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    double start = Now();
    if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, 0, NULL, folder, &startup, &info)) return -1;
    DWORD waited = WaitForSingleObject(instance, 30000);
    double took = Now() - start;
    WaitForSingleObject(info.hProcess, 30000);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return waited == WAIT_OBJECT_0 ? took : -1;
}

HANDLE FindInstance(HWND *main) {
    for (int i = 0; i < 400 && !(*main = FindWindowA(kMainClass, NULL)); ++i) Sleep(50);
    if (!*main) return NULL;
    DWORD pid = 0;
    GetWindowThreadProcessId(*main, &pid);
    return OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid);
}

// "idle": the instance has no poll running; "busy": the instance is inside
// a device check when the Close starts (notifications keep its device poll
// going, and the start waits until the instance stops answering).
int RunClose(bool busy) {
    HWND main = NULL;
    HANDLE instance = FindInstance(&main);
    if (!instance) {
        printf("no running instance\n");
        return 1;
    }
    if (busy) {
        // A notification starts a series of device polls; the timer has a
        // resolution of about 10 ms, so notifications come only now and then
        // (each one restarts the poll's interval), and the instance is asked
        // in between until it is found inside a check.
        bool inside = false;
        DWORD posted = GetTickCount() - 1000;
        for (int i = 0; i < 20000 && !inside; ++i) {
            if (GetTickCount() - posted >= 300) {
                PostMessageA(main, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
                posted = GetTickCount();
            }
            inside = !Answers(main);
            if (!inside) Sleep(1);
        }
        if (!inside) {
            printf("the instance never was inside a check\n");
            return 1;
        }
    } else {
        int quiet = 0;
        for (int i = 0; i < 600 && quiet < 20; ++i) {
            quiet = Answers(main) ? quiet + 1 : 0;
            Sleep(50);
        }
    }
    double took = CloseInstance(instance);
    DWORD code = 0;
    GetExitCodeProcess(instance, &code);
    CloseHandle(instance);
    printf("close %s %.1f ms exit %lu\n", busy ? "busy" : "idle", took, code);
    fflush(stdout);
    return took < 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 3 && strcmp(argv[1], "stage") == 0) return Stage(atoi(argv[2]));
    if ((argc == 5 || argc == 6) && strcmp(argv[1], "config") == 0) {
        return WriteConfig(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), argc == 6 && strcmp(argv[5], "idle") == 0);
    }
    if ((argc == 6 || argc == 7) && strcmp(argv[1], "round") == 0) {
        return RunRound(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5]),
                        argc == 7 && strcmp(argv[6], "old") == 0);
    }
    if (argc == 3 && strcmp(argv[1], "close") == 0) return RunClose(strcmp(argv[2], "busy") == 0);
    fprintf(stderr, "usage: benchtool stage <N> | config <S> <K> <N> [idle] | round <S> <K> <N> <reps> [old]"
                    " | close idle|busy\n");
    return 2;
}
