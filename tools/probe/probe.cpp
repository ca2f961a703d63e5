// The report of QuorvelProbe.  Every verdict comes from the system's own
// code: the three checks run over one view of the devices as a rehearsal,
// and tell which value matched which device, what the removal would remove
// or disable, and their answers.  The warnings about the file's text come
// from lint.cpp, the watch of the devices from watch.cpp.  Nothing here
// acts on a device.
//
// Each report is gathered first and then written in one of two forms: the
// lines a technician reads, or (--json) one JSON document for a script.
#include <stdio.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "device/device.h"
#include "shared/profile_syntax.h"
#include "tools/probe/lint.h"
#include "tools/probe/probe_report.h"
#include "tools/probe/replay.h"
#include "tools/probe/sha256.h"

std::string VisibleText(const std::string &text)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string visible;

    for (char c : text) {
        unsigned char u = (unsigned char)c;
        if (u < 0x20 || u == 0x7F) {
            visible += "\\x";
            visible += kDigits[u >> 4];
            visible += kDigits[u & 15];
        } else {
            visible += c;
        }
    }
    return visible;
}

// Every line goes out with its control bytes written visibly, so that no
// text of a device or a file can start a line of its own.
void Emit(PROBE *pProbe, const std::string &text)
{
    pProbe->pOutput(VisibleText(text).c_str(), pProbe->pContext);
}

std::string Number(int n)
{
    char sz[16];
    wsprintfA(sz, "%d", n);
    return sz;
}

static std::string JsonBool(BOOL b)
{
    return b ? "true" : "false";
}

static void EmitUsage(PROBE *pProbe)
{
    Emit(pProbe, "Usage: QuorvelProbe list [--json]");
    Emit(pProbe, "       QuorvelProbe check [--json] [<file.CFG>]");
    Emit(pProbe, "       QuorvelProbe check --plug <plug.json> [--json] [<file.CFG>]");
    Emit(pProbe, "       QuorvelProbe learn [--out <file.CFG>] [--from <plug.json>]");
    Emit(pProbe, "       QuorvelProbe instance");
    Emit(pProbe, "       QuorvelProbe watch [--json] [--record <plug.json>] [<file.CFG>]");
    Emit(pProbe, "       QuorvelProbe --help | -h | /?    QuorvelProbe --version");
    Emit(pProbe, "list   shows the present devices of every class with their hardware-ID texts,");
    Emit(pProbe, "       names, instance IDs and states.");
    Emit(pProbe, "check  shows what each check would decide now for the device list of the file");
    Emit(pProbe, "       (default: " PROBE_CONFIG_NAME " beside QuorvelProbe.exe), and warns, with the line");
    Emit(pProbe, "       and the fix, where the file does not do what it seems to say.");
    Emit(pProbe, "       No device is changed.");
    Emit(pProbe, "check --plug  replays a recorded plug (watch --record) against the file: when each");
    Emit(pProbe, "       check runs, what it finds, the dialog, the removal, and whether the repair completes.");
    Emit(pProbe, "learn  records a plug (or takes one, --from) and proposes a file for it, then replays the");
    Emit(pProbe, "       plug against the proposal.");
    Emit(pProbe, "instance  says whether a copy runs: its window's class and its start mutex, held or free.");
    Emit(pProbe, "watch  prints a line for every device that appears or vanishes, until Ctrl+C;");
    Emit(pProbe, "       with a file, it marks the texts the file names.  --json prints the plug as");
    Emit(pProbe, "       JSON lines instead; --record writes those lines to the file as well.");
    Emit(pProbe, "--json prints one JSON document instead of the report.");
    Emit(pProbe, "Exit codes of check: 0 clean; 1 warnings only; 2 the configuration cannot work");
    Emit(pProbe, "       on Windows (no file, an empty device list, or no device section with a");
    Emit(pProbe, "       known class).  check --plug and learn: 0 the repair completes, 1 it completes");
    Emit(pProbe, "       with warnings about the file, 2 it does not.");
    Emit(pProbe, "       list, instance, watch, --help and --version end with 0;");
    Emit(pProbe, "       a wrong command line, with this text, ends with 3.");
}

// ---- list

// What a technician needs to pick a device: beside its text, its name, its
// instance ID and its state.
typedef struct LISTED_DEVICE {
    std::string text;
    std::string description;  // friendly name, else device description; may be empty
    std::string instanceId;   // empty when it cannot be read
    std::string state;        // "working", "disabled", "problem N" or "unknown"
    int nProblem;             // -1 when the state cannot be read
} LISTED_DEVICE;

static std::string ReadTextProperty(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData, DWORD dwProperty)
{
    BYTE abBuffer[PROBE_PROPERTY_SIZE];
    DWORD dwRequiredSize = 0;

    ZeroMemory(abBuffer, sizeof(abBuffer));
    if (!SetupDiGetDeviceRegistryPropertyA(hDevInfo, pDevInfoData, dwProperty, NULL, abBuffer,
                                           sizeof(abBuffer) - 1, &dwRequiredSize)) {
        return std::string();
    }
    return std::string((const char *)abBuffer);
}

