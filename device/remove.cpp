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

// Marks the devices of the class that the section selects, each with the
// entry that selects it; returns how many.  A section of class "Keyboard"
// selects every device of its class; any other section the devices whose
// text its HardwareID N list holds.
static DWORD SelectSectionDevices(CLASS_VIEW *pClass, const DEVICE_SECTIONS *pSections, const DEVICE_SECTION *pSection)
{
    LPCSTR lpValue;
    DWORD dwSelected = 0;
    DWORD dwPosition;
    DWORD i;
    DWORD m;
    DEVICE_ENTRY *pEntry;
    BOOL bKeyboard;

    bKeyboard = IsKeyboardClass(pSection->szClassName);
    for (i = 0; i < pClass->dwCount; i++) {
        pClass->pEntries[i].nSelected = bKeyboard ? KEYBOARD_RULE_ENTRY : NOT_SELECTED;
    }
    if (bKeyboard) {
        return pClass->dwCount;
    }
    for (m = 0; m < pSection->hardwareIds.dwCount; m++) {
        lpValue = GetSectionValue(pSections, &pSection->hardwareIds, m);
        dwPosition = FindViewText(pClass, lpValue);
        for (; IsViewTextAt(pClass, dwPosition, lpValue); dwPosition++) {
            pEntry = GetViewEntryAt(pClass, dwPosition);
            if (pEntry->nSelected == NOT_SELECTED) {
                pEntry->nSelected = (int)m + 1;
                dwSelected++;
            }
        }
    }
    return dwSelected;
}

BOOL RepairDevice(void *pContext, DWORD n, const DEVICE_SECTION *pSection, int m, HDEVINFO hDevInfo,
                  SP_DEVINFO_DATA *pDevInfoData, LPCSTR lpHardwareIdText)
{
    char szInstanceId[CFG_TEXT_SIZE];
    BOOL bDone;

    ReadInstanceIdForReport(hDevInfo, pDevInfoData, szInstanceId);
    if (!pSection->bDisable) {
        bDone = SetupDiCallClassInstaller(DIF_REMOVE, hDevInfo, pDevInfoData);
    } else {
        bDone = DisableDevice(hDevInfo, pDevInfoData);
    }
    ReportDeviceAction(pSection->szName, pSection->szClassName, lpHardwareIdText, szInstanceId, pSection->bDisable,
                       bDone ? 0 : GetLastError());
    return bDone;
}

// Every selected device is acted on, in enumeration order.  Once a device
// is removed or disabled, the sections behind look at their classes anew:
// a removed device is gone, with the devices that went with it, and a
// disabled one is still present, so a later section that selects it acts
// again.
void RemoveDeviceInView(const DEVICE_SECTIONS *pSections, DEVICE_VIEW *pView, DEVICE_ACTION pAction,
                        void *pActionContext)
{
    DWORD n;
    const DEVICE_SECTION *pSection;
    CLASS_VIEW *pClass;
    DEVICE_ENTRY *pEntry;
    DWORD i;

    for (n = 0; n < pSections->dwCount; n++) {
        pSection = &pSections->pSections[n];
        pClass = pSection->pClassGuid != NULL ? GetClassView(pView, pSection->pClassGuid) : NULL;
        if (pClass == NULL || SelectSectionDevices(pClass, pSections, pSection) == 0) {
            continue;
        }
        for (i = 0; i < pClass->dwCount; i++) {
            pEntry = &pClass->pEntries[i];
            // A removal that could not be noted is not made.  Behind a
            // device acted on in this section, a device whose hardware IDs
            // can no longer be read went with it.
            if (pEntry->nSelected == NOT_SELECTED || (!pSection->bDisable && !MakeRoomForRemoval(pView)) ||
                !IsViewDeviceStillThere(pView, pClass, pEntry)) {
                continue;
            }
            if (pAction(pActionContext, n, pSection, pEntry->nSelected, pClass->hDevInfo, &pEntry->devInfoData,
                        pEntry->szText)) {
                NoteDeviceChanged(pView, &pEntry->devInfoData, !pSection->bDisable);
            }
        }
    }
}

static int RepairInView(const DEVICE_SECTIONS *pSections, DEVICE_VIEW *pView, const CHECK_OBSERVER *pObserver)
{
    RemoveDeviceInView(pSections, pView, RepairDevice, NULL);
    return 0;
}

void RemoveDevice(void)
{
    RunCheckOnItsOwn(RepairInView);
}
