// The installing check: is any configured device present in its installing
// form?
#include "config/config.h"
#include "device/device.h"

typedef struct INSTALLING_SCAN {
    LPCSTR lpSection;
    LPCSTR lpClassName;
    int *pbFound;
} INSTALLING_SCAN;

static int VisitInstallingDevice(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData,
                                 LPCSTR lpHardwareIdText, void *pContext)
{
    INSTALLING_SCAN *pScan = (INSTALLING_SCAN *)pContext;

    if (IsDeviceListed(pScan->lpSection, pScan->lpClassName, lpHardwareIdText, "Installing")) {
        *pScan->pbFound = 1;
        return SCAN_STOP;
    }
    return SCAN_CONTINUE;
}

int IsDeviceInstalling(void)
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

    // The whole device list is walked, also behind a match; the found flag
    // is never cleared, so a later section cannot undo an earlier match.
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