std::string ReadDeviceInstanceId(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData)
{
    char szId[PROBE_PROPERTY_SIZE];
    DWORD dwRequiredSize = 0;

    ZeroMemory(szId, sizeof(szId));
    if (!SetupDiGetDeviceInstanceIdA(hDevInfo, pDevInfoData, szId, sizeof(szId) - 1, &dwRequiredSize)) {
        return std::string();
    }
    return szId;
}

static void ReadListedDevice(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData, LPCSTR lpText,
                             LISTED_DEVICE *pDevice)
{
    ULONG ulStatus = 0;
    ULONG ulProblem = 0;

    pDevice->text = lpText;
    pDevice->description = ReadTextProperty(hDevInfo, pDevInfoData, SPDRP_FRIENDLYNAME);
    if (pDevice->description.empty()) {
        pDevice->description = ReadTextProperty(hDevInfo, pDevInfoData, SPDRP_DEVICEDESC);
    }
    pDevice->instanceId = ReadDeviceInstanceId(hDevInfo, pDevInfoData);
    if (CM_Get_DevNode_Status(&ulStatus, &ulProblem, pDevInfoData->DevInst, 0) != CR_SUCCESS) {
        pDevice->state = "unknown";
        pDevice->nProblem = -1;
        return;
    }
    if (!(ulStatus & DN_HAS_PROBLEM)) {
        ulProblem = 0;
    }
    pDevice->nProblem = (int)ulProblem;
    pDevice->state = ulProblem == CM_PROB_DISABLED ? std::string("disabled")
                     : ulProblem != 0             ? "problem " + Number((int)ulProblem)
                                                  : std::string("working");
}

// The devices of the class as one look sees them.
static BOOL ListClassDevices(DEVICE_VIEW *pView, const GUID *pClassGuid, std::vector<LISTED_DEVICE> *pDevices)
{
    int nCount = GetViewDeviceCount(pView, pClassGuid);
    HDEVINFO hDevInfo;
    SP_DEVINFO_DATA *pDevInfoData;
    LPCSTR lpText;
    int i;

    for (i = 0; i < nCount && GetViewDevice(pView, pClassGuid, i, &hDevInfo, &pDevInfoData, &lpText); i++) {
        pDevices->push_back(LISTED_DEVICE());
        ReadListedDevice(hDevInfo, pDevInfoData, lpText, &pDevices->back());
    }
    return nCount >= 0;
}

static std::string JsonOptional(const std::string &text)
{
    return text.empty() ? std::string("null") : JsonString(text);
}

static int ListDevices(PROBE *pProbe)
{
    LPCSTR lpClassName;
    std::string json = "{\"command\":\"list\",\"classes\":[";
    DEVICE_VIEW view;
    int i;

    if (!pProbe->bJson) {
        Emit(pProbe, "; Present devices by class.  Each line under [<class>] is the hardware-ID");
        Emit(pProbe, "; text of one device, exactly as a HardwareID value of the configuration");
        Emit(pProbe, "; must spell it; the comment below it gives the device's name, its");
        Emit(pProbe, "; instance ID and its state.");
    }
    InitDeviceView(&view);
    for (i = 0; (lpClassName = GetDeviceClassName(i)) != NULL; i++) {
        std::vector<LISTED_DEVICE> devices;
        BOOL bOpened = ListClassDevices(&view, GetDeviceClassGuid(lpClassName), &devices);
        if (pProbe->bJson) {
            std::string details;
            json += std::string(i ? "," : "") + "{\"class\":" + JsonString(lpClassName) +
                    ",\"opened\":" + JsonBool(bOpened) + ",\"devices\":[";
            for (size_t k = 0; k < devices.size(); k++) {
                json += (k ? "," : "") + JsonString(devices[k].text);
                details += std::string(k ? "," : "") + "{\"text\":" + JsonString(devices[k].text) +
                           ",\"description\":" + JsonOptional(devices[k].description) +
                           ",\"instanceId\":" + JsonOptional(devices[k].instanceId) +
                           ",\"state\":" + JsonString(devices[k].state) + ",\"problem\":" +
                           (devices[k].nProblem < 0 ? std::string("null") : Number(devices[k].nProblem)) + "}";
            }
            json += "],\"details\":[" + details + "]}";
            continue;
        }
        Emit(pProbe, std::string("[") + lpClassName + "]");
        for (const LISTED_DEVICE &device : devices) {
            Emit(pProbe, device.text);
            Emit(pProbe, "; " + (device.description.empty() ? std::string("(no name)") : device.description) +
                             "; instance " + (device.instanceId.empty() ? std::string("(unknown)") : device.instanceId) +
                             "; " + device.state);
        }
        if (!bOpened) {
            Emit(pProbe, "; the device set of this class could not be opened");
        } else if (devices.empty()) {
            Emit(pProbe, "; no present device");
        }
    }
    ReleaseDeviceView(&view);
    if (pProbe->bJson) {
        Emit(pProbe, json + "]}");
    }
    return PROBE_EXIT_CLEAN;
}

