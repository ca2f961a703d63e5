// The report of QuorvelProbe.  Every verdict comes from the system's own
// code: the class table, the scan with its hardware-ID texts, the reading
// rules and the list lookup, the selection rule of the removal and the two
// checks themselves.  The warnings about the file's text come from lint.cpp.
// Nothing here acts on a device.
//
// Each report is gathered first and then written in one of two forms: the
// lines a technician reads, or (--json) one JSON document for a script.
#include <string>
#include <vector>

#include "config/config.h"
#include "device/device.h"
#include "shared/profile_syntax.h"
#include "tools/probe/lint.h"
#include "tools/probe/probe.h"
#include "tools/probe/sha256.h"

#define PROBE_CONFIG_NAME "Quorvel.CFG"

typedef struct PROBE {
    PROBE_OUTPUT pOutput;
    void *pContext;
    BOOL bJson;
} PROBE;

static void Emit(PROBE *pProbe, const std::string &text)
{
    pProbe->pOutput(text.c_str(), pProbe->pContext);
}

static std::string Number(int n)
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
    Emit(pProbe, "       QuorvelProbe instance");
    Emit(pProbe, "list   shows the present devices of every class with their hardware-ID texts.");
    Emit(pProbe, "check  shows what each check would decide now for the device list of the file");
    Emit(pProbe, "       (default: " PROBE_CONFIG_NAME " beside QuorvelProbe.exe), and warns, with the line");
    Emit(pProbe, "       and the fix, where the file does not do what it seems to say.");
    Emit(pProbe, "       No device is changed.");
    Emit(pProbe, "instance  says whether a copy runs: its window's class and its start mutex, held or free.");
    Emit(pProbe, "--json prints one JSON document instead of the report.");
    Emit(pProbe, "Exit codes of check: 0 clean; 1 warnings only; 2 the configuration cannot work");
    Emit(pProbe, "       (no file, an empty device list, or no device section with a known class).");
    Emit(pProbe, "       list ends with 0; a wrong command line, with this text, ends with 3.");
}

// ---- list

typedef struct TEXT_SCAN {
    std::vector<std::string> texts;
} TEXT_SCAN;

static int VisitListedDevice(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData,
                             LPCSTR lpHardwareIdText, void *pContext)
{
    ((TEXT_SCAN *)pContext)->texts.push_back(lpHardwareIdText);
    return SCAN_CONTINUE;
}

static int ListDevices(PROBE *pProbe)
{
    LPCSTR lpClassName;
    std::string json = "{\"command\":\"list\",\"classes\":[";
    int i;

    if (!pProbe->bJson) {
        Emit(pProbe, "; Present devices by class.  Each line under [<class>] is the hardware-ID");
        Emit(pProbe, "; text of one device, exactly as a HardwareID value of the configuration");
        Emit(pProbe, "; must spell it.");
    }
    for (i = 0; (lpClassName = GetDeviceClassName(i)) != NULL; i++) {
        TEXT_SCAN scan;
        BOOL bOpened = ScanPresentDevices(GetDeviceClassGuid(lpClassName), VisitListedDevice, &scan);
        if (pProbe->bJson) {
            json += std::string(i ? "," : "") + "{\"class\":" + JsonString(lpClassName) +
                    ",\"opened\":" + JsonBool(bOpened) + ",\"devices\":[";
            for (size_t k = 0; k < scan.texts.size(); k++) {
                json += (k ? "," : "") + JsonString(scan.texts[k]);
            }
            json += "]}";
            continue;
        }
        Emit(pProbe, std::string("[") + lpClassName + "]");
        for (const std::string &text : scan.texts) {
            Emit(pProbe, text);
        }
        if (!bOpened) {
            Emit(pProbe, "; the device set of this class could not be opened");
        } else if (scan.texts.empty()) {
            Emit(pProbe, "; no present device");
        }
    }
    if (pProbe->bJson) {
        Emit(pProbe, json + "]}");
    }
    return PROBE_EXIT_CLEAN;
}

// ---- check

// A present device that a check takes, and the list entry that took it (0
// for the Keyboard rule).
typedef struct MATCH {
    std::string text;
    int nEntry;
} MATCH;

