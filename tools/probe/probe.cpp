// The report of QuorvelProbe.  Every verdict comes from the system's own
// code: the class table, the scan with its hardware-ID texts, the reading
// rules and the list lookup, the selection rule of the removal and the two
// checks themselves.  Nothing here acts on a device.
#include "config/config.h"
#include "device/device.h"
#include "tools/probe/probe.h"

// wsprintfA writes at most 1024 bytes; every line holds at most two texts
// of 255 characters and a few words.
#define PROBE_LINE_SIZE 1024
#define PROBE_CONFIG_NAME "Quorvel.CFG"

typedef struct PROBE {
    PROBE_OUTPUT pOutput;
    void *pContext;
    char szLine[PROBE_LINE_SIZE];
} PROBE;

// What one section's scans report on: the section, its class, and how many
// devices a scan matched.
typedef struct SECTION_SCAN {
    PROBE *pProbe;
    LPCSTR lpSection;
    LPCSTR lpClassName;
    int nMatches;
} SECTION_SCAN;

static void Emit(PROBE *pProbe, LPCSTR lpText)
{
    pProbe->pOutput(lpText, pProbe->pContext);
}

static void EmitLine(PROBE *pProbe)
{
    Emit(pProbe, pProbe->szLine);
}

static void EmitUsage(PROBE *pProbe)
{
    Emit(pProbe, "Usage: QuorvelProbe list");
    Emit(pProbe, "       QuorvelProbe check [<file.CFG>]");
    Emit(pProbe, "list   shows the present devices of every class with their hardware-ID texts.");
    Emit(pProbe, "check  shows what each check would decide now for the device list of the file");
    Emit(pProbe, "       (default: " PROBE_CONFIG_NAME " beside QuorvelProbe.exe).  No device is changed.");
}

// ---- list

static int VisitListedDevice(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData,
                             LPCSTR lpHardwareIdText, void *pContext)
{
    SECTION_SCAN *pScan = (SECTION_SCAN *)pContext;

    Emit(pScan->pProbe, lpHardwareIdText);
    pScan->nMatches++;
    return SCAN_CONTINUE;
}

static int ListDevices(PROBE *pProbe)
{
    SECTION_SCAN scan;
    LPCSTR lpClassName;
    int i;

    ZeroMemory(&scan, sizeof(scan));
    scan.pProbe = pProbe;
    Emit(pProbe, "; Present devices by class.  Each line under [<class>] is the hardware-ID");
    Emit(pProbe, "; text of one device, exactly as a HardwareID value of the configuration");
    Emit(pProbe, "; must spell it.");
    for (i = 0; (lpClassName = GetDeviceClassName(i)) != NULL; i++) {
        wsprintfA(pProbe->szLine, "[%s]", lpClassName);
        EmitLine(pProbe);
        scan.nMatches = 0;
        if (!ScanPresentDevices(GetDeviceClassGuid(lpClassName), VisitListedDevice, &scan)) {
            Emit(pProbe, "; the device set of this class could not be opened");
        } else if (scan.nMatches == 0) {
            Emit(pProbe, "; no present device");
        }
    }
    return PROBE_EXIT_OK;
}

// ---- check

static int VisitCountedDevice(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData,
                              LPCSTR lpHardwareIdText, void *pContext)
{
    ((SECTION_SCAN *)pContext)->nMatches++;
    return SCAN_CONTINUE;
}

static int VisitInstallingDevice(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData,
                                 LPCSTR lpHardwareIdText, void *pContext)
{
    SECTION_SCAN *pScan = (SECTION_SCAN *)pContext;
    PROBE *pProbe = pScan->pProbe;

    if (!IsDeviceListed(pScan->lpSection, pScan->lpClassName, lpHardwareIdText, "Installing")) {
        return SCAN_CONTINUE;
    }
    if (IsKeyboardClass(pScan->lpClassName)) {
        wsprintfA(pProbe->szLine, "  Installing form: seen: %s (Keyboard: any device)", lpHardwareIdText);
    } else {
        wsprintfA(pProbe->szLine, "  Installing form: seen: %s = Installing HardwareID %d", lpHardwareIdText,
                  FindHardwareIdEntry(pScan->lpSection, lpHardwareIdText, "Installing"));
    }
    EmitLine(pProbe);
    pScan->nMatches++;
    return SCAN_CONTINUE;
}

