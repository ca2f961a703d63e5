// The reference walk: the checks' code as it stood, renamed.  The reading
// rules, the class table, the hardware-ID text, the scan of a class, the
// list lookup, the installed-text scan and the disabling of one device are
// the system's own: the one-scan checks do not use the scan and the lookups,
// and left the rest unchanged.  What changed is the walk, which is here.
#include "reference_walk.h"

#include "config/config.h"
#include "device/device.h"

namespace reference {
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