// ---- check

// A present device that a check takes, and the list entry that took it
// (KEYBOARD_RULE_ENTRY for the Keyboard rule).
typedef struct MATCH {
    std::string text;
    std::string instanceId;
    int nEntry;
    const SP_DEVINFO_DATA *pDevice;  // which device of the view
} MATCH;

// A value of a list as the check that reads it found it.
typedef struct LIST_VALUE {
    int nEntry;
    std::string value;
    BOOL bPresent;
} LIST_VALUE;

// What the checks decided about one device section, as they told it.
typedef struct SECTION_REPORT {
    int nDevice;
    std::string section;
    std::string className;  // empty: no Class
    const GUID *pClassGuid;
    BOOL bKeyboard;
    int nDevices;  // -1: the class cannot be looked at
    std::vector<std::string> installingIds;
    std::vector<std::string> installedIds;
    std::vector<std::string> hardwareIds;
    std::vector<LIST_VALUE> installingValues;
    std::vector<LIST_VALUE> installedValues;
    std::vector<MATCH> installing;
    BOOL bDisable;
    std::vector<MATCH> removal;
} SECTION_REPORT;

// The decisions of the three checks over one view of the devices.
typedef struct DECISIONS {
    std::vector<SECTION_REPORT> sections;
    SECTION_REPORT *pCurrent;  // the section the check is at
    int nInstalling;
    int nInstalled;
    int nKnown;  // device sections with a known class
    std::string reason;  // why the configuration cannot work; empty when it can
} DECISIONS;

static void OnReportedSection(void *pContext, int nCheck, int n, LPCSTR lpSection, LPCSTR lpClassName,
                              const GUID *pClassGuid, int nDevices)
{
    DECISIONS *pDecisions = (DECISIONS *)pContext;
    SECTION_REPORT *pReport;

    pDecisions->pCurrent = NULL;
    if (nCheck == CHECK_INSTALLING && n == (int)pDecisions->sections.size() + 1) {
        pDecisions->sections.push_back(SECTION_REPORT());
        pReport = &pDecisions->sections.back();
        pReport->nDevice = n;
        pReport->section = lpSection;
        pReport->className = lpClassName;
        pReport->pClassGuid = pClassGuid;
        pReport->bKeyboard = pClassGuid != NULL && IsKeyboardClass(lpClassName);
        pReport->nDevices = nDevices;
        pReport->bDisable = FALSE;
    }
    // The three checks walk the same read, so entry n is the section the
    // installing check saw at n.
    if (n >= 1 && n <= (int)pDecisions->sections.size()) {
        pDecisions->pCurrent = &pDecisions->sections[n - 1];
    }
}

static void OnReportedValue(void *pContext, int nCheck, int m, LPCSTR lpValue, BOOL bPresent)
{
    DECISIONS *pDecisions = (DECISIONS *)pContext;
    LIST_VALUE value;

    if (pDecisions->pCurrent == NULL) {
        return;
    }
    value.nEntry = m;
    value.value = lpValue;
    value.bPresent = bPresent;
    if (nCheck == CHECK_INSTALLING) {
        pDecisions->pCurrent->installingValues.push_back(value);
    } else if (nCheck == CHECK_INSTALLED) {
        pDecisions->pCurrent->installedValues.push_back(value);
    }
}

static void OnReportedDevice(void *pContext, int nCheck, int m, HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData,
                             LPCSTR lpHardwareIdText, BOOL bDisable)
{
    DECISIONS *pDecisions = (DECISIONS *)pContext;
    std::vector<MATCH> *pMatches;
    MATCH match;

    if (pDecisions->pCurrent == NULL) {
        return;
    }
    pMatches = nCheck == CHECK_INSTALLING ? &pDecisions->pCurrent->installing : &pDecisions->pCurrent->removal;
    if (nCheck == CHECK_INSTALLING) {
        // A device that several values name is seen once, by the first.
        for (const MATCH &seen : *pMatches) {
            if (seen.pDevice == pDevInfoData) {
                return;
            }
        }
    } else {
        pDecisions->pCurrent->bDisable = bDisable;
    }
    match.text = lpHardwareIdText;
    match.instanceId = ReadDeviceInstanceId(hDevInfo, pDevInfoData);
    match.nEntry = m;
    match.pDevice = pDevInfoData;
    pMatches->push_back(match);
}

static void ReadList(LPCSTR lpSection, LPCSTR lpFormat, std::vector<std::string> *pValues)
{
    char szValue[CFG_TEXT_SIZE];
    int n;

    for (n = 1; n > 0 && ReadConfigListEntry(lpSection, lpFormat, n, szValue); n++) {
        pValues->push_back(szValue);
    }
}