static void ReportInstalling(SECTION_SCAN *pScan, const GUID *pClassGuid)
{
    PROBE *pProbe = pScan->pProbe;
    char szValue[CFG_TEXT_SIZE];
    int n;

    pScan->nMatches = 0;
    ScanPresentDevices(pClassGuid, VisitInstallingDevice, pScan);
    if (pScan->nMatches > 0) {
        return;
    }
    Emit(pProbe, "  Installing form: not seen");
    if (IsKeyboardClass(pScan->lpClassName)) {
        Emit(pProbe, "    (Keyboard: any device of the class would do, and none is present)");
        return;
    }
    for (n = 1; n > 0 && ReadConfigListEntry(pScan->lpSection, "Installing HardwareID %d", n, szValue); n++) {
        wsprintfA(pProbe->szLine, "    Installing HardwareID %d=%s: no present device of the class has this text",
                  n, szValue);
        EmitLine(pProbe);
    }
    if (n == 1) {
        Emit(pProbe, "    (the section has no Installing HardwareID 1)");
    }
}

static void ReportInstalled(SECTION_SCAN *pScan, const GUID *pClassGuid)
{
    PROBE *pProbe = pScan->pProbe;
    char szValue[CFG_TEXT_SIZE];
    int m;

    for (m = 1; m > 0 && ReadConfigListEntry(pScan->lpSection, "Installed HardwareID %d", m, szValue); m++) {
        wsprintfA(pProbe->szLine, "  Installed HardwareID %d=%s: %s", m, szValue,
                  IsHardwareIdTextPresent(pClassGuid, szValue) ? "present" : "missing");
        EmitLine(pProbe);
    }
    if (m == 1) {
        Emit(pProbe, "  Installed HardwareID: none listed (the section requires nothing)");
    }
}

static int VisitSelectedDevice(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData,
                               LPCSTR lpHardwareIdText, void *pContext)
{
    SECTION_SCAN *pScan = (SECTION_SCAN *)pContext;
    PROBE *pProbe = pScan->pProbe;
    LPCSTR lpAction;

    if (!IsDeviceListed(pScan->lpSection, pScan->lpClassName, lpHardwareIdText, NULL)) {
        return SCAN_CONTINUE;
    }
    lpAction = IsDisablingSection(pScan->lpSection) ? "disabled" : "removed";
    if (IsKeyboardClass(pScan->lpClassName)) {
        wsprintfA(pProbe->szLine, "  Would be %s: %s (Keyboard: every device of the class)", lpAction,
                  lpHardwareIdText);
    } else {
        wsprintfA(pProbe->szLine, "  Would be %s: %s = HardwareID %d", lpAction, lpHardwareIdText,
                  FindHardwareIdEntry(pScan->lpSection, lpHardwareIdText, NULL));
    }
    EmitLine(pProbe);
    pScan->nMatches++;
    return SCAN_CONTINUE;
}

static void ReportRemoval(SECTION_SCAN *pScan, const GUID *pClassGuid)
{
    pScan->nMatches = 0;
    ScanPresentDevices(pClassGuid, VisitSelectedDevice, pScan);
    if (pScan->nMatches == 0) {
        Emit(pScan->pProbe, "  Would be removed or disabled: nothing (no present device is selected)");
    }
}

