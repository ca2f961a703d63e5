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

int IsDeviceInstalledInView(const DEVICE_SECTIONS *pSections, DEVICE_VIEW *pView)
{
    DWORD n;
    DWORD m;
    const DEVICE_SECTION *pSection;
    const CLASS_VIEW *pClass;

    for (n = 0; n < pSections->dwCount; n++) {
        pSection = &pSections->pSections[n];
        // The values of a class outside the table pass; every other value
        // is matched on its own, so one device may satisfy several equal
        // values.
        if (pSection->pClassGuid == NULL) {
            continue;
        }
        for (m = 0; m < pSection->installed.dwCount; m++) {
            // The first missing value ends the check.  A set that cannot be
            // opened counts as missing.
            pClass = GetClassView(pView, pSection->pClassGuid);
            if (pClass == NULL ||
                FindViewText(pClass, GetSectionValue(pSections, &pSection->installed, m)) == pClass->dwCount) {
                return 0;
            }
        }
    }
    // An empty device list (no Device 1: the file has none, or it is
    // missing, locked or being rewritten) is not an installed form: the
    // poll goes on and asks again once the file can be read.
    return pSections->dwCount > 0;
}

int IsDeviceInstalled(void)
{
    DEVICE_SECTIONS sections;
    DEVICE_VIEW view;
    int nResult = 0;

    if (ReadDeviceSections(&sections)) {
        InitDeviceView(&view);
        nResult = IsDeviceInstalledInView(&sections, &view);
        ReleaseDeviceView(&view);
    }
    ReleaseDeviceSections(&sections);
    return nResult;
}
