// The devices of the setup classes as one check (or the checks of one tick)
// sees them: each class is scanned once, when first needed, and every
// decision about it is made against that one scan.
#include "device/view.h"

#define FIRST_VIEW_CAPACITY 16

void InitDeviceView(DEVICE_VIEW *pView)
{
    pView->pState = NULL;
    pView->pReport = NULL;
    pView->pList = NULL;
    pView->pVisitList = NULL;
}

void InitReportingDeviceView(DEVICE_VIEW *pView, const DEVICE_REPORT *pReport)
{
    InitDeviceView(pView);
    pView->pReport = pReport;
}

void ReportSection(const DEVICE_VIEW *pView, int nCheck, int n, LPCSTR lpSection, LPCSTR lpClassName,
                   const GUID *pClassGuid, const CLASS_VIEW *pClass)
{
    if (pView->pReport != NULL && pView->pReport->OnSection != NULL) {
        pView->pReport->OnSection(pView->pReport->pContext, nCheck, n, lpSection, lpClassName, pClassGuid,
                                  pClass != NULL ? (int)pClass->dwCount : -1);
    }
}

void ReportValue(const DEVICE_VIEW *pView, int nCheck, int m, LPCSTR lpValue, BOOL bPresent)
{
    if (pView->pReport != NULL && pView->pReport->OnValue != NULL) {
        pView->pReport->OnValue(pView->pReport->pContext, nCheck, m, lpValue, bPresent);
    }
}

void ReportDevice(const DEVICE_VIEW *pView, int nCheck, int m, const CLASS_VIEW *pClass, DEVICE_ENTRY *pEntry,
                  BOOL bDisable)
{
    if (pView->pReport != NULL && pView->pReport->OnDevice != NULL) {
        pView->pReport->OnDevice(pView->pReport->pContext, nCheck, m, pClass->hDevInfo, &pEntry->devInfoData,
                                 pEntry->szText, bDisable);
    }
}

// The classes of the view, every one unscanned at first; null when the
// memory cannot be had, and then no class can be looked at.
static VIEW_STATE *GetViewState(DEVICE_VIEW *pView)
{
    int i;

    if (pView->pState != NULL) {
        return pView->pState;
    }
    pView->pState = (VIEW_STATE *)LocalAlloc(LMEM_FIXED, sizeof(VIEW_STATE));
    if (pView->pState == NULL) {
        return NULL;
    }
    for (i = 0; i < DEVICE_CLASS_COUNT; i++) {
        pView->pState->aClasses[i].nState = CLASS_VIEW_UNSCANNED;
        pView->pState->aClasses[i].hDevInfo = INVALID_HANDLE_VALUE;
        pView->pState->aClasses[i].pEntries = NULL;
        pView->pState->aClasses[i].pdwOrder = NULL;
        pView->pState->aClasses[i].dwCount = 0;
        pView->pState->aClasses[i].dwCapacity = 0;
    }
    return pView->pState;
}

static void FreeClassMemory(CLASS_VIEW *pClass)
{
    LocalFree(pClass->pEntries);
    LocalFree(pClass->pdwOrder);
    pClass->pEntries = NULL;
    pClass->pdwOrder = NULL;
    pClass->dwCount = 0;
    pClass->dwCapacity = 0;
}

void ReleaseDeviceView(DEVICE_VIEW *pView)
{
    int i;
    CLASS_VIEW *pClass;

    if (pView->pState == NULL) {
        return;
    }
    for (i = 0; i < DEVICE_CLASS_COUNT; i++) {
        pClass = &pView->pState->aClasses[i];
        if (pClass->hDevInfo != INVALID_HANDLE_VALUE) {
            SetupDiDestroyDeviceInfoList(pClass->hDevInfo);
            pClass->hDevInfo = INVALID_HANDLE_VALUE;
        }
        FreeClassMemory(pClass);
    }
    LocalFree(pView->pState);
    pView->pState = NULL;
}

// Room for one more device; FALSE when the memory cannot be had.
static BOOL GrowClassView(CLASS_VIEW *pClass)
{
    DWORD dwCapacity;
    DEVICE_ENTRY *pEntries;
    DWORD *pdwOrder;
    DWORD i;

    if (pClass->dwCount < pClass->dwCapacity) {
        return TRUE;
    }
    dwCapacity = pClass->dwCapacity == 0 ? FIRST_VIEW_CAPACITY : pClass->dwCapacity * 2;
    if (dwCapacity <= pClass->dwCapacity ||
        dwCapacity > (DWORD)-1 / sizeof(DEVICE_ENTRY)) {
        return FALSE;
    }
    pEntries = (DEVICE_ENTRY *)LocalAlloc(LMEM_FIXED, dwCapacity * sizeof(DEVICE_ENTRY));
    if (pEntries == NULL) {
        return FALSE;
    }
    pdwOrder = (DWORD *)LocalAlloc(LMEM_FIXED, dwCapacity * sizeof(DWORD));
    if (pdwOrder == NULL) {
        LocalFree(pEntries);
        return FALSE;
    }
    for (i = 0; i < pClass->dwCount; i++) {
        pEntries[i] = pClass->pEntries[i];
        pdwOrder[i] = pClass->pdwOrder[i];
    }
    LocalFree(pClass->pEntries);
    LocalFree(pClass->pdwOrder);
    pClass->pEntries = pEntries;
    pClass->pdwOrder = pdwOrder;
    pClass->dwCapacity = dwCapacity;
    return TRUE;
}

