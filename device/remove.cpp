// The repair: every present device that a device section selects is
// removed, or disabled when the section asks for it.
#include "app/app.h"
#include "config/config.h"
#include "device/device.h"

#define PROPCHANGE_PARAMS_SIZE 20

BOOL DisableDevice(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData)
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
        return SetupDiChangeState(hDevInfo, pDevInfoData);
    }
    return FALSE;
}

BOOL IsDisablingSection(LPCSTR lpSection)
{
    return ReadConfigInt(lpSection, "Disable Device", 0) != 0;
}

// Marks the devices of the class that the section selects and that are
// still present; returns how many.  A section of class "Keyboard" selects
// every device of its class; any other section the devices whose text its
// HardwareID N list holds, read once.
static DWORD SelectSectionDevices(CLASS_VIEW *pClass, LPCSTR lpSection, LPCSTR lpClassName)
{
    char szValue[CFG_TEXT_SIZE];
    DWORD dwPresent = 0;
    DWORD dwSelected = 0;
    DWORD dwPosition;
    DWORD i;
    DEVICE_ENTRY *pEntry;
    BOOL bKeyboard;
    int m;

    bKeyboard = IsKeyboardClass(lpClassName);
    for (i = 0; i < pClass->dwCount; i++) {
        pEntry = &pClass->pEntries[i];
        pEntry->bSelected = bKeyboard && !pEntry->bGone;
        if (!pEntry->bGone) {
            dwPresent++;
        }
    }
    if (bKeyboard || dwPresent == 0) {
        return bKeyboard ? dwPresent : 0;
    }

    szValue[0] = '\0';
    for (m = 1; ReadConfigListEntry(lpSection, "HardwareID %d", m, szValue); m++) {
        for (dwPosition = FindViewText(pClass, szValue); IsViewTextAt(pClass, dwPosition, szValue);
             dwPosition++) {
            pEntry = &pClass->pEntries[pClass->pdwOrder[dwPosition]];
            if (!pEntry->bGone && !pEntry->bSelected) {
                pEntry->bSelected = TRUE;
                dwSelected++;
            }
        }
    }
    return dwSelected;
}

void RemoveDeviceInView(DEVICE_VIEW *pView)
{
    int n;
    char szSection[CFG_TEXT_SIZE];
    char szClassName[CFG_TEXT_SIZE];
    char szInstanceId[CFG_TEXT_SIZE];
    const GUID *pClassGuid;
    CLASS_VIEW *pClass;
    DEVICE_ENTRY *pEntry;
    BOOL bDisable;
    BOOL bDone;
    DWORD i;

    szSection[0] = '\0';
    szClassName[0] = '\0';

    for (n = 1; ReadDeviceSectionName(n, szSection); n++) {
        pClassGuid = ReadDeviceSectionClass(szSection, szClassName);
        if (pClassGuid == NULL) {
            continue;
        }
        pClass = GetClassView(pView, pClassGuid);
        if (pClass == NULL || SelectSectionDevices(pClass, szSection, szClassName) == 0) {
            continue;
        }
        bDisable = IsDisablingSection(szSection);
        // Every selected device is acted on, in enumeration order.  A removed
        // device is gone for the sections behind this one; a disabled one is
        // still present, so a later section that selects it acts again.
        for (i = 0; i < pClass->dwCount; i++) {
            pEntry = &pClass->pEntries[i];
            if (!pEntry->bSelected) {
                continue;
            }
            ReadInstanceIdForReport(pClass->hDevInfo, &pEntry->devInfoData, szInstanceId);
            if (!bDisable) {
                bDone = SetupDiCallClassInstaller(DIF_REMOVE, pClass->hDevInfo, &pEntry->devInfoData);
                if (bDone) {
                    pEntry->bGone = TRUE;
                }
            } else {
                bDone = DisableDevice(pClass->hDevInfo, &pEntry->devInfoData);
            }
            ReportDeviceAction(szSection, szClassName, pEntry->szText, szInstanceId, bDisable,
                               bDone ? 0 : GetLastError());
        }
    }
}

void RemoveDevice(void)
{
    DEVICE_VIEW view;

    InitDeviceView(&view);
    RemoveDeviceInView(&view);
    ReleaseDeviceView(&view);
}
