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
    BOOL bGone;     // removed by an earlier section: no longer present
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
    HDEVINFO hDevInfo;
    DEVICE_ENTRY *pEntries;  // the visited devices in enumeration order
    DWORD *pdwOrder;         // their indexes, sorted by text (lstrcmpiA)
    DWORD dwCount;
    DWORD dwCapacity;
} CLASS_VIEW;

struct VIEW_STATE {
    CLASS_VIEW aClasses[DEVICE_CLASS_COUNT];
};

// The class's devices, scanned on first use; null when its device set cannot
// be opened (or its devices, or the view itself, cannot be held in memory).
CLASS_VIEW *GetClassView(DEVICE_VIEW *pView, const GUID *pClassGuid);
// Position in pdwOrder of the first device whose text equals the text,
// case-blind and whole (lstrcmpiA); the devices of equal text follow it in
// enumeration order.  dwCount when none does.
DWORD FindViewText(const CLASS_VIEW *pClass, LPCSTR lpText);
// Whether the device at position dwPosition of pdwOrder has the text.
BOOL IsViewTextAt(const CLASS_VIEW *pClass, DWORD dwPosition, LPCSTR lpText);
// What a check tells the view's report, if it has one: the section it has
// reached with the view of its class (null: not looked at), a value of the
// section's list, and a device it takes.
void ReportSection(const DEVICE_VIEW *pView, int nCheck, int n, LPCSTR lpSection, LPCSTR lpClassName,
                   const GUID *pClassGuid, const CLASS_VIEW *pClass);
void ReportValue(const DEVICE_VIEW *pView, int nCheck, int m, LPCSTR lpValue, BOOL bPresent);
void ReportDevice(const DEVICE_VIEW *pView, int nCheck, int m, const CLASS_VIEW *pClass, DEVICE_ENTRY *pEntry,
                  BOOL bDisable);

#endif