static void CopyList(const DEVICE_SECTIONS *pSections, const SECTION_LIST *pList, std::vector<std::string> *pValues)
{
    DWORD m;

    for (m = 0; m < pList->dwCount; m++) {
        pValues->push_back(GetSectionValue(pSections, pList, m));
    }
}

// Runs the system's three checks as a rehearsal over one read of the file
// and the view: nothing is acted on, every decision is told.  The view
// stays open for the lint.
static void Decide(DEVICE_VIEW *pView, DECISIONS *pDecisions)
{
    DEVICE_REPORT report;
    DEVICE_SECTIONS sections;
    const DEVICE_SECTION *pSection;
    BOOL bRead;

    report.pContext = pDecisions;
    report.OnSection = OnReportedSection;
    report.OnValue = OnReportedValue;
    report.OnDevice = OnReportedDevice;
    pDecisions->pCurrent = NULL;
    pDecisions->nInstalling = 0;
    pDecisions->nInstalled = 0;
    InitReportingDeviceView(pView, &report);
    bRead = ReadDeviceSections(&sections);
    if (bRead) {
        pDecisions->nInstalling = IsDeviceInstallingInView(&sections, pView);
        pDecisions->nInstalled = IsDeviceInstalledInView(&sections, pView);
        RemoveDeviceInView(&sections, pView);
    }
    pView->pReport = NULL;
    pDecisions->pCurrent = NULL;

    // The lists shown are those of the read; a Keyboard section's
    // Installing HardwareID and HardwareID lists, which no check reads, are
    // read here only to be shown.
    pDecisions->nKnown = 0;
    for (SECTION_REPORT &section : pDecisions->sections) {
        if (section.pClassGuid == NULL || section.nDevice < 1 || (DWORD)section.nDevice > sections.dwCount) {
            continue;
        }
        pSection = &sections.pSections[section.nDevice - 1];
        pDecisions->nKnown++;
        CopyList(&sections, &pSection->installed, &section.installedIds);
        if (section.bKeyboard) {
            ReadList(section.section.c_str(), "Installing HardwareID %d", &section.installingIds);
            ReadList(section.section.c_str(), "HardwareID %d", &section.hardwareIds);
        } else {
            CopyList(&sections, &pSection->installing, &section.installingIds);
            CopyList(&sections, &pSection->hardwareIds, &section.hardwareIds);
        }
        section.bDisable = pSection->bDisable;
    }
    ReleaseDeviceSections(&sections);
    if (!bRead) {
        pDecisions->reason = "the file could not be read whole: another program holds it, or it changed while it "
                             "was read; check again";
    } else if (pDecisions->sections.empty()) {
        pDecisions->reason = "the device list is empty: [Remove Device] has no Device 1";
    } else if (pDecisions->nKnown == 0) {
        pDecisions->reason = "no device section has a known class";
    }
}

static std::string EntryName(const SECTION_REPORT *pReport, const MATCH &match, LPCSTR lpList, LPCSTR lpRule)
{
    if (match.nEntry == KEYBOARD_RULE_ENTRY) {
        return std::string(" (") + lpRule + ")";
    }
    return std::string(" = ") + lpList + Number(match.nEntry);
}

static void EmitDeviceSection(PROBE *pProbe, const SECTION_REPORT *pReport)
{
    LPCSTR lpAction = pReport->bDisable ? "disabled" : "removed";
    BOOL bListed = FALSE;

    Emit(pProbe, "Device " + Number(pReport->nDevice) + "=" + pReport->section);
    if (pReport->className.empty()) {
        Emit(pProbe, "  Class: absent; every check passes the section over");
        return;
    }
    if (pReport->pClassGuid == NULL) {
        Emit(pProbe, "  Class=" + pReport->className + ": unknown class; every check passes the section over");
        return;
    }
    Emit(pProbe, "  Class=" + pReport->className + ": known class");
    if (pReport->nDevices >= 0) {
        Emit(pProbe, "  Present devices of the class: " + Number(pReport->nDevices));
    } else {
        Emit(pProbe, "  The device set of the class could not be opened: the installing check and the");
        Emit(pProbe, "  removal pass the section over, the installed check finds every value missing");
    }

    for (const MATCH &match : pReport->installing) {
        Emit(pProbe, "  Installing form: seen: " + match.text +
                         EntryName(pReport, match, "Installing HardwareID ", "Keyboard: any device"));
    }
    if (pReport->installing.empty()) {
        Emit(pProbe, "  Installing form: not seen");
        if (pReport->bKeyboard) {
            Emit(pProbe, "    (Keyboard: any device of the class would do, and none is present)");
        } else {
            for (const LIST_VALUE &value : pReport->installingValues) {
                Emit(pProbe, "    Installing HardwareID " + Number(value.nEntry) + "=" + value.value +
                                 ": no present device of the class has this text");
                bListed = TRUE;
            }
            if (!bListed && pReport->installingIds.empty()) {
                Emit(pProbe, "    (the section has no Installing HardwareID 1)");
            }
        }
    }

    for (const LIST_VALUE &value : pReport->installedValues) {
        Emit(pProbe, "  Installed HardwareID " + Number(value.nEntry) + "=" + value.value + ": " +
                         (value.bPresent ? "present" : "missing"));
    }
    if (pReport->installedValues.empty()) {
        Emit(pProbe, "  Installed HardwareID: none listed (the section requires nothing)");
    }

    for (const MATCH &match : pReport->removal) {
        Emit(pProbe, std::string("  Would be ") + lpAction + ": " + match.text +
                         EntryName(pReport, match, "HardwareID ", "Keyboard: every device of the class"));
    }
    if (pReport->removal.empty()) {
        Emit(pProbe, "  Would be removed or disabled: nothing (no present device is selected)");
    }
}

