// The devices of the setup classes as one check (or the checks of one tick)
// sees them: each class is scanned when first needed, and every decision
// about it is made against that scan until a device is acted on; then the
// next section that needs the class scans it anew.
#include "device/view.h"

// Keeps the present devices of each setup class as two parallel arrays: the entries in enumeration
// order and a list of their indexes sorted by hardware-ID text. GetClassView allocates the state
// on first use, scans a class that is still unscanned and hands it out only if the scan held every
// visited device. The scan stores and sorts in one device per visit, so the text lookups can
// search by halving. A view must be initialized before use and released afterwards, which closes
// the device sets.
#define FIRST_VIEW_CAPACITY 16

void InitDeviceView(DEVICE_VIEW *pView)
{
    pView->pState = NULL;
    pView->pList = NULL;
    pView->pVisitList = NULL;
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
    pView->pState->dwLook = 0;
    pView->pState->pdwGone = NULL;
    pView->pState->dwGoneCount = 0;
    pView->pState->dwGoneCapacity = 0;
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

// Releases the class's set and memory.
static void FreeClassMemory(CLASS_VIEW *pClass)
{
    if (pClass->hDevInfo != INVALID_HANDLE_VALUE) {
        SetupDiDestroyDeviceInfoList(pClass->hDevInfo);
        pClass->hDevInfo = INVALID_HANDLE_VALUE;
    }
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
        FreeClassMemory(pClass);
    }
    LocalFree(pView->pState->pdwGone);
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
    // The capacity goes 16, 32, 64 and so on. The first test catches a doubling that wraps round,
    // the second keeps the byte count of the entries within a DWORD.
    if (dwCapacity <= pClass->dwCapacity ||
        dwCapacity > (DWORD)-1 / sizeof(DEVICE_ENTRY)) {
        return FALSE;
    }
    pEntries = (DEVICE_ENTRY *)LocalAlloc(LMEM_FIXED, dwCapacity * sizeof(DEVICE_ENTRY));
    if (pEntries == NULL) {
        return FALSE;
    }
    // Both new arrays are had before the old ones are touched, so a failure leaves the class as it
    // was.
    pdwOrder = (DWORD *)LocalAlloc(LMEM_FIXED, dwCapacity * sizeof(DWORD));
    if (pdwOrder == NULL) {
        LocalFree(pEntries);
        return FALSE;
    }
    // The entries move to a new address here, but the order stays right because it holds indexes,
    // not pointers.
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
    // The new entry is already stored at index dwCount, but the count does not include it yet, so
    // the search covers only the older devices.
    DWORD dwNewest = pClass->dwCount;
    LPCSTR lpText = pClass->pEntries[dwNewest].szText;
    DWORD dwLow = 0;
    DWORD dwHigh = dwNewest;
    DWORD dwMiddle;
    DWORD i;

    // Finds the first position whose text is greater. With A, B, B, C and a new B, the middle 2
    // moves dwLow to 3, the middle 3 moves dwHigh to 3, and the new B goes to position 3.
    while (dwLow < dwHigh) {
        dwMiddle = dwLow + (dwHigh - dwLow) / 2;
        if (lstrcmpiA(pClass->pEntries[pClass->pdwOrder[dwMiddle]].szText, lpText) <= 0) {
            dwLow = dwMiddle + 1;
        } else {
            dwHigh = dwMiddle;
        }
    }
    // Shifts from the end so that no index is overwritten before it is copied.
    for (i = dwNewest; i > dwLow; i--) {
        pClass->pdwOrder[i] = pClass->pdwOrder[i - 1];
    }
    pClass->pdwOrder[dwLow] = dwNewest;
}

// What a scan of a class fills.
typedef struct CLASS_SCAN {
    CLASS_VIEW *pClass;
    const VIEW_STATE *pState;
} CLASS_SCAN;

static BOOL IsGone(const VIEW_STATE *pState, DWORD dwDevInst)
{
    DWORD i;

    for (i = 0; i < pState->dwGoneCount; i++) {
        if (pState->pdwGone[i] == dwDevInst) {
            return TRUE;
        }
    }
    return FALSE;
}

// Keeps a visited device, unless it was removed through the view.  A class
// whose devices cannot all be held is not looked at at all: deciding on
// part of it could miss a device.
static int KeepVisitedDevice(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData, LPCSTR lpHardwareIdText,
                             void *pContext)
{
    CLASS_SCAN *pScan = (CLASS_SCAN *)pContext;
    CLASS_VIEW *pClass = pScan->pClass;
    DEVICE_ENTRY *pEntry;

    if (pScan->pState->dwGoneCount > 0 && IsGone(pScan->pState, pDevInfoData->DevInst)) {
        return SCAN_CONTINUE;
    }
    if (!GrowClassView(pClass)) {
        pClass->nState = CLASS_VIEW_FAILED;
        return SCAN_STOP;
    }
    pEntry = &pClass->pEntries[pClass->dwCount];
    pEntry->devInfoData = *pDevInfoData;
    lstrcpyA(pEntry->szText, lpHardwareIdText);
    pEntry->nSelected = NOT_SELECTED;
    SortInNewestDevice(pClass);
    pClass->dwCount++;
    return SCAN_CONTINUE;
}

