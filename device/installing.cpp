// The installing check: is any configured device present in its installing
// form?
#include "config/config.h"
#include "device/view.h"

// Whether a value of the section's Installing HardwareID N list is the text
// of a visited device of the class: up to its first match, or (a rehearsal)
// to the end, reporting every value with the devices of its text.
static BOOL IsInstallingTextPresent(const DEVICE_VIEW *pView, const DEVICE_SECTIONS *pSections,
                                    const DEVICE_SECTION *pSection, const CLASS_VIEW *pClass)
{
    LPCSTR lpValue;
    DWORD dwPosition;
    BOOL bFound = FALSE;
    BOOL bRehearsal = pView->pReport != NULL;
    DWORD m;

    for (m = 0; m < pSection->installing.dwCount; m++) {
        lpValue = GetSectionValue(pSections, &pSection->installing, m);
        dwPosition = FindViewText(pClass, lpValue);
        if (dwPosition < pClass->dwCount) {
            bFound = TRUE;
            if (!bRehearsal) {
                NoteRepairStart(pSection->szName, lpValue);
                return TRUE;
            }
        }
        ReportValue(pView, CHECK_INSTALLING, (int)m + 1, lpValue, dwPosition < pClass->dwCount);
        for (; IsViewTextAt(pClass, dwPosition, lpValue); dwPosition++) {
            ReportDevice(pView, CHECK_INSTALLING, (int)m + 1, pClass, &pClass->pEntries[pClass->pdwOrder[dwPosition]],
                         FALSE);
        }
    }
    return bFound;
}

int IsDeviceInstallingInView(const DEVICE_SECTIONS *pSections, DEVICE_VIEW *pView)
{
    DWORD n;
    int nResult = 0;
    const DEVICE_SECTION *pSection;
    const CLASS_VIEW *pClass;
    BOOL bRehearsal = pView->pReport != NULL;
    DWORD i;

    // A section whose set cannot be opened, or that has no class, is passed
    // over; the first section that matches decides, and nothing behind it
    // could turn the answer back to 0 (a rehearsal goes on to report the
    // sections behind it).
    for (n = 0; n < pSections->dwCount; n++) {
        pSection = &pSections->pSections[n];
        pClass = pSection->pClassGuid != NULL ? GetClassView(pView, pSection->pClassGuid) : NULL;
        ReportSection(pView, CHECK_INSTALLING, (int)n + 1, pSection->szName, pSection->szClassName,
                      pSection->pClassGuid, pClass);
        if (pClass == NULL || (pClass->dwCount == 0 && !bRehearsal)) {
            continue;
        }
        // A "Keyboard" section takes any visited device of its class; its
        // lists are not read.
        if (IsKeyboardClass(pSection->szClassName)) {
            for (i = 0; i < pClass->dwCount; i++) {
                ReportDevice(pView, CHECK_INSTALLING, KEYBOARD_RULE_ENTRY, pClass, &pClass->pEntries[i], FALSE);
            }
            if (pClass->dwCount > 0 && !nResult && !bRehearsal) {
                NoteRepairStart(pSection->szName, pClass->pEntries[0].szText);
            }
            nResult = nResult || pClass->dwCount > 0;
        } else if (IsInstallingTextPresent(pView, pSections, pSection, pClass)) {
            nResult = 1;
        }
        if (nResult && !bRehearsal) {
            return 1;
        }
    }
    return nResult;
}

int IsDeviceInstalling(void)
{
    DEVICE_SECTIONS sections;
    DEVICE_VIEW view;
    int nResult = 0;

    if (ReadDeviceSections(&sections)) {
        InitDeviceView(&view);
        nResult = IsDeviceInstallingInView(&sections, &view);
        ReleaseDeviceView(&view);
    }
    ReleaseDeviceSections(&sections);
    return nResult;
}