static std::string JsonTexts(const std::vector<std::string> &texts)
{
    std::string json = "[";
    for (size_t i = 0; i < texts.size(); i++) {
        json += (i ? "," : "") + JsonString(texts[i]);
    }
    return json + "]";
}

static std::string JsonMatches(const std::vector<MATCH> &matches)
{
    std::string json = "[";
    for (size_t i = 0; i < matches.size(); i++) {
        json += std::string(i ? "," : "") + "{\"text\":" + JsonString(matches[i].text) +
                ",\"entry\":" + (matches[i].nEntry ? Number(matches[i].nEntry) : "null") +
                ",\"instanceId\":" + JsonOptional(matches[i].instanceId) + "}";
    }
    return json + "]";
}

static std::string JsonWarning(const LintWarning &warning)
{
    return "{\"line\":" + (warning.nLine ? Number(warning.nLine) : std::string("null")) +
           ",\"section\":" + (warning.section.empty() ? std::string("null") : JsonString(warning.section)) +
           ",\"note\":" + JsonBool(warning.bNote) + ",\"message\":" + JsonString(warning.message) +
           ",\"fix\":" + (warning.fix.empty() ? std::string("null") : JsonString(warning.fix)) + "}";
}

static std::string JsonWarnings(const LintResult &lint, const std::string *pSection)
{
    std::string json = "[";
    bool bFirst = true;
    for (const LintWarning &warning : lint.warnings) {
        if (pSection && lstrcmpiA(warning.section.c_str(), pSection->c_str()) != 0) {
            continue;
        }
        json += (bFirst ? "" : ",") + JsonWarning(warning);
        bFirst = false;
    }
    return json + "]";
}

static std::string JsonDeviceSection(const SECTION_REPORT *pReport, const LintResult &lint)
{
    std::string json = "{\"device\":" + Number(pReport->nDevice) + ",\"section\":" + JsonString(pReport->section) +
                       ",\"class\":" + (pReport->className.empty() ? "null" : JsonString(pReport->className)) +
                       ",\"classKnown\":" + JsonBool(pReport->pClassGuid != NULL);
    if (pReport->pClassGuid != NULL) {
        json += ",\"keyboardRule\":" + JsonBool(pReport->bKeyboard) + ",\"deviceSetOpened\":" +
                JsonBool(pReport->nDevices >= 0) + ",\"presentDevices\":" +
                Number(pReport->nDevices >= 0 ? pReport->nDevices : 0) +
                ",\"lists\":{\"Installing HardwareID\":" + JsonTexts(pReport->installingIds) +
                ",\"Installed HardwareID\":" + JsonTexts(pReport->installedIds) +
                ",\"HardwareID\":" + JsonTexts(pReport->hardwareIds) + "}" +
                ",\"disableDevice\":" + JsonBool(pReport->bDisable) +
                ",\"installing\":{\"seen\":" + JsonBool(!pReport->installing.empty()) +
                ",\"devices\":" + JsonMatches(pReport->installing) + "},\"installed\":[";
        for (size_t i = 0; i < pReport->installedValues.size(); i++) {
            const LIST_VALUE &value = pReport->installedValues[i];
            json += std::string(i ? "," : "") + "{\"entry\":" + Number(value.nEntry) +
                    ",\"value\":" + JsonString(value.value) + ",\"present\":" + JsonBool(value.bPresent) + "}";
        }
        json += std::string("],\"removal\":{\"action\":\"") + (pReport->bDisable ? "disable" : "remove") +
                "\",\"devices\":" + JsonMatches(pReport->removal) + "}";
    }
    return json + ",\"warnings\":" + JsonWarnings(lint, &pReport->section) + "}";
}