// The one scan of a class: the set stays open for the removal and every
// visited device is kept.  A view over a list visits the list instead.
static void ScanClassView(const DEVICE_VIEW *pView, CLASS_VIEW *pClass, const GUID *pClassGuid)
{
    const VIEW_STATE *pState = pView->pState;
    CLASS_SCAN scan;

    FreeClassMemory(pClass);
    pClass->dwLook = pState->dwLook;
    scan.pClass = pClass;
    scan.pState = pState;
    if (pView->pList != NULL) {
        pClass->nState = CLASS_VIEW_OPEN;
        pView->pVisitList(pView->pList, pClassGuid, KeepVisitedDevice, &scan);
    } else {
        pClass->nState = CLASS_VIEW_FAILED;
        pClass->hDevInfo = SetupDiGetClassDevsA(pClassGuid, NULL, NULL, DIGCF_PRESENT);
        if (pClass->hDevInfo == INVALID_HANDLE_VALUE) {
            return;
        }
        pClass->nState = CLASS_VIEW_OPEN;
        VisitDeviceSet(pClass->hDevInfo, KeepVisitedDevice, &scan);
    }
    if (pClass->nState == CLASS_VIEW_FAILED) {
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
    if (pClass->nState == CLASS_VIEW_UNSCANNED || pClass->dwLook != pState->dwLook) {
        ScanClassView(pView, pClass, pClassGuid);
    }
    return pClass->nState == CLASS_VIEW_OPEN ? pClass : NULL;
}

BOOL MakeRoomForRemoval(DEVICE_VIEW *pView)
{
    VIEW_STATE *pState = pView->pState;
    DWORD *pdwGone;
    DWORD dwCapacity;
    DWORD i;

    if (pState == NULL) {
        return FALSE;
    }
    if (pState->dwGoneCount < pState->dwGoneCapacity) {
        return TRUE;
    }
    dwCapacity = pState->dwGoneCapacity == 0 ? FIRST_VIEW_CAPACITY : pState->dwGoneCapacity * 2;
    if (dwCapacity <= pState->dwGoneCapacity || dwCapacity > (DWORD)-1 / sizeof(DWORD)) {
        return FALSE;
    }
    pdwGone = (DWORD *)LocalAlloc(LMEM_FIXED, dwCapacity * sizeof(DWORD));
    if (pdwGone == NULL) {
        return FALSE;
    }
    for (i = 0; i < pState->dwGoneCount; i++) {
        pdwGone[i] = pState->pdwGone[i];
    }
    LocalFree(pState->pdwGone);
    pState->pdwGone = pdwGone;
    pState->dwGoneCapacity = dwCapacity;
    return TRUE;
}

void NoteDeviceChanged(DEVICE_VIEW *pView, const SP_DEVINFO_DATA *pDevInfoData, BOOL bRemoved)
{
    VIEW_STATE *pState = pView->pState;

    // A device noted gone is left out of every later scan, so it is never
    // acted on, nor noted, again.
    pState->dwLook++;
    if (bRemoved && pState->dwGoneCount < pState->dwGoneCapacity) {
        pState->pdwGone[pState->dwGoneCount++] = pDevInfoData->DevInst;
    }
}

BOOL IsViewDeviceStillThere(const DEVICE_VIEW *pView, const CLASS_VIEW *pClass, const DEVICE_ENTRY *pEntry)
{
    char szText[HARDWARE_ID_TEXT_SIZE];
    SP_DEVINFO_DATA devInfoData = pEntry->devInfoData;

    // A view over a list has no set: its devices stay as the list gives them.
    return pClass->dwLook == pView->pState->dwLook || pView->pList != NULL ||
           ReadHardwareIdText(pClass->hDevInfo, &devInfoData, szText);
}

DEVICE_ENTRY *GetViewEntryAt(const CLASS_VIEW *pClass, DWORD dwPosition)
{
    return &pClass->pEntries[pClass->pdwOrder[dwPosition]];
}

// Returns the first position of an equal text, or dwCount if there is none. In A, B, B, C a search
// for B tries 2, 1 and 0 and ends at 1, from where callers walk on with IsViewTextAt. The
// comparison must be the one SortInNewestDevice uses.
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

// The bound ends a walk over equal texts and also accepts the dwCount that FindViewText returns
// for an absent text.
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

// The index follows enumeration order, not text order. The device data and text returned point
// into the view and end with it; on FALSE the outputs are left untouched.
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

int RunCheckOnItsOwn(CHECK_IN_VIEW pCheck)
{
    DEVICE_SECTIONS sections;
    DEVICE_VIEW view;
    int nResult = 0;

    if (ReadDeviceSections(&sections, READ_CHECKS)) {
        InitDeviceView(&view);
        nResult = pCheck(&sections, &view, NULL);
        ReleaseDeviceView(&view);
    }
    ReleaseDeviceSections(&sections);
    return nResult;
}
