// QuorvelProbe watch: a line for every device that appears or vanishes in
// any class of the class table, until the watch window is closed (Ctrl+C).
// The installing form of a keypad lasts a few hundred milliseconds, so the
// watch looks at once when Windows reports a change, and on its own every
// WATCH_INTERVAL ms, since not every change is reported; each look is
// compared with the one before.
#include <map>
#include <string>
#include <vector>

#include "config/config.h"
#include "device/device.h"
#include "tools/probe/probe_report.h"

#define WATCH_CLASS_NAME "QuorvelProbeWatchWndClass"
#define WATCH_TIMER 1
#define WATCH_INTERVAL 100

HWND ghProbeWatchWnd = NULL;

namespace {

// A text that the configuration names, and how.
struct NamedText {
    int nRow;  // the class table row of its section's class
    std::string text;
    std::string mark;  // "Installing HardwareID 1 of [Keypad]"
};

// One device of a look: its class row, text and instance ID.
struct SeenDevice {
    int nRow;
    std::string text;
    std::string instanceId;
};

struct Watch {
    PROBE *pProbe;
    std::vector<NamedText> named;
    std::map<std::string, SeenDevice> last;  // by row, instance ID and text
    bool bLooked;
};

Watch *gpWatch = NULL;

std::string DeviceKey(const SeenDevice &device) {
    return Number(device.nRow) + "\n" + device.instanceId + "\n" + device.text;
}

// The lists of every device section of the file, read once at the start
// as the checks read them.
void ReadNamedTexts(Watch *pWatch) {
    static const char *const kLists[] = {CFG_LIST_INSTALLING, CFG_LIST_INSTALLED, CFG_LIST_HARDWARE_ID};
    DEVICE_SECTIONS sections;

    if (!ReadDeviceSections(&sections, READ_KEYBOARD_LISTS)) return;
    for (DWORD n = 0; n < sections.dwCount; n++) {
        const DEVICE_SECTION *pSection = &sections.pSections[n];
        if (pSection->pClassGuid == NULL) continue;
        const SECTION_LIST *apLists[] = {&pSection->installing, &pSection->installed, &pSection->hardwareIds};
        for (int k = 0; k < 3; k++) {
            for (DWORD m = 0; m < apLists[k]->dwCount; m++) {
                pWatch->named.push_back({GetDeviceClassRow(pSection->pClassGuid),
                                         GetSectionValue(&sections, apLists[k], m),
                                         std::string(kLists[k]) + " " + Number((int)m + 1) + " of [" +
                                             pSection->szName + "]"});
            }
        }
    }
    ReleaseDeviceSections(&sections);
}

std::string Marks(const Watch *pWatch, const SeenDevice &device) {
    std::string marks;
    for (const NamedText &named : pWatch->named) {
        if (named.nRow == device.nRow && lstrcmpiA(named.text.c_str(), device.text.c_str()) == 0) {
            marks += "  = " + named.mark;
        }
    }
    return marks;
}

void EmitChange(Watch *pWatch, LPCSTR lpWhat, const SeenDevice &device) {
    char szClock[32];
    ProbeClockText(szClock);
    Emit(pWatch->pProbe, std::string(szClock) + " " + lpWhat + " [" + GetDeviceClassName(device.nRow) + "] " +
                             device.text + "  instance " +
                             (device.instanceId.empty() ? std::string("(unknown)") : device.instanceId) +
                             Marks(pWatch, device));
}

// One look at every class, compared with the last one.
void Look(Watch *pWatch) {
    std::map<std::string, SeenDevice> now;
    DEVICE_VIEW view;
    LPCSTR lpClassName;
    HDEVINFO hDevInfo;
    SP_DEVINFO_DATA *pDevInfoData;
    LPCSTR lpText;

    InitDeviceView(&view);
    for (int nRow = 0; (lpClassName = GetDeviceClassName(nRow)) != NULL; nRow++) {
        const GUID *pClassGuid = GetDeviceClassGuid(lpClassName);
        for (int i = 0; GetViewDevice(&view, pClassGuid, i, &hDevInfo, &pDevInfoData, &lpText); i++) {
            SeenDevice device = {nRow, lpText, ReadDeviceInstanceId(hDevInfo, pDevInfoData)};
            now[DeviceKey(device)] = device;
        }
    }
    ReleaseDeviceView(&view);

    if (!pWatch->bLooked) {
        pWatch->bLooked = true;
        Emit(pWatch->pProbe, "; watching " + Number((int)now.size()) +
                                 " present devices; a line for each that appears (+) or vanishes (-); Ctrl+C ends");
    } else {
        for (const auto &entry : pWatch->last)
            if (now.find(entry.first) == now.end()) EmitChange(pWatch, "-", entry.second);
        for (const auto &entry : now)
            if (pWatch->last.find(entry.first) == pWatch->last.end()) EmitChange(pWatch, "+", entry.second);
    }
    pWatch->last.swap(now);
}

LRESULT CALLBACK WatchWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_DEVICECHANGE:
    case WM_TIMER:
        if (gpWatch != NULL) Look(gpWatch);
        return uMsg == WM_DEVICECHANGE ? TRUE : 0;
    case WM_CLOSE:
        DestroyWindow(hWnd);
        return 0;
    case WM_DESTROY:
        KillTimer(hWnd, WATCH_TIMER);
        ghProbeWatchWnd = NULL;
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(hWnd, uMsg, wParam, lParam);
    }
}

}  // namespace

int WatchDevices(PROBE *pProbe, LPCSTR lpName) {
    char szDefault[CFG_TEXT_SIZE];
    char szPath[CFG_TEXT_SIZE];
    WNDCLASSA wc;
    MSG msg;
    Watch watch;

    watch.pProbe = pProbe;
    watch.bLooked = false;
    gszCfgFile[0] = 0;
    if (lpName != NULL) {
        szPath[0] = 0;
        if (lstrlenA(lpName) >= CFG_TEXT_SIZE || !ProbeLocateFile(lpName, szPath)) {
            Emit(pProbe, std::string("Configuration file not found: ") + (szPath[0] ? szPath : lpName));
            return PROBE_EXIT_USAGE;
        }
        lstrcpyA(gszCfgFile, szPath);
    } else if (GetDefaultConfigName(szDefault) && ProbeLocateFile(szDefault, szPath)) {
        lstrcpyA(gszCfgFile, szPath);
    }
    if (gszCfgFile[0]) {
        ReadNamedTexts(&watch);
        Emit(pProbe, std::string("; marking the texts named by ") + gszCfgFile);
    }

    ZeroMemory(&wc, sizeof(wc));
    wc.lpfnWndProc = WatchWndProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = WATCH_CLASS_NAME;
    RegisterClassA(&wc);
    ghProbeWatchWnd = CreateWindowExA(0, WATCH_CLASS_NAME, "QuorvelProbe watch", WS_POPUP, 0, 0, 0, 0,
                                      NULL, NULL, wc.hInstance, NULL);
    if (ghProbeWatchWnd == NULL) {
        Emit(pProbe, "; the watch window cannot be created");
        return PROBE_EXIT_CANNOT_WORK;
    }
    gpWatch = &watch;
    Look(&watch);
    SetTimer(ghProbeWatchWnd, WATCH_TIMER, WATCH_INTERVAL, NULL);
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    gpWatch = NULL;
    ghProbeWatchWnd = NULL;
    return PROBE_EXIT_CLEAN;
}
