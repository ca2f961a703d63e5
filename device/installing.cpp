// The installing check: is any configured device present in its installing
// form?
#include "config/config.h"
#include "device/view.h"

// Tells the report of a rehearsal every device of the class from the
// position on whose text equals the value.
static void ReportTextDevices(const DEVICE_REPORT *pReport, int nCheck, int m, const CLASS_VIEW *pClass,
                              DWORD dwPosition, LPCSTR lpValue)
{
    const DEVICE_ENTRY *pEntry;

    if (pReport->OnDevice == NULL) {
        return;
    }
    for (; IsViewTextAt(pClass, dwPosition, lpValue); dwPosition++) {
        pEntry = &pClass->pEntries[pClass->pdwOrder[dwPosition]];
        pReport->OnDevice(pReport->pContext, nCheck, m, pClass->hDevInfo,
                          (SP_DEVINFO_DATA *)&pEntry->devInfoData, pEntry->szText, FALSE);
    }
}

// Whether a value of the section's Installing HardwareID N list is the text
// of a visited device of the class.  The list is read once, up to its first
// absent entry or its first match; a rehearsal reads it to the end.
static BOOL IsInstallingTextPresent(LPCSTR lpSection, const CLASS_VIEW *pClass, const DEVICE_REPORT *pReport)
{
    char szValue[CFG_TEXT_SIZE];
    DWORD dwPosition;
    BOOL bFound = FALSE;
    int m;

    szValue[0] = '\0';
    for (m = 1; ReadConfigListEntry(lpSection, "Installing HardwareID %d", m, szValue); m++) {
        dwPosition = FindViewText(pClass, szValue);
        if (pReport == NULL) {
            if (dwPosition < pClass->dwCount) {
                return TRUE;
            }
            continue;
        }
        if (pReport->OnValue != NULL) {
            pReport->OnValue(pReport->pContext, CHECK_INSTALLING, m, szValue, dwPosition < pClass->dwCount);
        }
        ReportTextDevices(pReport, CHECK_INSTALLING, m, pClass, dwPosition, szValue);
        bFound = bFound || dwPosition < pClass->dwCount;
    }
    return bFound;
}

// The Keyboard rule takes every visited device of the class.
static void ReportClassDevices(const DEVICE_REPORT *pReport, const CLASS_VIEW *pClass)
{
    DWORD i;

    if (pReport == NULL || pReport->OnDevice == NULL) {
        return;
    }
    for (i = 0; i < pClass->dwCount; i++) {
        pReport->OnDevice(pReport->pContext, CHECK_INSTALLING, KEYBOARD_RULE_ENTRY, pClass->hDevInfo,
                          &pClass->pEntries[i].devInfoData, pClass->pEntries[i].szText, FALSE);
    }
}

int IsDeviceInstallingInView(DEVICE_VIEW *pView)
{
    int n;
    int nResult = 0;
    char szSection[CFG_TEXT_SIZE];
    char szClassName[CFG_TEXT_SIZE];
    const GUID *pClassGuid;
    const CLASS_VIEW *pClass;
    const DEVICE_REPORT *pReport = GetViewReport(pView);

    szSection[0] = '\0';
    szClassName[0] = '\0';

    // A section whose set cannot be opened, or that has no class, is passed
    // over; the first section that matches decides, and nothing behind it
    // could turn the answer back to 0 (a rehearsal goes on to report the
    // sections behind it).
    for (n = 1; ReadDeviceSectionName(n, szSection); n++) {
        pClassGuid = ReadDeviceSectionClass(szSection, szClassName);
        pClass = pClassGuid != NULL ? GetClassView(pView, pClassGuid) : NULL;
        if (pReport != NULL && pReport->OnSection != NULL) {
            pReport->OnSection(pReport->pContext, CHECK_INSTALLING, n, szSection, szClassName, pClassGuid,
                               pClass != NULL ? (int)pClass->dwCount : -1);
        }
        if (pClass == NULL || (pClass->dwCount == 0 && pReport == NULL)) {
            continue;
        }
        // A "Keyboard" section takes any visited device of its class; its
        // lists are not read.
        if (IsKeyboardClass(szClassName)) {
            ReportClassDevices(pReport, pClass);
            nResult = nResult || pClass->dwCount > 0;
        } else if (IsInstallingTextPresent(szSection, pClass, pReport)) {
            nResult = 1;
        }
        if (nResult && pReport == NULL) {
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