// The configuration beside the probe: the folder of its own path and the
// program's file name.  FALSE when that does not fit the buffer.
BOOL GetDefaultConfigName(LPSTR lpName)
{
    DWORD dwLength;
    int nFolder;
    int i;

    lpName[0] = 0;
    dwLength = GetModuleFileNameA(NULL, lpName, CFG_TEXT_SIZE);
    if (dwLength == 0 || dwLength >= CFG_TEXT_SIZE) {
        lpName[0] = 0;
        return FALSE;
    }
    lpName[CFG_TEXT_SIZE - 1] = 0;
    nFolder = 0;
    for (i = 0; lpName[i]; i++) {
        if (lpName[i] == '\\' || lpName[i] == '/') {
            nFolder = i + 1;
        }
    }
    if (nFolder + lstrlenA(PROBE_CONFIG_NAME) >= CFG_TEXT_SIZE) {
        lpName[0] = 0;
        return FALSE;
    }
    lpName[nFolder] = 0;
    lstrcatA(lpName, PROBE_CONFIG_NAME);
    return TRUE;
}

static LPCSTR EncodingName(int nEncoding)
{
    switch (nEncoding) {
    case PROFILE_ENCODING_UTF8_BOM:
        return "UTF-8 with byte order mark";
    case PROFILE_ENCODING_UTF16LE:
        return "UTF-16LE";
    default:
        return "bytes";
    }
}

#ifndef QUORVEL_VERSION_TEXT
#define QUORVEL_VERSION_TEXT "0.0.0"
#endif

// The fields a fleet collects from every PC's check: the computer, the time
// of the check (UTC, ISO 8601), the probe's version and the SHA-256 of the
// file read (null when none was read).
static std::string JsonFleetFields(const std::vector<char> *pBytes)
{
    char szComputer[MAX_COMPUTERNAME_LENGTH + 1];
    char szTime[32];
    DWORD cchComputer = MAX_COMPUTERNAME_LENGTH + 1;
    SYSTEMTIME now;

    if (!GetComputerNameA(szComputer, &cchComputer))
        szComputer[0] = 0;
    GetSystemTime(&now);
    wsprintfA(szTime, "%04u-%02u-%02uT%02u:%02u:%02uZ", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
              now.wSecond);
    return ",\"computer\":" + JsonString(szComputer) + ",\"time\":" + JsonString(szTime) +
           ",\"version\":" + JsonString(QUORVEL_VERSION_TEXT) +
           ",\"sha256\":" + (pBytes ? JsonString(Sha256Hex(*pBytes)) : std::string("null"));
}

static int NotFound(PROBE *pProbe, const std::string &path, LPCSTR lpWhy)
{
    std::string reason = std::string("the configuration file was not found") + lpWhy;

    if (pProbe->bJson) {
        Emit(pProbe, "{\"command\":\"check\",\"file\":" + JsonString(path) + ",\"found\":false,\"exitCode\":" +
                         Number(PROBE_EXIT_CANNOT_WORK) + ",\"reason\":" + JsonString(reason) +
                         JsonFleetFields(NULL) + "}");
    } else {
        Emit(pProbe, "Configuration file not found: " + path);
        Emit(pProbe, "Exit code " + Number(PROBE_EXIT_CANNOT_WORK) + ": the configuration cannot work: " + reason);
    }
    return PROBE_EXIT_CANNOT_WORK;
}

// What Windows' reader would decide, when the file's lines show that it
// reads the file otherwise than the reader in use can be trusted to (a
// UTF-8 mark, which Wine's reader skips and Windows' keeps): the same
// checks over a copy that any reader reads as Windows reads the original.
// FALSE when the file needs no such copy or the copy cannot be made.
static BOOL DecideAsWindows(const std::vector<char> &bytes, DECISIONS *pDecisions)
{
    std::vector<char> copy;
    char szSaved[CFG_TEXT_SIZE];
    char szCopy[CFG_TEXT_SIZE];
    DEVICE_VIEW view;
    FILE *file;
    bool bWritten;

    if (!LintWindowsCopy(bytes, &copy) || !ProbeTempFile(szCopy)) {
        return FALSE;
    }
    file = fopen(szCopy, "wb");
    bWritten = file != NULL && fwrite(copy.data(), 1, copy.size(), file) == copy.size();
    if (file != NULL && fclose(file) != 0) {
        bWritten = false;
    }
    if (bWritten) {
        lstrcpyA(szSaved, gszCfgFile);
        lstrcpyA(gszCfgFile, szCopy);
        Decide(&view, pDecisions);
        ReleaseDeviceView(&view);
        lstrcpyA(gszCfgFile, szSaved);
    }
    remove(szCopy);
    return bWritten;
}

static std::string InstallingWords(int nInstalling)
{
    return nInstalling ? "a configured device is in its installing form: the repair would start"
                       : "no configured device is in its installing form";
}

static std::string InstalledWords(const DECISIONS &decisions)
{
    return decisions.nInstalled ? "no Installed HardwareID value is missing: the removal would run"
           : decisions.sections.empty()
               ? "the device list is empty: the repair would go on waiting"
               : "an Installed HardwareID value is missing: the repair would go on waiting";
}

