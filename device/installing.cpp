// The installing check: is any configured device present in its installing
// form?
#include "config/config.h"
#include "device/view.h"

// Whether a value of the section's Installing HardwareID N list is the text
// of a visited device of the class.  The list is read once, up to its first
// absent entry or its first match; a rehearsal reads it to the end and
// reports every value with the devices of its text.
static BOOL IsInstallingTextPresent(const DEVICE_VIEW *pView, LPCSTR lpSection, const CLASS_VIEW *pClass)
{
    char szValue[CFG_TEXT_SIZE];
    DWORD dwPosition;
    BOOL bFound = FALSE;
    BOOL bRehearsal = pView->pReport != NULL;
    int m;

    szValue[0] = '\0';
    for (m = 1; ReadConfigListEntry(lpSection, "Installing HardwareID %d", m, szValue); m++) {
        dwPosition = FindViewText(pClass, szValue);
        if (dwPosition < pClass->dwCount) {
            bFound = TRUE;
            if (!bRehearsal) {
                return TRUE;
            }
        }
        ReportValue(pView, CHECK_INSTALLING, m, szValue, dwPosition < pClass->dwCount);
        for (; IsViewTextAt(pClass, dwPosition, szValue); dwPosition++) {
            ReportDevice(pView, CHECK_INSTALLING, m, pClass, &pClass->pEntries[pClass->pdwOrder[dwPosition]], FALSE);
        }
    }
    return bFound;
}

int IsDeviceInstallingInView(DEVICE_VIEW *pView)
{
    int n;
    int nResult = 0;
    char szSection[CFG_TEXT_SIZE];
    char szClassName[CFG_TEXT_SIZE];
    const GUID *pClassGuid;
    const CLASS_VIEW *pClass;
    BOOL bRehearsal = pView->pReport != NULL;
    DWORD i;

    szSection[0] = '\0';
    szClassName[0] = '\0';

    // A section whose set cannot be opened, or that has no class, is passed
    // over; the first section that matches decides, and nothing behind it
    // could turn the answer back to 0 (a rehearsal goes on to report the
    // sections behind it).
    for (n = 1; ReadDeviceSectionName(n, szSection); n++) {
        pClassGuid = ReadDeviceSectionClass(szSection, szClassName);
        pClass = pClassGuid != NULL ? GetClassView(pView, pClassGuid) : NULL;
        ReportSection(pView, CHECK_INSTALLING, n, szSection, szClassName, pClassGuid, pClass);
        if (pClass == NULL || (pClass->dwCount == 0 && !bRehearsal)) {
            continue;
        }
        // A "Keyboard" section takes any visited device of its class; its
        // lists are not read.
        if (IsKeyboardClass(szClassName)) {
            for (i = 0; i < pClass->dwCount; i++) {
                ReportDevice(pView, CHECK_INSTALLING, KEYBOARD_RULE_ENTRY, pClass, &pClass->pEntries[i], FALSE);
            }
            nResult = nResult || pClass->dwCount > 0;
        } else if (IsInstallingTextPresent(pView, szSection, pClass)) {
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
    DEVICE_VIEW view;
    int nResult;

    InitDeviceView(&view);
    nResult = IsDeviceInstallingInView(&view);
    ReleaseDeviceView(&view);
    return nResult;
}
