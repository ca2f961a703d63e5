// The reference walk: the checks' code as it stood, renamed.  The reading
// rules, the class table, the hardware-ID text, the enumeration of a set and
// the disabling of one device are the system's own, which the one-scan
// checks left unchanged.  The walk, the scan that opens a set per section,
// the list lookup and the installed-text scan, which the one-scan checks do
// without, are here.
#include "reference_walk.h"

#include "config/config.h"
#include "device/device.h"

namespace reference {

// ---- the old walk's helpers

BOOL ScanPresentDevices(const GUID *pClassGuid, DEVICE_VISITOR pVisitor, void *pContext)
{
    HDEVINFO hDevInfo;

    hDevInfo = SetupDiGetClassDevsA(pClassGuid, NULL, NULL, DIGCF_PRESENT);
    if (hDevInfo == INVALID_HANDLE_VALUE) {
        return FALSE;
    }
    VisitDeviceSet(hDevInfo, pVisitor, pContext);
    SetupDiDestroyDeviceInfoList(hDevInfo);
    return TRUE;
}

// Longest prefix whose key name, "<prefix> HardwareID <N>", still fits the
// key buffer for every N an int can hold.
#define MAX_LIST_PREFIX_LENGTH (CFG_TEXT_SIZE - 1 - 12 - 10)

int IsHardwareIdListed(LPCSTR lpSection, LPCSTR lpText, LPCSTR lpPrefix)
{
    char szKey[CFG_TEXT_SIZE];
    char szValue[CFG_TEXT_SIZE];
    int n;
    BOOL bPrefix;

    szKey[0] = 0;
    szValue[0] = 0;
    if (!lpSection || !lpSection[0])
        return 0;
    if (!lpText || !lpText[0])
        return 0;
    bPrefix = lpPrefix && lpPrefix[0];
    if (bPrefix && lstrlenA(lpPrefix) > MAX_LIST_PREFIX_LENGTH)
        return 0;

    for (n = 1; n > 0; n++) {
        if (bPrefix)
            wsprintfA(szKey, "%s HardwareID %d", lpPrefix, n);
        else
            wsprintfA(szKey, "HardwareID %d", n);
        if (!ReadConfigText(lpSection, szKey, szValue))
            return 0;
        if (lstrcmpiA(szValue, lpText) == 0)
            return 1;
    }
    return 0;
}

// The test looks at the class name written in the section, not at the
// device: a "Keyboard" section's lists are not read.
BOOL IsDeviceListed(LPCSTR lpSection, LPCSTR lpClassName, LPCSTR lpHardwareIdText, LPCSTR lpPrefix)
{
    return IsKeyboardClass(lpClassName) || IsHardwareIdListed(lpSection, lpHardwareIdText, lpPrefix);
}

namespace {

typedef struct INSTALLED_SCAN {
    LPCSTR lpValue;
    BOOL bFound;
} INSTALLED_SCAN;

int VisitInstalledDevice(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData, LPCSTR lpHardwareIdText, void *pContext)
{
    INSTALLED_SCAN *pScan = (INSTALLED_SCAN *)pContext;

    if (lstrcmpiA(pScan->lpValue, lpHardwareIdText) == 0) {
        pScan->bFound = TRUE;
        return SCAN_STOP;
    }
    return SCAN_CONTINUE;
}

}  // namespace

// A device set that cannot be opened leaves the found flag at FALSE, as if
// the text were missing.
BOOL IsHardwareIdTextPresent(const GUID *pClassGuid, LPCSTR lpText)
{
    INSTALLED_SCAN scan;

    scan.lpValue = lpText;
    scan.bFound = FALSE;
    ScanPresentDevices(pClassGuid, VisitInstalledDevice, &scan);
    return scan.bFound;
}

namespace {

// ---- installing

typedef struct INSTALLING_SCAN {
    LPCSTR lpSection;
    LPCSTR lpClassName;
    int *pbFound;
} INSTALLING_SCAN;

int VisitInstallingDevice(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData, LPCSTR lpHardwareIdText, void *pContext)
{
    INSTALLING_SCAN *pScan = (INSTALLING_SCAN *)pContext;

    if (IsDeviceListed(pScan->lpSection, pScan->lpClassName, lpHardwareIdText, "Installing")) {
        *pScan->pbFound = 1;
        return SCAN_STOP;
    }
    return SCAN_CONTINUE;
}

// ---- removal

typedef struct REMOVE_SCAN {
    LPCSTR lpSection;
    LPCSTR lpClassName;
} REMOVE_SCAN;

int VisitRemovableDevice(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData, LPCSTR lpHardwareIdText, void *pContext)
{
    REMOVE_SCAN *pScan = (REMOVE_SCAN *)pContext;

    if (!IsDeviceListed(pScan->lpSection, pScan->lpClassName, lpHardwareIdText, NULL)) {
        return SCAN_CONTINUE;
    }
    if (!IsDisablingSection(pScan->lpSection)) {
        SetupDiCallClassInstaller(DIF_REMOVE, hDevInfo, pDevInfoData);
    } else {
        DisableDevice(hDevInfo, pDevInfoData);
    }
    return SCAN_CONTINUE;
}

}  // namespace

int WalkIsDeviceInstalling()
{
    int nResult = 0;
    int bFound = 0;
    int n;
    char szSection[CFG_TEXT_SIZE];
    char szClassName[CFG_TEXT_SIZE];
    const GUID *pClassGuid;
    INSTALLING_SCAN scan;

    szSection[0] = '\0';
    szClassName[0] = '\0';
    scan.lpSection = szSection;
    scan.lpClassName = szClassName;
    scan.pbFound = &bFound;

    for (n = 1; ReadDeviceSectionName(n, szSection); n++) {
        pClassGuid = ReadDeviceSectionClass(szSection, szClassName);
        if (pClassGuid == NULL) {
            continue;
        }
        if (ScanPresentDevices(pClassGuid, VisitInstallingDevice, &scan)) {
            nResult = bFound;
        }
    }
    return nResult;
}

int WalkIsDeviceInstalled()
{
    int n;
    int m;
    char szSection[CFG_TEXT_SIZE];
    char szClassName[CFG_TEXT_SIZE];
    char szValue[CFG_TEXT_SIZE];
    const GUID *pClassGuid;

    szSection[0] = '\0';
    szClassName[0] = '\0';
    szValue[0] = '\0';

    if (!ReadDeviceSectionName(1, szSection)) {
        return 0;
    }
    for (n = 1; ReadDeviceSectionName(n, szSection); n++) {
        if (!ReadConfigText(szSection, "Class", szClassName)) {
            continue;
        }
        for (m = 1; ReadConfigListEntry(szSection, "Installed HardwareID %d", m, szValue); m++) {
            pClassGuid = GetDeviceClassGuid(szClassName);
            if (pClassGuid == NULL) {
                continue;
            }
            if (!IsHardwareIdTextPresent(pClassGuid, szValue)) {
                return 0;
            }
        }
    }
    return 1;
}

void WalkRemoveDevice()
{
    int n;
    char szSection[CFG_TEXT_SIZE];
    char szClassName[CFG_TEXT_SIZE];
    const GUID *pClassGuid;
    REMOVE_SCAN scan;

    szSection[0] = '\0';
    szClassName[0] = '\0';
    scan.lpSection = szSection;
    scan.lpClassName = szClassName;

    for (n = 1; ReadDeviceSectionName(n, szSection); n++) {
        pClassGuid = ReadDeviceSectionClass(szSection, szClassName);
        if (pClassGuid == NULL) {
            continue;
        }
        ScanPresentDevices(pClassGuid, VisitRemovableDevice, &scan);
    }
}

}  // namespace reference