// What one device section's checks decide.
typedef struct SECTION_REPORT {
    int nDevice;
    std::string section;
    std::string className;  // empty: no Class
    const GUID *pClassGuid;
    BOOL bKeyboard;
    BOOL bOpened;
    int nPresent;
    std::vector<std::string> installingIds;
    std::vector<std::string> installedIds;
    std::vector<std::string> hardwareIds;
    std::vector<MATCH> installing;
    std::vector<BOOL> installedPresent;  // one per installedIds
    BOOL bDisable;
    std::vector<MATCH> removal;
} SECTION_REPORT;

typedef struct SECTION_SCAN {
    SECTION_REPORT *pReport;
    LPCSTR lpPrefix;  // "Installing" for the installing check, NULL for the removal
    std::vector<MATCH> *pMatches;
} SECTION_SCAN;

static int VisitCountedDevice(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData,
                              LPCSTR lpHardwareIdText, void *pContext)
{
    ((SECTION_REPORT *)pContext)->nPresent++;
    return SCAN_CONTINUE;
}

static int VisitMatchedDevice(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData,
                              LPCSTR lpHardwareIdText, void *pContext)
{
    SECTION_SCAN *pScan = (SECTION_SCAN *)pContext;
    SECTION_REPORT *pReport = pScan->pReport;
    MATCH match;

    if (!IsDeviceListed(pReport->section.c_str(), pReport->className.c_str(), lpHardwareIdText, pScan->lpPrefix)) {
        return SCAN_CONTINUE;
    }
    match.text = lpHardwareIdText;
    match.nEntry = pReport->bKeyboard ? 0 : FindHardwareIdEntry(pReport->section.c_str(), lpHardwareIdText,
                                                                 pScan->lpPrefix);
    pScan->pMatches->push_back(match);
    return SCAN_CONTINUE;
}

static void ReadList(LPCSTR lpSection, LPCSTR lpFormat, std::vector<std::string> *pValues)
{
    char szValue[CFG_TEXT_SIZE];
    int n;

    for (n = 1; n > 0 && ReadConfigListEntry(lpSection, lpFormat, n, szValue); n++) {
        pValues->push_back(szValue);
    }
}

static void CheckDeviceSection(int n, LPCSTR lpSection, SECTION_REPORT *pReport)
{
    char szClassName[CFG_TEXT_SIZE];
    SECTION_SCAN scan;

    pReport->nDevice = n;
    pReport->section = lpSection;
    pReport->pClassGuid = ReadDeviceSectionClass(lpSection, szClassName);
    pReport->className = szClassName;
    pReport->bKeyboard = FALSE;
    pReport->bOpened = FALSE;
    pReport->nPresent = 0;
    pReport->bDisable = FALSE;
    if (pReport->pClassGuid == NULL) {
        return;
    }
    pReport->bKeyboard = IsKeyboardClass(szClassName);
    pReport->bOpened = ScanPresentDevices(pReport->pClassGuid, VisitCountedDevice, pReport);
    ReadList(lpSection, "Installing HardwareID %d", &pReport->installingIds);
    ReadList(lpSection, "Installed HardwareID %d", &pReport->installedIds);
    ReadList(lpSection, "HardwareID %d", &pReport->hardwareIds);
    for (const std::string &value : pReport->installedIds) {
        pReport->installedPresent.push_back(IsHardwareIdTextPresent(pReport->pClassGuid, value.c_str()));
    }
    pReport->bDisable = IsDisablingSection(lpSection);

    scan.pReport = pReport;
    scan.lpPrefix = "Installing";
    scan.pMatches = &pReport->installing;
    ScanPresentDevices(pReport->pClassGuid, VisitMatchedDevice, &scan);
    scan.lpPrefix = NULL;
    scan.pMatches = &pReport->removal;
    ScanPresentDevices(pReport->pClassGuid, VisitMatchedDevice, &scan);
}

