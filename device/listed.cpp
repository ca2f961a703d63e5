// A view's devices from a list: the probe replays a recorded plug through
// the system's own checks, with the devices present at each moment of it.
#include "device/view.h"

// The scan of a view over a list: every present device of the class whose
// text fits, until the visitor answers stop.
static void VisitDeviceList(const DEVICE_LIST *pList, const GUID *pClassGuid, DEVICE_VISITOR pVisitor, void *pContext)
{
    const LISTED_DEVICE_ENTRY *pEntry;
    SP_DEVINFO_DATA devInfoData;
    int nRow = GetDeviceClassRow(pClassGuid);
    DWORD i;

    for (i = 0; i < pList->dwCount; i++) {
        pEntry = &pList->pEntries[i];
        if (!pEntry->bPresent || nRow < 0 || pEntry->pClassGuid == NULL || GetDeviceClassRow(pEntry->pClassGuid) != nRow ||
            pEntry->lpText == NULL || lstrlenA(pEntry->lpText) >= HARDWARE_ID_TEXT_SIZE) {
            continue;
        }
        ZeroMemory(&devInfoData, sizeof(devInfoData));
        devInfoData.cbSize = sizeof(devInfoData);
        devInfoData.ClassGuid = *pClassGuid;
        devInfoData.DevInst = (DWORD)i;
        if (pVisitor(INVALID_HANDLE_VALUE, &devInfoData, pEntry->lpText, pContext) == SCAN_STOP) {
            return;
        }
    }
}

void InitListedDeviceView(DEVICE_VIEW *pView, const DEVICE_LIST *pList)
{
    InitDeviceView(pView);
    pView->pList = pList;
    pView->pVisitList = VisitDeviceList;
}