static void ReportDeviceSection(PROBE *pProbe, int n, LPCSTR lpSection)
{
    char szClassName[CFG_TEXT_SIZE];
    const GUID *pClassGuid;
    SECTION_SCAN scan;

    wsprintfA(pProbe->szLine, "Device %d=%s", n, lpSection);
    EmitLine(pProbe);
    pClassGuid = ReadDeviceSectionClass(lpSection, szClassName);
    if (!szClassName[0]) {
        Emit(pProbe, "  Class: absent; every check passes the section over");
        return;
    }
    if (pClassGuid == NULL) {
        wsprintfA(pProbe->szLine, "  Class=%s: unknown class; every check passes the section over", szClassName);
        EmitLine(pProbe);
        return;
    }
    wsprintfA(pProbe->szLine, "  Class=%s: known class", szClassName);
    EmitLine(pProbe);

    ZeroMemory(&scan, sizeof(scan));
    scan.pProbe = pProbe;
    scan.lpSection = lpSection;
    scan.lpClassName = szClassName;
    if (ScanPresentDevices(pClassGuid, VisitCountedDevice, &scan)) {
        wsprintfA(pProbe->szLine, "  Present devices of the class: %d", scan.nMatches);
        EmitLine(pProbe);
    } else {
        Emit(pProbe, "  The device set of the class could not be opened: the installing check and the");
        Emit(pProbe, "  removal pass the section over, the installed check finds every value missing");
    }
    ReportInstalling(&scan, pClassGuid);
    ReportInstalled(&scan, pClassGuid);
    ReportRemoval(&scan, pClassGuid);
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

static int CheckConfig(PROBE *pProbe, LPCSTR lpName)
{
    char szDefault[CFG_TEXT_SIZE];
    char szPath[CFG_TEXT_SIZE];
    char szSection[CFG_TEXT_SIZE];
    int nInstalling;
    int nInstalled;
    int n;

    if (lpName == NULL) {
        if (!GetDefaultConfigName(szDefault)) {
            Emit(pProbe, "Configuration file not found: the probe's own path is too long");
            return PROBE_EXIT_NO_FILE;
        }
        lpName = szDefault;
    }
    szPath[0] = 0;
    if (lstrlenA(lpName) >= CFG_TEXT_SIZE || !ProbeLocateFile(lpName, szPath)) {
        wsprintfA(pProbe->szLine, "Configuration file not found: %s", szPath[0] ? szPath : lpName);
        EmitLine(pProbe);
        return PROBE_EXIT_NO_FILE;
    }
    szPath[CFG_TEXT_SIZE - 1] = 0;
    lstrcpyA(gszCfgFile, szPath);
    wsprintfA(pProbe->szLine, "Configuration file: %s", gszCfgFile);
    EmitLine(pProbe);

    for (n = 1; n > 0 && ReadDeviceSectionName(n, szSection); n++) {
        ReportDeviceSection(pProbe, n, szSection);
    }
    if (n == 1) {
        Emit(pProbe, "The device list is empty: [Remove Device] has no Device 1; no check finds a device");
    }

    nInstalling = IsDeviceInstalling();
    nInstalled = IsDeviceInstalled();
    Emit(pProbe, "");
    wsprintfA(pProbe->szLine, "IsDeviceInstalling: %d (%s)", nInstalling,
              nInstalling ? "a configured device is in its installing form: the repair would start"
                          : "no configured device is in its installing form");
    EmitLine(pProbe);
    wsprintfA(pProbe->szLine, "IsDeviceInstalled: %d (%s)", nInstalled,
              nInstalled ? "no Installed HardwareID value is missing: the removal would run"
                         : "an Installed HardwareID value is missing: the repair would go on waiting");
    EmitLine(pProbe);
    return PROBE_EXIT_OK;
}

int RunProbe(int argc, char **argv, PROBE_OUTPUT pOutput, void *pContext)
{
    PROBE probe;

    probe.pOutput = pOutput;
    probe.pContext = pContext;
    probe.szLine[0] = 0;
    if (argc == 2 && lstrcmpiA(argv[1], "list") == 0) {
        return ListDevices(&probe);
    }
    if ((argc == 2 || argc == 3) && lstrcmpiA(argv[1], "check") == 0) {
        return CheckConfig(&probe, argc == 3 ? argv[2] : NULL);
    }
    EmitUsage(&probe);
    return PROBE_EXIT_USAGE;
}
