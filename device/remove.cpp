// The repair: every present device that a device section selects is
// removed, or disabled when the section asks for it.
#include "config/config.h"
#include "device/view.h"

// The parameters of a disabling go to SETUPAPI with the size of the whole
// record; the class installer checks it against the layout of the 32-bit
// headers.
#define PROPCHANGE_PARAMS_SIZE sizeof(SP_PROPCHANGE_PARAMS)

static_assert(sizeof(SP_CLASSINSTALL_HEADER) == 8, "class-install header: size and function");
static_assert(sizeof(SP_PROPCHANGE_PARAMS) == 20, "header, state change, scope and hardware profile");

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
                                      (DWORD)PROPCHANGE_PARAMS_SIZE)) {
        return SetupDiChangeState(hDevInfo, pDevInfoData);
    }
    return FALSE;
}

BOOL IsDisablingSection(LPCSTR lpSection)
{
    return ReadConfigInt(lpSection, "Disable Device", 0) != 0;
}

// Marks the devices of the class that the section selects and that are
// still present, each with the entry that selects it; returns how many.  A
// section of class "Keyboard" selects every device of its class; any other
// section the devices whose text its HardwareID N list holds.
static DWORD SelectSectionDevices(const DEVICE_VIEW *pView, CLASS_VIEW *pClass, const DEVICE_SECTIONS *pSections,
                                  const DEVICE_SECTION *pSection)
{
    LPCSTR lpValue;
    DWORD dwPresent = 0;
    DWORD dwSelected = 0;
    DWORD dwPosition;
    DWORD i;
    DWORD m;
    DEVICE_ENTRY *pEntry;
    BOOL bKeyboard;

    bKeyboard = IsKeyboardClass(pSection->szClassName);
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

    for (m = 0; m < pSection->hardwareIds.dwCount; m++) {
        lpValue = GetSectionValue(pSections, &pSection->hardwareIds, m);
        dwPosition = FindViewText(pClass, lpValue);
        ReportValue(pView, CHECK_REMOVAL, (int)m + 1, lpValue, dwPosition < pClass->dwCount);
        for (; IsViewTextAt(pClass, dwPosition, lpValue); dwPosition++) {
            pEntry = &pClass->pEntries[pClass->pdwOrder[dwPosition]];
            if (!pEntry->bGone && pEntry->nSelected == NOT_SELECTED) {
                pEntry->nSelected = (int)m + 1;
                dwSelected++;
            }
        }
    }
    return dwSelected;
}

void RemoveDeviceInView(const DEVICE_SECTIONS *pSections, DEVICE_VIEW *pView)
{
    DWORD n;
    const DEVICE_SECTION *pSection;
    CLASS_VIEW *pClass;
    DEVICE_ENTRY *pEntry;
    char szInstanceId[CFG_TEXT_SIZE];
    BOOL bDone;
    DWORD i;
    BOOL bRehearsal = pView->pReport != NULL;

    for (n = 0; n < pSections->dwCount; n++) {
        pSection = &pSections->pSections[n];
        pClass = pSection->pClassGuid != NULL ? GetClassView(pView, pSection->pClassGuid) : NULL;
        ReportSection(pView, CHECK_REMOVAL, (int)n + 1, pSection->szName, pSection->szClassName,
                      pSection->pClassGuid, pClass);
        if (pClass == NULL || SelectSectionDevices(pView, pClass, pSections, pSection) == 0) {
            continue;
        }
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
                ReportDevice(pView, CHECK_REMOVAL, pEntry->nSelected, pClass, pEntry, pSection->bDisable);
                pEntry->bGone = !pSection->bDisable;
                continue;
            }
            ReadInstanceIdForReport(pClass->hDevInfo, &pEntry->devInfoData, szInstanceId);
            if (!pSection->bDisable) {
                bDone = SetupDiCallClassInstaller(DIF_REMOVE, pClass->hDevInfo, &pEntry->devInfoData);
                if (bDone) {
                    pEntry->bGone = TRUE;
                }
            } else {
                bDone = DisableDevice(pClass->hDevInfo, &pEntry->devInfoData);
            }
            ReportDeviceAction(pSection->szName, pSection->szClassName, pEntry->szText, szInstanceId,
                               pSection->bDisable, bDone ? 0 : GetLastError());
        }
    }
}

void RemoveDevice(void)
{
    DEVICE_SECTIONS sections;
    DEVICE_VIEW view;

    if (ReadDeviceSections(&sections)) {
        InitDeviceView(&view);
        RemoveDeviceInView(&sections, &view);
        ReleaseDeviceView(&view);
    }
    ReleaseDeviceSections(&sections);
}
