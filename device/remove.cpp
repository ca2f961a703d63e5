// The repair: every present device that a device section selects is
// removed, or disabled when the section asks for it.
#include "config/config.h"
#include "device/view.h"

#define PROPCHANGE_PARAMS_SIZE 20

void DisableDevice(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData)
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

// Marks the devices of the class that the section selects and that are
// still present, each with the entry that selects it; returns how many.  A
// section of class "Keyboard" selects every device of its class; any other
// section the devices whose text its HardwareID N list holds, read once.
static DWORD SelectSectionDevices(const DEVICE_VIEW *pView, CLASS_VIEW *pClass, LPCSTR lpSection,
                                  LPCSTR lpClassName)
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
        pEntry->nSelected = bKeyboard && !pEntry->bGone ? KEYBOARD_RULE_ENTRY : NOT_SELECTED;
        if (!pEntry->bGone) {
            dwPresent++;
        }
    }
    // A rehearsal reads the list also when no device is left, to report it.
    if (bKeyboard || (dwPresent == 0 && pView->pReport == NULL)) {
        return bKeyboard ? dwPresent : 0;
    }

    szValue[0] = '\0';
    for (m = 1; ReadConfigListEntry(lpSection, "HardwareID %d", m, szValue); m++) {
        dwPosition = FindViewText(pClass, szValue);
        ReportValue(pView, CHECK_REMOVAL, m, szValue, dwPosition < pClass->dwCount);
        for (; IsViewTextAt(pClass, dwPosition, szValue); dwPosition++) {
            pEntry = &pClass->pEntries[pClass->pdwOrder[dwPosition]];
            if (!pEntry->bGone && pEntry->nSelected == NOT_SELECTED) {
                pEntry->nSelected = m;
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
    const GUID *pClassGuid;
    CLASS_VIEW *pClass;
    DEVICE_ENTRY *pEntry;
    BOOL bDisable;
    DWORD i;
    BOOL bRehearsal = pView->pReport != NULL;

    szSection[0] = '\0';
    szClassName[0] = '\0';

    for (n = 1; ReadDeviceSectionName(n, szSection); n++) {
        pClassGuid = ReadDeviceSectionClass(szSection, szClassName);
        pClass = pClassGuid != NULL ? GetClassView(pView, pClassGuid) : NULL;
        ReportSection(pView, CHECK_REMOVAL, n, szSection, szClassName, pClassGuid, pClass);
        if (pClass == NULL || SelectSectionDevices(pView, pClass, szSection, szClassName) == 0) {
            continue;
        }
        bDisable = IsDisablingSection(szSection);
        // Every selected device is acted on, in enumeration order.  A removed
        // device is gone for the sections behind this one; a disabled one is
        // still present, so a later section that selects it acts again.  A
        // rehearsal reports the device and takes the removal as done.
        for (i = 0; i < pClass->dwCount; i++) {
            pEntry = &pClass->pEntries[i];
            if (pEntry->nSelected == NOT_SELECTED) {
                continue;
            }
            if (bRehearsal) {
                ReportDevice(pView, CHECK_REMOVAL, pEntry->nSelected, pClass, pEntry, bDisable);
                pEntry->bGone = !bDisable;
            } else if (!bDisable) {
                if (SetupDiCallClassInstaller(DIF_REMOVE, pClass->hDevInfo, &pEntry->devInfoData)) {
                    pEntry->bGone = TRUE;
                }
            } else {
                DisableDevice(pClass->hDevInfo, &pEntry->devInfoData);
            }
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
