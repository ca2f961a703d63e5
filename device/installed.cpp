// The installed check: is every configured installed hardware-ID text the
// text of a present device of its section's class?
#include "config/config.h"
#include "device/device.h"

typedef struct INSTALLED_SCAN {
    LPCSTR lpValue;
    int *pbFound;
} INSTALLED_SCAN;

static int VisitInstalledDevice(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData,
                                LPCSTR lpHardwareIdText, void *pContext)
{
    INSTALLED_SCAN *pScan = (INSTALLED_SCAN *)pContext;

    if (lstrcmpiA(pScan->lpValue, lpHardwareIdText) == 0) {
        *pScan->pbFound = 1;
        return SCAN_STOP;
    }
    return SCAN_CONTINUE;
}

int IsDeviceInstalled(void)
{
    int nResult = 1;
    int bFound = 0;
    int n;
    int m;
    char szSection[CFG_TEXT_SIZE];
    char szClassName[CFG_TEXT_SIZE];
    char szValue[CFG_TEXT_SIZE];
    const GUID *pClassGuid;
    INSTALLED_SCAN scan;

    szSection[0] = '\0';
    szClassName[0] = '\0';
    szValue[0] = '\0';
    scan.lpValue = szValue;
    scan.pbFound = &bFound;

    for (n = 1; nResult == 1; n++) {
        if (!ReadDeviceSectionName(n, szSection)) {
            return nResult;
        }
        if (!ReadConfigText(szSection, "Class", szClassName)) {
            continue;
        }
        // Every value is looked up and scanned on its own, so one device
        // may satisfy several equal values.
        for (m = 1; nResult == 1; m++) {
            if (!ReadConfigListEntry(szSection, "Installed HardwareID %d", m, szValue)) {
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
