// The installed check: is every configured installed hardware-ID text the
// text of a present device of its section's class?
#include "config/config.h"
#include "device/device.h"

typedef struct INSTALLED_SCAN {
    LPCSTR lpValue;
    BOOL bFound;
} INSTALLED_SCAN;

static int VisitInstalledDevice(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData,
                                LPCSTR lpHardwareIdText, void *pContext)
{
    INSTALLED_SCAN *pScan = (INSTALLED_SCAN *)pContext;

    if (lstrcmpiA(pScan->lpValue, lpHardwareIdText) == 0) {
        pScan->bFound = TRUE;
        return SCAN_STOP;
    }
    return SCAN_CONTINUE;
}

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

int IsDeviceInstalledInView(DEVICE_VIEW *pView)
{
    int n;
    int m;
    char szSection[CFG_TEXT_SIZE];
    char szClassName[CFG_TEXT_SIZE];
    char szValue[CFG_TEXT_SIZE];
    const GUID *pClassGuid;
    const CLASS_VIEW *pClass;

    szSection[0] = '\0';
    szClassName[0] = '\0';
    szValue[0] = '\0';

    for (n = 1; ReadDeviceSectionName(n, szSection); n++) {
        if (!ReadConfigText(szSection, "Class", szClassName)) {
            continue;
        }
        pClassGuid = GetDeviceClassGuid(szClassName);
        // The values of a class outside the table are read and pass; every
        // other value is matched on its own, so one device may satisfy
        // several equal values.
        for (m = 1; ReadConfigListEntry(szSection, "Installed HardwareID %d", m, szValue); m++) {
            if (pClassGuid == NULL) {
                continue;
            }
            // The first missing value ends the check: nothing more is read.
            // A set that cannot be opened counts as missing.
            pClass = GetClassView(pView, pClassGuid);
            if (pClass == NULL || FindViewText(pClass, szValue) == pClass->dwCount) {
                return 0;
            }
        }
    }
    // A device list that cannot be read at all (no Device 1: the file is
    // missing, locked or being rewritten) is not an installed form: the
    // poll goes on and asks again once the file can be read.
    return n > 1;
}

int IsDeviceInstalled(void)
{
    DEVICE_VIEW view;
    int nResult;

    InitDeviceView(&view);
    nResult = IsDeviceInstalledInView(&view);
    ReleaseDeviceView(&view);
    return nResult;
}