static void EmitDeviceSection(PROBE *pProbe, const SECTION_REPORT *pReport)
{
    LPCSTR lpAction = pReport->bDisable ? "disabled" : "removed";
    size_t i;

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
    if (pReport->bOpened) {
        Emit(pProbe, "  Present devices of the class: " + Number(pReport->nPresent));
    } else {
        Emit(pProbe, "  The device set of the class could not be opened: the installing check and the");
        Emit(pProbe, "  removal pass the section over, the installed check finds every value missing");
    }

    for (const MATCH &match : pReport->installing) {
        Emit(pProbe, "  Installing form: seen: " + match.text +
                         (pReport->bKeyboard ? " (Keyboard: any device)"
                                             : " = Installing HardwareID " + Number(match.nEntry)));
    }
    if (pReport->installing.empty()) {
        Emit(pProbe, "  Installing form: not seen");
        if (pReport->bKeyboard) {
            Emit(pProbe, "    (Keyboard: any device of the class would do, and none is present)");
        } else {
            for (i = 0; i < pReport->installingIds.size(); i++) {
                Emit(pProbe, "    Installing HardwareID " + Number((int)i + 1) + "=" + pReport->installingIds[i] +
                                 ": no present device of the class has this text");
            }
            if (pReport->installingIds.empty()) {
                Emit(pProbe, "    (the section has no Installing HardwareID 1)");
            }
        }
    }

    for (i = 0; i < pReport->installedIds.size(); i++) {
        Emit(pProbe, "  Installed HardwareID " + Number((int)i + 1) + "=" + pReport->installedIds[i] + ": " +
                         (pReport->installedPresent[i] ? "present" : "missing"));
    }
    if (pReport->installedIds.empty()) {
        Emit(pProbe, "  Installed HardwareID: none listed (the section requires nothing)");
    }

    for (const MATCH &match : pReport->removal) {
        Emit(pProbe, std::string("  Would be ") + lpAction + ": " + match.text +
                         (pReport->bKeyboard ? " (Keyboard: every device of the class)"
                                             : " = HardwareID " + Number(match.nEntry)));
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
                ",\"entry\":" + (matches[i].nEntry ? Number(matches[i].nEntry) : "null") + "}";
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
                JsonBool(pReport->bOpened) + ",\"presentDevices\":" + Number(pReport->nPresent) +
                ",\"lists\":{\"Installing HardwareID\":" + JsonTexts(pReport->installingIds) +
                ",\"Installed HardwareID\":" + JsonTexts(pReport->installedIds) +
                ",\"HardwareID\":" + JsonTexts(pReport->hardwareIds) + "}" +
                ",\"disableDevice\":" + JsonBool(pReport->bDisable) +
                ",\"installing\":{\"seen\":" + JsonBool(!pReport->installing.empty()) +
                ",\"devices\":" + JsonMatches(pReport->installing) + "},\"installed\":[";
        for (size_t i = 0; i < pReport->installedIds.size(); i++) {
            json += std::string(i ? "," : "") + "{\"entry\":" + Number((int)i + 1) +
                    ",\"value\":" + JsonString(pReport->installedIds[i]) +
                    ",\"present\":" + JsonBool(pReport->installedPresent[i]) + "}";
        }
        json += std::string("],\"removal\":{\"action\":\"") + (pReport->bDisable ? "disable" : "remove") +
                "\",\"devices\":" + JsonMatches(pReport->removal) + "}";
    }
    return json + ",\"warnings\":" + JsonWarnings(lint, &pReport->section) + "}";
}

// The configuration beside the probe: the folder of its own path and the
// program's file name.  FALSE when that does not fit the buffer.
static BOOL GetDefaultConfigName(LPSTR lpName)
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
    if (pProbe->bJson) {
        Emit(pProbe, "{\"command\":\"check\",\"file\":" + JsonString(path) + ",\"found\":false,\"exitCode\":" +
                         Number(PROBE_EXIT_CANNOT_WORK) + ",\"reason\":" +
                         JsonString(std::string("the configuration file was not found") + lpWhy) +
                         JsonFleetFields(NULL) + "}");
    } else {
        Emit(pProbe, "Configuration file not found: " + path);
    }
    return PROBE_EXIT_CANNOT_WORK;
}