static int CheckConfig(PROBE *pProbe, LPCSTR lpName)
{
    char szDefault[CFG_TEXT_SIZE];
    char szPath[CFG_TEXT_SIZE];
    std::vector<char> bytes;
    DECISIONS decisions;
    DECISIONS windows;
    const DECISIONS *pVerdict;
    DEVICE_VIEW view;
    LintResult lint;
    BOOL bWindows;
    BOOL bDiffers;
    int nExitCode;

    if (lpName == NULL) {
        if (!GetDefaultConfigName(szDefault)) {
            return NotFound(pProbe, "the probe's own path is too long", "");
        }
        lpName = szDefault;
    }
    szPath[0] = 0;
    if (lstrlenA(lpName) >= CFG_TEXT_SIZE || !ProbeLocateFile(lpName, szPath)) {
        return NotFound(pProbe, szPath[0] ? szPath : lpName, "");
    }
    szPath[CFG_TEXT_SIZE - 1] = 0;
    if (!ReadConfigBytes(szPath, &bytes)) {
        return NotFound(pProbe, szPath, ": it cannot be read");
    }
    lstrcpyA(gszCfgFile, szPath);

    // One look at the devices serves the three checks and the lint.
    Decide(&view, &decisions);
    LintConfig(bytes, &view, &lint);
    ReleaseDeviceView(&view);

    // The exit code is Windows' case.
    bWindows = DecideAsWindows(bytes, &windows);
    pVerdict = bWindows ? &windows : &decisions;
    bDiffers = bWindows && (windows.nInstalling != decisions.nInstalling ||
                            windows.nInstalled != decisions.nInstalled || windows.reason != decisions.reason);
    nExitCode = !pVerdict->reason.empty() ? PROBE_EXIT_CANNOT_WORK
                : lint.WarningCount() > 0  ? PROBE_EXIT_WARNINGS
                                           : PROBE_EXIT_CLEAN;

    if (pProbe->bJson) {
        std::string json = "{\"command\":\"check\",\"file\":" + JsonString(gszCfgFile) + ",\"found\":true" +
                           ",\"encoding\":" + JsonString(EncodingName(lint.nEncoding)) + ",\"sections\":[";
        for (size_t i = 0; i < decisions.sections.size(); i++) {
            json += (i ? "," : "") + JsonDeviceSection(&decisions.sections[i], lint);
        }
        json += "],\"isDeviceInstalling\":" + Number(decisions.nInstalling) +
                ",\"isDeviceInstalled\":" + Number(decisions.nInstalled);
        if (bDiffers) {
            json += ",\"windows\":{\"isDeviceInstalling\":" + Number(windows.nInstalling) +
                    ",\"isDeviceInstalled\":" + Number(windows.nInstalled) + ",\"reason\":" +
                    (windows.reason.empty() ? std::string("null") : JsonString(windows.reason)) + "}";
        }
        json += ",\"warnings\":" + JsonWarnings(lint, NULL) + ",\"warningCount\":" + Number(lint.WarningCount()) +
                ",\"exitCode\":" + Number(nExitCode) + ",\"reason\":" +
                (pVerdict->reason.empty() ? std::string("null") : JsonString(pVerdict->reason)) +
                JsonFleetFields(&bytes) + "}";
        Emit(pProbe, json);
        return nExitCode;
    }

    Emit(pProbe, std::string("Configuration file: ") + gszCfgFile);
    for (const SECTION_REPORT &report : decisions.sections) {
        EmitDeviceSection(pProbe, &report);
    }
    if (decisions.sections.empty()) {
        Emit(pProbe, "The device list is empty: [Remove Device] has no Device 1; no check finds a device");
    }
    Emit(pProbe, "");
    Emit(pProbe, "IsDeviceInstalling: " + Number(decisions.nInstalling) + " (" +
                     InstallingWords(decisions.nInstalling) + ")");
    Emit(pProbe, "IsDeviceInstalled: " + Number(decisions.nInstalled) + " (" + InstalledWords(decisions) + ")");
    if (bDiffers) {
        Emit(pProbe, "On Windows: the reader here skips the file's UTF-8 mark, Windows' reader does not; Windows "
                     "would decide IsDeviceInstalling: " +
                         Number(windows.nInstalling) + ", IsDeviceInstalled: " + Number(windows.nInstalled) +
                         (windows.reason.empty() ? std::string() : "; " + windows.reason) +
                         ". The exit code is Windows' case.");
    }

    Emit(pProbe, "");
    for (const LintWarning &warning : lint.warnings) {
        if (warning.bNote) {
            Emit(pProbe, "Note: " + warning.message);
        }
    }
    if (lint.WarningCount() == 0) {
        Emit(pProbe, "No warnings: Windows reads this file as it is written.");
    } else {
        Emit(pProbe, "Warnings: " + Number(lint.WarningCount()));
        for (const LintWarning &warning : lint.warnings) {
            if (warning.bNote) {
                continue;
            }
            Emit(pProbe, "  " + (warning.nLine ? "line " + Number(warning.nLine) + ": " : std::string()) +
                             warning.message);
            Emit(pProbe, "    fix: " + warning.fix);
        }
    }
    Emit(pProbe, "Exit code " + Number(nExitCode) + ": " +
                     (nExitCode == PROBE_EXIT_CANNOT_WORK ? "the configuration cannot work: " + pVerdict->reason
                      : nExitCode == PROBE_EXIT_WARNINGS  ? std::string("warnings only")
                                                          : std::string("clean")));
    return nExitCode;
}

