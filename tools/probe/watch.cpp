// QuorvelProbe watch: a line for every device that appears or vanishes in
// any class of the class table, until the watch window is closed (Ctrl+C).
// The installing form of a keypad lasts a few hundred milliseconds, so the
// watch looks at once when Windows reports a change, and on its own every
// WATCH_INTERVAL ms, since not every change is reported; each look is
// compared with the one before.
//
// A look costs little beside what changed: it enumerates one set of all
// classes and reads every member's instance ID, and reads the details of a
// device (its hardware-ID text and its name) only when that instance ID was
// not there the look before, or came within the last WATCH_RECHECK_MS.
//
// The same looks record a plug (watch --json, watch --record, RecordPlug
// for learn): the devices present at the start, every arrival and
// departure, and every WM_DEVICECHANGE the window receives.
#include <stdio.h>

#include <map>
#include <string>
#include <vector>

#include "config/config.h"
#include "device/device.h"
#include "tools/probe/json_writer.h"
#include "tools/probe/lint.h"
#include "tools/probe/plug.h"
#include "tools/probe/probe_report.h"

#ifndef QUORVEL_VERSION_TEXT
#define QUORVEL_VERSION_TEXT "0.0.0"
#endif

#define WATCH_CLASS_NAME "QuorvelProbeWatchWndClass"
#define WATCH_TIMER 1
#define WATCH_INTERVAL 100
// How long the text of a device that came is read again at every look.
#define WATCH_RECHECK_MS 3000

HWND ghProbeWatchWnd = NULL;

// ---- The JSON lines of a plug

std::string PlugEventJson(const PlugEvent &event)
{
    static const char *const kOps[] = {"present", "arrive", "depart", "notify"};
    JsonWriter json;

    json.BeginObject().Key("op").String(kOps[event.op]).Key("t").Number(event.t);
    if (event.op == PLUG_NOTIFY) {
        json.Key("event").Number(event.event);
        if (event.deviceType != PLUG_NO_DEVICE_TYPE) {
            json.Key("devicetype").Number(event.deviceType);
        }
    } else {
        json.Key("class").String(event.className).Key("text").String(event.text);
        json.Key("name").String(event.name).Key("instance").String(event.instance);
    }
    return json.EndObject().Text();
}

std::string PlugStartJson(void)
{
    FLEET_FIELDS fleet;
    JsonWriter json;

    ReadFleetFields(&fleet);
    json.BeginObject().Key("op").String("start").Key("t").Number(0).Key("version").String(QUORVEL_VERSION_TEXT);
    json.Key("computer").String(fleet.computer).Key("time").String(fleet.time);
    return json.EndObject().Text();
}

