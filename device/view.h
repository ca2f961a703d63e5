// The inside of a device view, shared by the checks of device/ and nothing
// else: each class's devices with their records and hardware-ID texts, in
// enumeration order and sorted by text.
#ifndef QUORVEL_DEVICE_VIEW_H
#define QUORVEL_DEVICE_VIEW_H

#include "device/device.h"

// Not selected by the section being handled.
#define NOT_SELECTED (-1)

typedef struct DEVICE_ENTRY {
    SP_DEVINFO_DATA devInfoData;
    int nSelected;  // the entry of the section being handled that selects
                    // it (KEYBOARD_RULE_ENTRY for the Keyboard rule), or
                    // NOT_SELECTED
    char szText[HARDWARE_ID_TEXT_SIZE];
} DEVICE_ENTRY;

#define CLASS_VIEW_UNSCANNED 0
#define CLASS_VIEW_OPEN 1
#define CLASS_VIEW_FAILED 2

typedef struct CLASS_VIEW {
    int nState;
    DWORD dwLook;            // the view's look it was scanned in
    HDEVINFO hDevInfo;
    DEVICE_ENTRY *pEntries;  // the visited devices in enumeration order
    DWORD *pdwOrder;         // their indexes, sorted by text (lstrcmpiA)
    DWORD dwCount;
    DWORD dwCapacity;
} CLASS_VIEW;

struct VIEW_STATE {
    CLASS_VIEW aClasses[DEVICE_CLASS_COUNT];
    // One more for every device removed or disabled: a class scanned in an
    // earlier look is scanned anew when next needed.
    DWORD dwLook;
    // The devices removed through the view (their DevInst): gone for the
    // rest of it, also where the removal was only recorded.
    DWORD *pdwGone;
    DWORD dwGoneCount;
    DWORD dwGoneCapacity;
};

// The class's devices as they are now, scanned on first use and again after
// a device was acted on; null when its device set cannot be opened (or its
// devices, or the view itself, cannot be held in memory).
CLASS_VIEW *GetClassView(DEVICE_VIEW *pView, const GUID *pClassGuid);
// Room to note one more removal, made before the device is acted on, so
// that a removal is never left unnoted; FALSE when the memory cannot be had.
BOOL MakeRoomForRemoval(DEVICE_VIEW *pView);
// A device of the view was acted on: removed (bRemoved, with room made for
// it), or disabled.
void NoteDeviceChanged(DEVICE_VIEW *pView, const SP_DEVINFO_DATA *pDevInfoData, BOOL bRemoved);
// Whether a device of the class is still there: no device was acted on
// since the class was scanned, or its hardware IDs can still be read (a
// device that went with the one removed cannot).
BOOL IsViewDeviceStillThere(const DEVICE_VIEW *pView, const CLASS_VIEW *pClass, const DEVICE_ENTRY *pEntry);
// Position in pdwOrder of the first device whose text equals the text,
// case-blind and whole (lstrcmpiA); the devices of equal text follow it in
// enumeration order.  dwCount when none does.
DWORD FindViewText(const CLASS_VIEW *pClass, LPCSTR lpText);
// Whether the device at position dwPosition of pdwOrder has the text.
BOOL IsViewTextAt(const CLASS_VIEW *pClass, DWORD dwPosition, LPCSTR lpText);
// The device at position dwPosition of pdwOrder.
DEVICE_ENTRY *GetViewEntryAt(const CLASS_VIEW *pClass, DWORD dwPosition);

// What a check tells its observer, if it has one.  Without one, the answer
// is SCAN_STOP: the check stops where its answer is known.
static inline void ObserveSection(const CHECK_OBSERVER *pObserver, int nCheck, DWORD n, const DEVICE_SECTION *pSection,
                                  const CLASS_VIEW *pClass)
{
    if (pObserver != NULL && pObserver->OnSection != NULL) {
        pObserver->OnSection(pObserver->pContext, nCheck, n, pSection, pClass != NULL ? (int)pClass->dwCount : -1);
    }
}

static inline int ObserveValue(const CHECK_OBSERVER *pObserver, int nCheck, int m, LPCSTR lpValue, BOOL bPresent)
{
    if (pObserver == NULL || pObserver->OnValue == NULL) {
        return SCAN_STOP;
    }
    return pObserver->OnValue(pObserver->pContext, nCheck, m, lpValue, bPresent);
}

// A check with its own read of the file and its own view of the devices,
// both released before it returns; 0 when the read cannot be shown
// complete.
typedef int (*CHECK_IN_VIEW)(const DEVICE_SECTIONS *pSections, DEVICE_VIEW *pView, const CHECK_OBSERVER *pObserver);
int RunCheckOnItsOwn(CHECK_IN_VIEW pCheck);

#endif
