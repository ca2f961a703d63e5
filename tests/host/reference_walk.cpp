// The reference walk, step by step as the rules of the installing check,
// the installed check and the removal say.  Only the reading rules
// (ReadConfigText), the class table (GetDeviceClassGuid) and the
// hardware-ID text (ReadHardwareIdText) are the system's own; each has
// tests of its own.
#include "reference_walk.h"

#include "config/config.h"
#include "device/device.h"

namespace reference {

BOOL ScanPresentDevices(const GUID *pClassGuid, DEVICE_VISITOR pVisitor, void *pContext)
{
    SP_DEVINFO_DATA devInfoData;
    char szText[HARDWARE_ID_TEXT_SIZE];
    HDEVINFO hDevInfo;
    DWORD dwIndex;

    hDevInfo = SetupDiGetClassDevsA(pClassGuid, NULL, NULL, DIGCF_PRESENT);
    if (hDevInfo == INVALID_HANDLE_VALUE) {
        return FALSE;
    }
    ZeroMemory(&devInfoData, sizeof(devInfoData));
    devInfoData.cbSize = sizeof(SP_DEVINFO_DATA);
    for (dwIndex = 0; SetupDiEnumDeviceInfo(hDevInfo, dwIndex, &devInfoData); dwIndex++) {
        if (!ReadHardwareIdText(hDevInfo, &devInfoData, szText)) {
            continue;
        }
        if (pVisitor(hDevInfo, &devInfoData, szText, pContext) == SCAN_STOP) {
            break;
        }
    }
    SetupDiDestroyDeviceInfoList(hDevInfo);
    return TRUE;
}

int IsHardwareIdListed(LPCSTR lpSection, LPCSTR lpText, LPCSTR lpPrefix)
{
    char szKey[CFG_TEXT_SIZE];
    char szValue[CFG_TEXT_SIZE];
    int n;

    if (!lpSection || !lpSection[0] || !lpText || !lpText[0]) {
        return 0;
    }
    // A prefix too long for every key "<prefix> HardwareID <N>" to fit the
    // key buffer finds nothing.
    if (lpPrefix && lstrlenA(lpPrefix) > CFG_TEXT_SIZE - 1 - 12 - 10) {
        return 0;
    }
    for (n = 1; n > 0; n++) {
        if (lpPrefix && lpPrefix[0]) {
            wsprintfA(szKey, "%s HardwareID %d", lpPrefix, n);
        } else {
            wsprintfA(szKey, "HardwareID %d", n);
        }
        if (!ReadConfigText(lpSection, szKey, szValue)) {
            return 0;
        }
        if (lstrcmpiA(szValue, lpText) == 0) {
            return 1;
        }
    }
    return 0;
}

namespace {

BOOL ReadDeviceN(int n, LPSTR lpSection)
{
    char szKey[CFG_TEXT_SIZE];

    wsprintfA(szKey, "Device %d", n);
    return ReadConfigText("Remove Device", szKey, lpSection);
}

BOOL IsKeyboard(LPCSTR lpClassName)
{
    return lstrcmpiA(lpClassName, "Keyboard") == 0;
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

    if (IsKeyboard(pScan->lpClassName) || IsHardwareIdListed(pScan->lpSection, lpHardwareIdText, "Installing")) {
        *pScan->pbFound = 1;
        return SCAN_STOP;
    }
    return SCAN_CONTINUE;
}

// ---- installed

typedef struct INSTALLED_SCAN {
    LPCSTR lpValue;
    int *pbFound;
} INSTALLED_SCAN;

int VisitInstalledDevice(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData, LPCSTR lpHardwareIdText, void *pContext)
{
    INSTALLED_SCAN *pScan = (INSTALLED_SCAN *)pContext;

    if (lstrcmpiA(pScan->lpValue, lpHardwareIdText) == 0) {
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
    SP_PROPCHANGE_PARAMS params;

    if (!IsKeyboard(pScan->lpClassName) && !IsHardwareIdListed(pScan->lpSection, lpHardwareIdText, NULL)) {
        return SCAN_CONTINUE;
    }
    // "Disable Device" is read anew for every selected device.
    if (GetPrivateProfileIntA(pScan->lpSection, "Disable Device", 0, gszCfgFile) == 0) {
        SetupDiCallClassInstaller(DIF_REMOVE, hDevInfo, pDevInfoData);
        return SCAN_CONTINUE;
    }
    ZeroMemory(&params, sizeof(params));
    params.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    params.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
    params.StateChange = DICS_DISABLE;
    params.Scope = DICS_FLAG_GLOBAL;
    params.HwProfile = 0;
    if (SetupDiSetClassInstallParamsA(hDevInfo, pDevInfoData, &params.ClassInstallHeader, 20)) {
        SetupDiChangeState(hDevInfo, pDevInfoData);
    }
    return SCAN_CONTINUE;
}

}  // namespace

// The walk always runs to the end of the device list; the found flag is
// never cleared, and a set that cannot be opened leaves the result as it
// was.
int WalkIsDeviceInstalling()
{
    int nResult = 0;
    int bFound = 0;
    int n;
    char szSection[CFG_TEXT_SIZE];
    char szClassName[CFG_TEXT_SIZE];
    const GUID *pClassGuid;
    INSTALLING_SCAN scan;

    scan.lpSection = szSection;
    scan.lpClassName = szClassName;
    scan.pbFound = &bFound;
    for (n = 1; ReadDeviceN(n, szSection); n++) {
        if (!ReadConfigText(szSection, "Class", szClassName)) {
            continue;
        }
        pClassGuid = GetDeviceClassGuid(szClassName);
        if (pClassGuid == NULL) {
            continue;
        }
        if (ScanPresentDevices(pClassGuid, VisitInstallingDevice, &scan)) {
            nResult = bFound;
        }
    }
    return nResult;
}

// With no Device 1 nothing is required: 1.  The class is looked up and a
// set opened for every installed value.
int WalkIsDeviceInstalled()
{
    int nResult = 1;
    int bFound;
    int n;
    int m;
    char szSection[CFG_TEXT_SIZE];
    char szClassName[CFG_TEXT_SIZE];
    char szKey[CFG_TEXT_SIZE];
    char szValue[CFG_TEXT_SIZE];
    const GUID *pClassGuid;
    INSTALLED_SCAN scan;

    scan.lpValue = szValue;
    scan.pbFound = &bFound;
    for (n = 1; nResult == 1; n++) {
        if (!ReadDeviceN(n, szSection)) {
            return nResult;
        }
        if (!ReadConfigText(szSection, "Class", szClassName)) {
            continue;
        }
        for (m = 1; nResult == 1; m++) {
            wsprintfA(szKey, "Installed HardwareID %d", m);
            if (!ReadConfigText(szSection, szKey, szValue)) {
                break;
            }
            pClassGuid = GetDeviceClassGuid(szClassName);
            if (pClassGuid == NULL) {
                continue;
            }
            bFound = 0;
            ScanPresentDevices(pClassGuid, VisitInstalledDevice, &scan);
            nResult = bFound;
            if (nResult == 0) {
                return 0;
            }
        }
    }
    return nResult;
}

void WalkRemoveDevice()
{
    int n;
    char szSection[CFG_TEXT_SIZE];
    char szClassName[CFG_TEXT_SIZE];
    const GUID *pClassGuid;
    REMOVE_SCAN scan;

    scan.lpSection = szSection;
    scan.lpClassName = szClassName;
    for (n = 1; ReadDeviceN(n, szSection); n++) {
        if (!ReadConfigText(szSection, "Class", szClassName)) {
            continue;
        }
        pClassGuid = GetDeviceClassGuid(szClassName);
        if (pClassGuid == NULL) {
            continue;
        }
        ScanPresentDevices(pClassGuid, VisitRemovableDevice, &scan);
    }
}

}  // namespace reference