namespace {

// A text that the configuration names, and how.
struct NamedText {
    int nRow;  // the class table row of its section's class
    std::string text;
    std::string mark;  // "Installing HardwareID 1 of [Keypad]"
};

// One device of a look: its class row, instance ID and details, and when
// it arrived.
struct SeenDevice {
    int nRow;
    std::string instanceId;  // empty when it cannot be read
    std::string text;
    std::string name;
    unsigned long ulArrived;  // ms since the start
    bool bArrivalSeen;        // false for the devices present at the start
};

struct Watch {
    PROBE *pProbe;
    bool bPlain;     // plain lines to pProbe
    bool bJson;      // JSON lines to pProbe (watch --json)
    FILE *pRecord;   // JSON lines to the file of watch --record, or null
    Plug *pPlug;     // the events, for RecordPlug; or null
    std::vector<NamedText> named;
    std::vector<SeenDevice> last;  // the last look, by class row, then enumeration
    DWORD dwStart;
    bool bLooked;
    // RecordPlug ends after dwQuietMs without a change once a change was
    // seen, or at dwMaxMs; 0 for neither.
    DWORD dwQuietMs;
    DWORD dwMaxMs;
    bool bChanged;
    unsigned long ulLastChange;
    bool bRecordFailed;  // a line could not be written to the record file
};

Watch *gpWatch = NULL;

// What identifies a device from one look to the next: its class row, its
// instance ID and its text.
std::string DeviceKey(int nRow, const std::string &instanceId, const std::string &text)
{
    return Number(nRow) + "\n" + instanceId + "\n" + text;
}

// Where a look finds the details of a device of the last look: its class
// row and instance ID.
std::string InstanceKey(int nRow, const std::string &instanceId)
{
    return Number(nRow) + "\n" + instanceId;
}

// The lists of every device section of the file, read once at the start
// as the checks read them.
void ReadNamedTexts(Watch *pWatch)
{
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

// The device's friendly name, else its description; empty when it has
// neither.
std::string ReadDeviceName(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData)
{
    static const DWORD kProperties[] = {SPDRP_FRIENDLYNAME, SPDRP_DEVICEDESC};
    BYTE abBuffer[PROBE_PROPERTY_SIZE];
    DWORD dwRequiredSize;

    for (DWORD dwProperty : kProperties) {
        ZeroMemory(abBuffer, sizeof(abBuffer));
        dwRequiredSize = 0;
        if (SetupDiGetDeviceRegistryPropertyA(hDevInfo, pDevInfoData, dwProperty, NULL, abBuffer,
                                              sizeof(abBuffer) - 1, &dwRequiredSize) &&
            abBuffer[0] != 0) {
            return std::string((const char *)abBuffer);
        }
    }
    return std::string();
}

// The marks of the file's lists that name the device's text.
std::vector<std::string> Marks(const Watch *pWatch, const SeenDevice &device)
{
    std::vector<std::string> marks;
    for (const NamedText &named : pWatch->named) {
        if (named.nRow == device.nRow && lstrcmpiA(named.text.c_str(), device.text.c_str()) == 0) {
            marks.push_back(named.mark);
        }
    }
    return marks;
}

unsigned long Elapsed(const Watch *pWatch)
{
    return (unsigned long)(GetTickCount() - pWatch->dwStart);
}

// A record file that can no longer be written ends the watch, which has
// nothing else to give; a recording for learn goes on in memory.
void WriteJson(Watch *pWatch, const std::string &json)
{
    // JSON lines hold printable ASCII only, so they go out as they are.
    if (pWatch->bJson) {
        pWatch->pProbe->pOutput(json.c_str(), pWatch->pProbe->pContext);
    }
    if (pWatch->pRecord != NULL && !pWatch->bRecordFailed) {
        if (fputs(json.c_str(), pWatch->pRecord) < 0 || fputc('\n', pWatch->pRecord) == EOF ||
            fflush(pWatch->pRecord) != 0) {
            pWatch->bRecordFailed = true;
            if (ghProbeWatchWnd != NULL && pWatch->pPlug == NULL) PostMessageA(ghProbeWatchWnd, WM_CLOSE, 0, 0);
        }
    }
}

void Record(Watch *pWatch, const PlugEvent &event)
{
    if (pWatch->pPlug != NULL) pWatch->pPlug->push_back(event);
    if (pWatch->bJson || pWatch->pRecord != NULL) WriteJson(pWatch, PlugEventJson(event));
}

void RecordDevice(Watch *pWatch, PlugOp op, unsigned long t, const SeenDevice &device)
{
    PlugEvent event;
    event.op = op;
    event.t = t;
    event.className = GetDeviceClassName(device.nRow);
    event.text = device.text;
    event.name = device.name;
    event.instance = device.instanceId;
    event.event = 0;
    event.deviceType = PLUG_NO_DEVICE_TYPE;
    Record(pWatch, event);
}

// The plain line of a change.  Each field is written visibly on its own and
// the free text of the device, its hardware-ID text, comes last, so that no
// text can pass for an instance ID, a lifetime or a mark:
//   hh:mm:ss.mmm - [USB] instance ROOT\USB\0000  lived 0.34 s  = Installing HardwareID 1 of [Keypad]  text USB\...
void EmitChange(Watch *pWatch, char cSign, const SeenDevice &device, unsigned long t)
{
    char szClock[32];
    std::string line;

    if (!pWatch->bPlain) return;
    ProbeClockText(szClock);
    line = std::string(szClock) + " " + cSign + " [" + GetDeviceClassName(device.nRow) + "] instance " +
           (device.instanceId.empty() ? std::string("(unknown)") : VisibleText(device.instanceId));
    if (cSign == '-' && device.bArrivalSeen) {
        line += "  lived " + SecondsText(t - device.ulArrived);
    }
    for (const std::string &mark : Marks(pWatch, device)) {
        line += "  = " + VisibleText(mark);
    }
    line += "  text " + VisibleText(device.text);
    pWatch->pProbe->pOutput(line.c_str(), pWatch->pProbe->pContext);
}

// The devices of the class table's classes as they are now, in the rows'
// order and each row in enumeration order, each with its details: those of
// the last look when its instance ID was there, else read.  One set of all
// classes is opened, not one a class: opening a set walks every device of
// the system whatever class it asks for.  FALSE when it cannot be opened.
BOOL LookAtDevices(const std::map<std::string, const SeenDevice *> &before,
                   const std::map<std::string, const SeenDevice *> &byInstance, unsigned long t,
                   std::vector<SeenDevice> *pNow)
{
    HDEVINFO hDevInfo = SetupDiGetClassDevsA(NULL, NULL, NULL, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    std::vector<SeenDevice> rows[DEVICE_CLASS_COUNT];
    SP_DEVINFO_DATA devInfoData;
    char szText[HARDWARE_ID_TEXT_SIZE];

    if (hDevInfo == INVALID_HANDLE_VALUE) return FALSE;
    ZeroMemory(&devInfoData, sizeof(devInfoData));
    devInfoData.cbSize = sizeof(SP_DEVINFO_DATA);
    for (DWORD dwIndex = 0; SetupDiEnumDeviceInfo(hDevInfo, dwIndex, &devInfoData); dwIndex++) {
        int nRow = GetDeviceClassRow(&devInfoData.ClassGuid);
        if (nRow < 0 || nRow >= DEVICE_CLASS_COUNT) continue;
        std::string instanceId = ReadDeviceInstanceId(hDevInfo, &devInfoData);
        const SeenDevice *pKnown = NULL;
        if (!instanceId.empty()) {
            auto known = byInstance.find(InstanceKey(nRow, instanceId));
            if (known != byInstance.end()) pKnown = known->second;
        }
        // A device that came a moment ago may have gone, and another taken
        // its instance ID (Windows reuses the IDs of root devices), as the
        // forms of a plug come one after another: its text is read again
        // until it has stayed WATCH_RECHECK_MS.
        if (pKnown != NULL && !(pKnown->bArrivalSeen && t - pKnown->ulArrived < WATCH_RECHECK_MS)) {
            rows[nRow].push_back(*pKnown);
            continue;
        }
        // A device whose text cannot be read yet is looked at again the
        // next time, as the checks skip it meanwhile.
        if (!ReadHardwareIdText(hDevInfo, &devInfoData, szText)) continue;
        if (pKnown == NULL && instanceId.empty()) {
            auto known = before.find(DeviceKey(nRow, instanceId, szText));
            if (known != before.end()) pKnown = known->second;
        }
        if (pKnown != NULL && pKnown->text == szText) {
            rows[nRow].push_back(*pKnown);
            continue;
        }
        rows[nRow].push_back({nRow, instanceId, szText, ReadDeviceName(hDevInfo, &devInfoData), t, true});
    }
    SetupDiDestroyDeviceInfoList(hDevInfo);
    for (const std::vector<SeenDevice> &row : rows) pNow->insert(pNow->end(), row.begin(), row.end());
    return TRUE;
}

// One look at the devices, compared with the last one.  A look whose set
// cannot be opened changes nothing: nothing is said to vanish that could
// not be looked at.  FALSE when it could not look.
BOOL Look(Watch *pWatch)
{
    std::map<std::string, const SeenDevice *> before;
    std::map<std::string, const SeenDevice *> byInstance;
    std::vector<SeenDevice> now;
    std::map<std::string, bool> nowKeys;
    unsigned long t = pWatch->bLooked ? Elapsed(pWatch) : 0;

    for (const SeenDevice &device : pWatch->last) {
        before[DeviceKey(device.nRow, device.instanceId, device.text)] = &device;
        if (!device.instanceId.empty()) byInstance[InstanceKey(device.nRow, device.instanceId)] = &device;
    }
    if (!LookAtDevices(before, byInstance, t, &now)) return FALSE;

    if (!pWatch->bLooked) {
        pWatch->bLooked = true;
        if (pWatch->bJson || pWatch->pRecord != NULL) WriteJson(pWatch, PlugStartJson());
        for (SeenDevice &device : now) {
            device.bArrivalSeen = false;
            RecordDevice(pWatch, PLUG_PRESENT, 0, device);
        }
        if (pWatch->bPlain) {
            Emit(pWatch->pProbe, "; watching " + Number((int)now.size()) +
                                     " present devices; a line for each that appears (+) or vanishes (-); Ctrl+C "
                                     "ends");
        }
    } else {
        for (const SeenDevice &device : now) {
            nowKeys[DeviceKey(device.nRow, device.instanceId, device.text)] = true;
        }
        for (const SeenDevice &device : pWatch->last) {
            if (nowKeys.count(DeviceKey(device.nRow, device.instanceId, device.text)) == 0) {
                EmitChange(pWatch, '-', device, t);
                RecordDevice(pWatch, PLUG_DEPART, t, device);
                pWatch->bChanged = true;
                pWatch->ulLastChange = t;
            }
        }
        for (const SeenDevice &device : now) {
            if (before.count(DeviceKey(device.nRow, device.instanceId, device.text)) == 0) {
                EmitChange(pWatch, '+', device, t);
                RecordDevice(pWatch, PLUG_ARRIVE, t, device);
                pWatch->bChanged = true;
                pWatch->ulLastChange = t;
            }
        }
    }
    pWatch->last.swap(now);
    return TRUE;
}

void OnWatchDeviceChange(HWND hWnd, WPARAM wParam, LPARAM lParam)
{
    PlugEvent event;

    event.op = PLUG_NOTIFY;
    event.t = Elapsed(gpWatch);
    event.event = (unsigned int)wParam;
    event.deviceType = lParam != 0 ? (unsigned int)((const DEV_BROADCAST_HDR *)lParam)->dbch_devicetype
                                   : PLUG_NO_DEVICE_TYPE;
    Record(gpWatch, event);
    Look(gpWatch);
}

void OnWatchTimer(HWND hWnd)
{
    unsigned long t;

    Look(gpWatch);
    t = Elapsed(gpWatch);
    if ((gpWatch->dwMaxMs != 0 && t >= gpWatch->dwMaxMs) ||
        (gpWatch->dwQuietMs != 0 && gpWatch->bChanged && t - gpWatch->ulLastChange >= gpWatch->dwQuietMs)) {
        DestroyWindow(hWnd);
    }
}

LRESULT CALLBACK WatchWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_DEVICECHANGE:
        if (gpWatch != NULL) OnWatchDeviceChange(hWnd, wParam, lParam);
        return TRUE;
    case WM_TIMER:
        if (gpWatch != NULL) OnWatchTimer(hWnd);
        return 0;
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

void InitWatch(Watch *pWatch, PROBE *pProbe)
{
    pWatch->pProbe = pProbe;
    pWatch->bPlain = true;
    pWatch->bJson = false;
    pWatch->pRecord = NULL;
    pWatch->pPlug = NULL;
    pWatch->dwStart = GetTickCount();
    pWatch->bLooked = false;
    pWatch->dwQuietMs = 0;
    pWatch->dwMaxMs = 0;
    pWatch->bChanged = false;
    pWatch->ulLastChange = 0;
    pWatch->bRecordFailed = false;
}

// The window, the first look and the looks until the window is gone.
// PROBE_EXIT_CANNOT_WORK when the window cannot be made or the devices
// cannot be looked at.
int RunWatch(Watch *pWatch)
{
    WNDCLASSA wc;
    MSG msg;

    pWatch->dwStart = GetTickCount();
    if (!Look(pWatch)) {
        Emit(pWatch->pProbe, "; the devices cannot be looked at: their device set cannot be opened");
        return PROBE_EXIT_CANNOT_WORK;
    }
    if (pWatch->bRecordFailed && pWatch->pPlug == NULL) return PROBE_EXIT_CLEAN;
    ZeroMemory(&wc, sizeof(wc));
    wc.lpfnWndProc = WatchWndProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = WATCH_CLASS_NAME;
    RegisterClassA(&wc);
    ghProbeWatchWnd = CreateWindowExA(0, WATCH_CLASS_NAME, "QuorvelProbe watch", WS_POPUP, 0, 0, 0, 0,
                                      NULL, NULL, wc.hInstance, NULL);
    if (ghProbeWatchWnd == NULL) {
        Emit(pWatch->pProbe, "; the watch window cannot be created");
        return PROBE_EXIT_CANNOT_WORK;
    }
    gpWatch = pWatch;
    SetTimer(ghProbeWatchWnd, WATCH_TIMER, WATCH_INTERVAL, NULL);
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    gpWatch = NULL;
    ghProbeWatchWnd = NULL;
    return PROBE_EXIT_CLEAN;
}

}  // namespace

int WatchDevices(PROBE *pProbe, LPCSTR lpName, LPCSTR lpRecordPath)
{
    char szDefault[CFG_TEXT_SIZE];
    char szPath[CFG_TEXT_SIZE];
    Watch watch;
    int nExitCode;

    InitWatch(&watch, pProbe);
    watch.bJson = pProbe->bJson != FALSE;
    watch.bPlain = !watch.bJson;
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
    if (lpRecordPath != NULL) {
        watch.pRecord = fopen(lpRecordPath, "wb");
        if (watch.pRecord == NULL) {
            Emit(pProbe, std::string("The recording cannot be written: ") + lpRecordPath);
            return PROBE_EXIT_CANNOT_WORK;
        }
    }
    if (gszCfgFile[0]) {
        ReadNamedTexts(&watch);
        if (watch.bPlain) Emit(pProbe, std::string("; marking the texts named by ") + gszCfgFile);
    }
    if (watch.pRecord != NULL) Emit(pProbe, std::string("; recording to ") + lpRecordPath);

    nExitCode = RunWatch(&watch);
    if (watch.pRecord != NULL) {
        if (fclose(watch.pRecord) != 0) watch.bRecordFailed = true;
        if (watch.bRecordFailed) {
            Emit(pProbe, std::string("; the recording could not be written whole: ") + lpRecordPath);
            nExitCode = PROBE_EXIT_CANNOT_WORK;
        }
    }
    return nExitCode;
}

BOOL RecordPlug(PROBE *pProbe, DWORD dwQuietMs, DWORD dwMaxMs, LPCSTR lpRecordPath, BOOL *pbRecordWritten,
                Plug *pPlug)
{
    Watch watch;
    BOOL bLooked;

    InitWatch(&watch, pProbe);
    watch.pPlug = pPlug;
    watch.dwQuietMs = dwQuietMs;
    watch.dwMaxMs = dwMaxMs;
    if (lpRecordPath != NULL) {
        watch.pRecord = fopen(lpRecordPath, "wb");
        watch.bRecordFailed = watch.pRecord == NULL;
    }
    bLooked = RunWatch(&watch) == PROBE_EXIT_CLEAN;
    if (watch.pRecord != NULL && fclose(watch.pRecord) != 0) watch.bRecordFailed = true;
    if (pbRecordWritten != NULL) *pbRecordWritten = lpRecordPath != NULL && !watch.bRecordFailed;
    return bLooked;
}
