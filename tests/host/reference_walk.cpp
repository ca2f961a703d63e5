// The reference walk: the checks' code as it stood, renamed.  The reading
// rules, the class table and the hardware-ID text are the system's own,
// unchanged by the one-scan checks.
#include "reference_walk.h"

#include "config/config.h"
#include "device/device.h"

namespace reference {
namespace {

#define MAX_LIST_PREFIX_LENGTH (CFG_TEXT_SIZE - 1 - 12 - 10)
#define PROPCHANGE_PARAMS_SIZE 20

BOOL WalkScanPresentDevices(const GUID *pClassGuid, DEVICE_VISITOR pVisitor, void *pContext)
{
    HDEVINFO hDevInfo;
    SP_DEVINFO_DATA devInfoData;
    char szHardwareIdText[HARDWARE_ID_TEXT_SIZE];
    DWORD dwIndex;

    hDevInfo = SetupDiGetClassDevsA(pClassGuid, NULL, NULL, DIGCF_PRESENT);
    if (hDevInfo == INVALID_HANDLE_VALUE) {
        return FALSE;
    }

    ZeroMemory(&devInfoData, sizeof(devInfoData));
    devInfoData.cbSize = sizeof(SP_DEVINFO_DATA);

    for (dwIndex = 0; SetupDiEnumDeviceInfo(hDevInfo, dwIndex, &devInfoData); dwIndex++) {
        if (!ReadHardwareIdText(hDevInfo, &devInfoData, szHardwareIdText)) {
            continue;
        }
        if (pVisitor(hDevInfo, &devInfoData, szHardwareIdText, pContext) == SCAN_STOP) {
            break;
        }
    }

    SetupDiDestroyDeviceInfoList(hDevInfo);
    return TRUE;
}

int WalkFindHardwareIdEntry(LPCSTR lpSection, LPCSTR lpText, LPCSTR lpPrefix)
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
            return n;
    }
    return 0;
}

BOOL WalkIsKeyboardClass(LPCSTR lpClassName)
{
    return lstrcmpiA(lpClassName, "Keyboard") == 0;
}

BOOL WalkIsDeviceListed(LPCSTR lpSection, LPCSTR lpClassName, LPCSTR lpHardwareIdText, LPCSTR lpPrefix)
{
    return WalkIsKeyboardClass(lpClassName) || WalkFindHardwareIdEntry(lpSection, lpHardwareIdText, lpPrefix) != 0;
}

const GUID *WalkReadDeviceSectionClass(LPCSTR lpSection, LPSTR lpClassName)
{
    if (!ReadConfigText(lpSection, "Class", lpClassName))
        return NULL;
    return GetDeviceClassGuid(lpClassName);
}

// ---- installing

typedef struct INSTALLING_SCAN {
    LPCSTR lpSection;
    LPCSTR lpClassName;
    int *pbFound;
} INSTALLING_SCAN;

int VisitInstallingDevice(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData, LPCSTR lpHardwareIdText, void *pContext)
{
    INSTALLING_SCAN *pScan = (INSTALLING_SCAN *)pContext;

    if (WalkIsDeviceListed(pScan->lpSection, pScan->lpClassName, lpHardwareIdText, "Installing")) {
        *pScan->pbFound = 1;
        return SCAN_STOP;
    }
    return SCAN_CONTINUE;
}

// ---- installed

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

BOOL WalkIsHardwareIdTextPresent(const GUID *pClassGuid, LPCSTR lpText)
{
    INSTALLED_SCAN scan;

    scan.lpValue = lpText;
    scan.bFound = FALSE;
    WalkScanPresentDevices(pClassGuid, VisitInstalledDevice, &scan);
    return scan.bFound;
}

// ---- removal

typedef struct REMOVE_SCAN {
    LPCSTR lpSection;
    LPCSTR lpClassName;
} REMOVE_SCAN;

void WalkDisableSelectedDevice(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData)
{
    SP_PROPCHANGE_PARAMS propChangeParams;

    ZeroMemory(&propChangeParams, sizeof(propChangeParams));
    propChangeParams.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    propChangeParams.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
    propChangeParams.StateChange = DICS_DISABLE;
    propChangeParams.Scope = DICS_FLAG_GLOBAL;
    propChangeParams.HwProfile = 0;
    if (SetupDiSetClassInstallParamsA(hDevInfo, pDevInfoData, &propChangeParams.ClassInstallHeader,
                                      PROPCHANGE_PARAMS_SIZE)) {
        SetupDiChangeState(hDevInfo, pDevInfoData);
    }
}

BOOL WalkIsDisablingSection(LPCSTR lpSection)
{
    return ReadConfigInt(lpSection, "Disable Device", 0) != 0;
}

int VisitRemovableDevice(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData, LPCSTR lpHardwareIdText, void *pContext)
{
    REMOVE_SCAN *pScan = (REMOVE_SCAN *)pContext;

    if (!WalkIsDeviceListed(pScan->lpSection, pScan->lpClassName, lpHardwareIdText, NULL)) {
        return SCAN_CONTINUE;
    }
    if (!WalkIsDisablingSection(pScan->lpSection)) {
        SetupDiCallClassInstaller(DIF_REMOVE, hDevInfo, pDevInfoData);
    } else {
        WalkDisableSelectedDevice(hDevInfo, pDevInfoData);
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
        pClassGuid = WalkReadDeviceSectionClass(szSection, szClassName);
        if (pClassGuid == NULL) {
            continue;
        }
        if (WalkScanPresentDevices(pClassGuid, VisitInstallingDevice, &scan)) {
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
            if (!WalkIsHardwareIdTextPresent(pClassGuid, szValue)) {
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
        pClassGuid = WalkReadDeviceSectionClass(szSection, szClassName);
        if (pClassGuid == NULL) {
            continue;
        }
        WalkScanPresentDevices(pClassGuid, VisitRemovableDevice, &scan);
    }
}

}  // namespace reference
