// The class table: the class names a device section may give, each with its
// device setup class.
#include "config/config.h"
#include "device/device.h"

// Translates between class names and device setup class GUIDs by linear search of one constant
// table. A class name read from a device section goes in as text and comes out as a pointer into
// that table, which stays valid for the life of the process and must not be freed. In the other
// direction, a GUID yields a row index, and the index yields the name.
typedef struct DEVICE_CLASS_ROW {
    LPCSTR lpName;
    GUID guidClass;
} DEVICE_CLASS_ROW;

// Tested in this order; the GUIDs are the published device setup classes.
static const DEVICE_CLASS_ROW gaDeviceClassTable[DEVICE_CLASS_COUNT] = {
    {"USB", {0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}}},
    {"1394", {0x6BDD1FC1, 0x810F, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}}},
    {"HID", {0x745A17A0, 0x74D3, 0x11D0, {0xB6, 0xFE, 0x00, 0xA0, 0xC9, 0x0F, 0x57, 0xDA}}},
    {"Display", {0x4D36E968, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {"Keyboard", {0x4D36E96B, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {"Mouse", {0x4D36E96F, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {"Printer", {0x4D36E979, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {"Media", {0x4D36E96C, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {"Net", {0x4D36E972, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {"Unknown", {0x4D36E97E, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
};

// Case is ignored but the whole name must match: "hid" finds row 2, "HID2" finds nothing and gives
// null.
const GUID *GetDeviceClassGuid(LPCSTR lpClassName)
{
    int i;

    if (lpClassName == NULL) {
        return NULL;
    }
    for (i = 0; i < DEVICE_CLASS_COUNT; i++) {
        if (lstrcmpiA(lpClassName, gaDeviceClassTable[i].lpName) == 0) {
            return &gaDeviceClassTable[i].guidClass;
        }
    }
    return NULL;
}

static BOOL IsSameGuid(const GUID *pFirst, const GUID *pSecond)
{
    int i;

    // The rows from "Display" to "Unknown" differ only in Data1, so this test alone tells them
    // apart.
    if (pFirst->Data1 != pSecond->Data1 || pFirst->Data2 != pSecond->Data2 || pFirst->Data3 != pSecond->Data3) {
        return FALSE;
    }
    for (i = 0; i < 8; i++) {
        if (pFirst->Data4[i] != pSecond->Data4[i]) {
            return FALSE;
        }
    }
    return TRUE;
}

// Compares GUID values, not addresses, so a caller's own copy is found too; the Keyboard GUID
// gives 4.
int GetDeviceClassRow(const GUID *pClassGuid)
{
    int i;

    if (pClassGuid == NULL) {
        return -1;
    }
    for (i = 0; i < DEVICE_CLASS_COUNT; i++) {
        if (IsSameGuid(pClassGuid, &gaDeviceClassTable[i].guidClass)) {
            return i;
        }
    }
    return -1;
}

LPCSTR GetDeviceClassName(int nIndex)
{
    // The -1 of a failed GetDeviceClassRow also ends here as null.
    if (nIndex < 0 || nIndex >= DEVICE_CLASS_COUNT) {
        return NULL;
    }
    return gaDeviceClassTable[nIndex].lpName;
}

BOOL IsKeyboardClass(LPCSTR lpClassName)
{
    return lstrcmpiA(lpClassName, "Keyboard") == 0;
}
