// The repair: every present device that a device section selects is
// removed, or disabled when the section asks for it.
#include "config/config.h"
#include "device/device.h"

#define PROPCHANGE_PARAMS_SIZE 20

typedef struct REMOVE_SCAN {
    LPCSTR lpSection;
    LPCSTR lpClassName;
} REMOVE_SCAN;

static void DisableSelectedDevice(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData)
{
    SP_PROPCHANGE_PARAMS propChangeParams;

    ZeroMemory(&propChangeParams, sizeof(propChangeParams));
    propChangeParams.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    propChangeParams.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
    propChangeParams.StateChange = DICS_DISABLE;
    propChangeParams.Scope = DICS_FLAG_GLOBAL;
    propChangeParams.HwProfile = 0;
    // The state change applies the parameters, so without them it must not
    // be made.
    if (SetupDiSetClassInstallParamsA(hDevInfo, pDevInfoData, &propChangeParams.ClassInstallHeader,
                                      PROPCHANGE_PARAMS_SIZE)) {
        SetupDiChangeState(hDevInfo, pDevInfoData);
    }
}

BOOL IsDisablingSection(LPCSTR lpSection)
{
    return ReadConfigInt(lpSection, "Disable Device", 0) != 0;
}

static int VisitRemovableDevice(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData,
                                LPCSTR lpHardwareIdText, void *pContext)
{
    REMOVE_SCAN *pScan = (REMOVE_SCAN *)pContext;

    // A section of class "Keyboard" selects every device of its class; any
    // other section selects the devices listed under its HardwareID N keys.
    if (!IsDeviceListed(pScan->lpSection, pScan->lpClassName, lpHardwareIdText, NULL)) {
        return SCAN_CONTINUE;
    }
    if (!IsDisablingSection(pScan->lpSection)) {
        SetupDiCallClassInstaller(DIF_REMOVE, hDevInfo, pDevInfoData);
    } else {
        DisableSelectedDevice(hDevInfo, pDevInfoData);
    }
    // Every selected device of the scan is acted on, not only the first.
    return SCAN_CONTINUE;
}

void RemoveDevice(void)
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