static int CheckConfig(PROBE *pProbe, LPCSTR lpName)
{
    char szDefault[CFG_TEXT_SIZE];
    char szPath[CFG_TEXT_SIZE];
    char szSection[CFG_TEXT_SIZE];
    std::vector<SECTION_REPORT> reports;
    std::vector<char> bytes;
    LintResult lint;
    std::string reason;
    int nInstalling;
    int nInstalled;
    int nKnown;
    int nExitCode;
    int n;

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

    nKnown = 0;
    for (n = 1; n > 0 && ReadDeviceSectionName(n, szSection); n++) {
        reports.push_back(SECTION_REPORT());
        CheckDeviceSection(n, szSection, &reports.back());
        nKnown += reports.back().pClassGuid != NULL ? 1 : 0;
    }
    nInstalling = IsDeviceInstalling();
    nInstalled = IsDeviceInstalled();
    LintConfig(bytes, &lint);

    if (reports.empty()) {
        reason = "the device list is empty: [Remove Device] has no Device 1";
    } else if (nKnown == 0) {
        reason = "no device section has a known class";
    }
    nExitCode = !reason.empty() ? PROBE_EXIT_CANNOT_WORK
                : lint.WarningCount() > 0 ? PROBE_EXIT_WARNINGS
                                          : PROBE_EXIT_CLEAN;

    if (pProbe->bJson) {
        std::string json = "{\"command\":\"check\",\"file\":" + JsonString(gszCfgFile) + ",\"found\":true" +
                           ",\"encoding\":" + JsonString(EncodingName(lint.nEncoding)) + ",\"sections\":[";
        for (size_t i = 0; i < reports.size(); i++) {
            json += (i ? "," : "") + JsonDeviceSection(&reports[i], lint);
        }
        json += "],\"isDeviceInstalling\":" + Number(nInstalling) + ",\"isDeviceInstalled\":" + Number(nInstalled) +
                ",\"warnings\":" + JsonWarnings(lint, NULL) + ",\"warningCount\":" + Number(lint.WarningCount()) +
                ",\"exitCode\":" + Number(nExitCode) +
                ",\"reason\":" + (reason.empty() ? std::string("null") : JsonString(reason)) +
                JsonFleetFields(&bytes) + "}";
        Emit(pProbe, json);
        return nExitCode;
    }

    Emit(pProbe, std::string("Configuration file: ") + gszCfgFile);
    for (const SECTION_REPORT &report : reports) {
        EmitDeviceSection(pProbe, &report);
    }
    if (reports.empty()) {
        Emit(pProbe, "The device list is empty: [Remove Device] has no Device 1; no check finds a device");
    }
    Emit(pProbe, "");
    Emit(pProbe, "IsDeviceInstalling: " + Number(nInstalling) + " (" +
                     (nInstalling ? "a configured device is in its installing form: the repair would start"
                                  : "no configured device is in its installing form") + ")");
    Emit(pProbe, "IsDeviceInstalled: " + Number(nInstalled) + " (" +
                     (nInstalled ? "no Installed HardwareID value is missing: the removal would run"
                      : reports.empty()
                          ? "the device list is empty: the repair would go on waiting"
                          : "an Installed HardwareID value is missing: the repair would go on waiting") + ")");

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
                     (nExitCode == PROBE_EXIT_CANNOT_WORK ? "the configuration cannot work: " + reason
                      : nExitCode == PROBE_EXIT_WARNINGS  ? std::string("warnings only")
                                                          : std::string("clean")));
    return nExitCode;
}

int RunProbe(int argc, char **argv, PROBE_OUTPUT pOutput, void *pContext)
{
    PROBE probe;
    char *apWords[3];
    int nWords = 0;
    int i;

    probe.pOutput = pOutput;
    probe.pContext = pContext;
    probe.bJson = FALSE;
    // --json may stand anywhere after the command word, once.
    for (i = 1; i < argc; i++) {
        if (i > 1 && lstrcmpiA(argv[i], "--json") == 0 && !probe.bJson) {
            probe.bJson = TRUE;
        } else if (nWords < 3) {
            apWords[nWords++] = argv[i];
        } else {
            nWords = 4;
        }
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
    probe.bJson = FALSE;
    EmitUsage(&probe);
    return PROBE_EXIT_USAGE;
}
