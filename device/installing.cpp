// The installing check: is any configured device present in its installing
// form?
#include "config/config.h"
#include "device/view.h"

static int ObserveDevice(const CHECK_OBSERVER *pObserver, int m, const CLASS_VIEW *pClass, DEVICE_ENTRY *pEntry)
{
    if (pObserver == NULL || pObserver->OnDevice == NULL) {
        return SCAN_STOP;
    }
    return pObserver->OnDevice(pObserver->pContext, CHECK_INSTALLING, m, pClass->hDevInfo, &pEntry->devInfoData,
                               pEntry->szText);
}

// Whether a device of the class is in the section's installing form: for a
// "Keyboard" section any device of its class (its lists are not read), for
// any other a device whose text its Installing HardwareID N list holds.
// The first match ends the look at the class.  The text of the first
// match, or null.
static LPCSTR FindSectionInstalling(const DEVICE_SECTIONS *pSections, const DEVICE_SECTION *pSection,
                                const CLASS_VIEW *pClass, const CHECK_OBSERVER *pObserver)
{
    LPCSTR lpValue;
    LPCSTR lpFound = NULL;
    DWORD dwPosition;
    BOOL bPresent;
    int nAnswer;
    DWORD i;
    DWORD m;

    if (IsKeyboardClass(pSection->szClassName)) {
        for (i = 0; i < pClass->dwCount; i++) {
            lpFound = lpFound != NULL ? lpFound : pClass->pEntries[i].szText;
            if (ObserveDevice(pObserver, KEYBOARD_RULE_ENTRY, pClass, &pClass->pEntries[i]) == SCAN_STOP) {
                break;
            }
        }
        return lpFound;
    }
    for (m = 0; m < pSection->installing.dwCount; m++) {
        lpValue = GetSectionValue(pSections, &pSection->installing, m);
        dwPosition = FindViewText(pClass, lpValue);
        bPresent = dwPosition < pClass->dwCount;
        nAnswer = ObserveValue(pObserver, CHECK_INSTALLING, (int)m + 1, lpValue, bPresent);
        for (; IsViewTextAt(pClass, dwPosition, lpValue); dwPosition++) {
            ObserveDevice(pObserver, (int)m + 1, pClass, GetViewEntryAt(pClass, dwPosition));
        }
        if (bPresent) {
            lpFound = lpFound != NULL ? lpFound : lpValue;
            if (nAnswer == SCAN_STOP) {
                break;
            }
        }
    }
    return lpFound;
}

// The walk runs to the end of the device list: a match ends the look at its
// section's class, and nothing behind it turns the answer back to 0.  A
// section whose set cannot be opened, or that has no class, is passed over.
int IsDeviceInstallingInView(const DEVICE_SECTIONS *pSections, DEVICE_VIEW *pView, const CHECK_OBSERVER *pObserver)
{
    DWORD n;
    int nResult = 0;
    const DEVICE_SECTION *pSection;
    const CLASS_VIEW *pClass;
    LPCSTR lpFound;

    for (n = 0; n < pSections->dwCount; n++) {
        pSection = &pSections->pSections[n];
        pClass = pSection->pClassGuid != NULL ? GetClassView(pView, pSection->pClassGuid) : NULL;
        ObserveSection(pObserver, CHECK_INSTALLING, n, pSection, pClass);
        lpFound = pClass != NULL ? FindSectionInstalling(pSections, pSection, pClass, pObserver) : NULL;
        if (lpFound != NULL) {
            if (!nResult) {
                // The match that starts a repair, for its record.
                NoteRepairStart(pSection->szName, lpFound);
            }
            nResult = 1;
        }
    }
    return nResult;
}

int IsDeviceInstalling(void)
{
    return RunCheckOnItsOwn(IsDeviceInstallingInView);
}