static BOOL IsHelpWord(LPCSTR lpWord)
{
    return lstrcmpiA(lpWord, "--help") == 0 || lstrcmpiA(lpWord, "-h") == 0 || lstrcmpiA(lpWord, "/?") == 0;
}

int RunProbe(int argc, char **argv, PROBE_OUTPUT pOutput, void *pContext)
{
    PROBE probe;
    char *apWords[3];
    LPCSTR lpRecordPath = NULL;
    int nWords = 0;
    int i;
    // The options that take a value: check's --plug, learn's --out and --from.
    LPCSTR lpPlug = NULL;
    LPCSTR lpOut = NULL;
    LPCSTR lpFrom = NULL;
    LPCSTR *ppValue;

    probe.pOutput = pOutput;
    probe.pContext = pContext;
    probe.bJson = FALSE;
    for (i = 1; i < argc; i++) {
        if (IsHelpWord(argv[i])) {
            EmitUsage(&probe);
            return PROBE_EXIT_CLEAN;
        }
        if (lstrcmpiA(argv[i], "--version") == 0) {
            Emit(&probe, "QuorvelProbe " QUORVEL_VERSION_DOTTED);
            return PROBE_EXIT_CLEAN;
        }
    }
    // --json may stand anywhere after the command word, once; so may
    // --record with the file after it.
    for (i = 1; i < argc; i++) {
        ppValue = lstrcmpiA(argv[i], "--plug") == 0 ? &lpPlug : lstrcmpiA(argv[i], "--out") == 0 ? &lpOut
                  : lstrcmpiA(argv[i], "--from") == 0 ? &lpFrom : NULL;
        if (i > 1 && lstrcmpiA(argv[i], "--json") == 0 && !probe.bJson) {
            probe.bJson = TRUE;
        } else if (i > 1 && ppValue != NULL && *ppValue == NULL && i + 1 < argc) {
            *ppValue = argv[++i];
        } else if (i > 1 && lstrcmpiA(argv[i], "--record") == 0 && lpRecordPath == NULL && i + 1 < argc) {
            lpRecordPath = argv[++i];
        } else if (argv[i][0] == '-' && argv[i][1] == '-' && lstrcmpiA(argv[i], "--json") != 0) {
            Emit(&probe, std::string("Unknown option: ") + argv[i]);
            EmitUsage(&probe);
            return PROBE_EXIT_USAGE;
        } else if (nWords < 3) {
            apWords[nWords++] = argv[i];
        } else {
            nWords = 4;
        }
    }
    if ((nWords == 1 || nWords == 2) && lpPlug != NULL && lpOut == NULL && lpFrom == NULL && lpRecordPath == NULL &&
        lstrcmpiA(apWords[0], "check") == 0) {
        return CheckPlug(&probe, lpPlug, nWords == 2 ? apWords[1] : NULL);
    }
    if (nWords == 1 && lpPlug == NULL && lpRecordPath == NULL && !probe.bJson && lstrcmpiA(apWords[0], "learn") == 0) {
        return LearnPlug(&probe, lpFrom, lpOut);
    }
    if (lpPlug != NULL || lpOut != NULL || lpFrom != NULL) {
        nWords = 0;
    }
    // --record belongs to watch alone.
    if (lpRecordPath != NULL && (nWords == 0 || lstrcmpiA(apWords[0], "watch") != 0)) {
        nWords = 4;
    }
    if (nWords == 1 && lstrcmpiA(apWords[0], "list") == 0) {
        return ListDevices(&probe);
    }
    if ((nWords == 1 || nWords == 2) && lstrcmpiA(apWords[0], "check") == 0) {
        return CheckConfig(&probe, nWords == 2 ? apWords[1] : NULL);
    }
    if (nWords == 1 && !probe.bJson && lstrcmpiA(apWords[0], "instance") == 0) {
        return ProbeInstance(pOutput, pContext);
    }
    if ((nWords == 1 || nWords == 2) && lstrcmpiA(apWords[0], "watch") == 0) {
        return WatchDevices(&probe, nWords == 2 ? apWords[1] : NULL, lpRecordPath);
    }
    probe.bJson = FALSE;
    EmitUsage(&probe);
    return PROBE_EXIT_USAGE;
}