// Puts the newest device into the order by text, behind the devices of an
// equal text, so that equal texts keep their enumeration order.
static void SortInNewestDevice(CLASS_VIEW *pClass)
{
    DWORD dwNewest = pClass->dwCount;
    LPCSTR lpText = pClass->pEntries[dwNewest].szText;
    DWORD dwLow = 0;
    DWORD dwHigh = dwNewest;
    DWORD dwMiddle;
    DWORD i;

    while (dwLow < dwHigh) {
        dwMiddle = dwLow + (dwHigh - dwLow) / 2;
        if (lstrcmpiA(pClass->pEntries[pClass->pdwOrder[dwMiddle]].szText, lpText) <= 0) {
            dwLow = dwMiddle + 1;
        } else {
            dwHigh = dwMiddle;
        }
    }
    for (i = dwNewest; i > dwLow; i--) {
        pClass->pdwOrder[i] = pClass->pdwOrder[i - 1];
    }
    pClass->pdwOrder[dwLow] = dwNewest;
}

// Keeps a visited device.  A class whose devices cannot all be held is not
// looked at at all: deciding on part of it could miss a device.
static int KeepVisitedDevice(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData, LPCSTR lpHardwareIdText,
                             void *pContext)
{
    CLASS_VIEW *pClass = (CLASS_VIEW *)pContext;
    DEVICE_ENTRY *pEntry;

    if (!GrowClassView(pClass)) {
        pClass->nState = CLASS_VIEW_FAILED;
        return SCAN_STOP;
    }
    pEntry = &pClass->pEntries[pClass->dwCount];
    pEntry->devInfoData = *pDevInfoData;
    lstrcpyA(pEntry->szText, lpHardwareIdText);
    pEntry->bGone = FALSE;
    pEntry->nSelected = NOT_SELECTED;
    SortInNewestDevice(pClass);
    pClass->dwCount++;
    return SCAN_CONTINUE;
}

// One scan of the class: the set stays open for the removal and every
// visited device is kept.
static void ScanClassView(const DEVICE_VIEW *pView, CLASS_VIEW *pClass, const GUID *pClassGuid)
{
    if (pView->pList != NULL && pView->pVisitList != NULL) {
        pClass->nState = CLASS_VIEW_OPEN;
        pView->pVisitList(pView->pList, pClassGuid, KeepVisitedDevice, pClass);
        if (pClass->nState == CLASS_VIEW_FAILED) {
            FreeClassMemory(pClass);
        }
        return;
    }
    pClass->nState = CLASS_VIEW_FAILED;
    pClass->hDevInfo = SetupDiGetClassDevsA(pClassGuid, NULL, NULL, DIGCF_PRESENT);
    if (pClass->hDevInfo == INVALID_HANDLE_VALUE) {
        return;
    }
    pClass->nState = CLASS_VIEW_OPEN;
    VisitDeviceSet(pClass->hDevInfo, KeepVisitedDevice, pClass);
    if (pClass->nState == CLASS_VIEW_FAILED) {
        SetupDiDestroyDeviceInfoList(pClass->hDevInfo);
        pClass->hDevInfo = INVALID_HANDLE_VALUE;
        FreeClassMemory(pClass);
    }
}

CLASS_VIEW *GetClassView(DEVICE_VIEW *pView, const GUID *pClassGuid)
{
    int nRow;
    CLASS_VIEW *pClass;
    VIEW_STATE *pState;

    nRow = GetDeviceClassRow(pClassGuid);
    if (nRow < 0) {
        return NULL;
    }
    pState = GetViewState(pView);
    if (pState == NULL) {
        return NULL;
    }
    pClass = &pState->aClasses[nRow];
    if (pClass->nState == CLASS_VIEW_UNSCANNED) {
        ScanClassView(pView, pClass, pClassGuid);
    }
    return pClass->nState == CLASS_VIEW_OPEN ? pClass : NULL;
}

DWORD FindViewText(const CLASS_VIEW *pClass, LPCSTR lpText)
{
    DWORD dwLow = 0;
    DWORD dwHigh = pClass->dwCount;
    DWORD dwMiddle;

    while (dwLow < dwHigh) {
        dwMiddle = dwLow + (dwHigh - dwLow) / 2;
        if (lstrcmpiA(pClass->pEntries[pClass->pdwOrder[dwMiddle]].szText, lpText) < 0) {
            dwLow = dwMiddle + 1;
        } else {
            dwHigh = dwMiddle;
        }
    }
    if (dwLow < pClass->dwCount && IsViewTextAt(pClass, dwLow, lpText)) {
        return dwLow;
    }
    return pClass->dwCount;
}

BOOL IsViewTextAt(const CLASS_VIEW *pClass, DWORD dwPosition, LPCSTR lpText)
{
    if (dwPosition >= pClass->dwCount) {
        return FALSE;
    }
    return lstrcmpiA(pClass->pEntries[pClass->pdwOrder[dwPosition]].szText, lpText) == 0;
}

int GetViewDeviceCount(DEVICE_VIEW *pView, const GUID *pClassGuid)
{
    CLASS_VIEW *pClass = pClassGuid != NULL ? GetClassView(pView, pClassGuid) : NULL;

    return pClass != NULL ? (int)pClass->dwCount : -1;
}

BOOL GetViewDevice(DEVICE_VIEW *pView, const GUID *pClassGuid, int i, HDEVINFO *phDevInfo,
                   SP_DEVINFO_DATA **ppDevInfoData, LPCSTR *ppHardwareIdText)
{
    CLASS_VIEW *pClass = pClassGuid != NULL ? GetClassView(pView, pClassGuid) : NULL;

    if (pClass == NULL || i < 0 || (DWORD)i >= pClass->dwCount) {
        return FALSE;
    }
    *phDevInfo = pClass->hDevInfo;
    *ppDevInfoData = &pClass->pEntries[i].devInfoData;
    *ppHardwareIdText = pClass->pEntries[i].szText;
    return TRUE;
}
