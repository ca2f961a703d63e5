// The installing check: is any configured device present in its installing
// form?
#include "config/config.h"
#include "device/device.h"

// Whether a value of the section's Installing HardwareID N list is the text
// of a visited device of the class.  The list is read once, up to its first
// absent entry or its first match.
static BOOL IsInstallingTextPresent(LPCSTR lpSection, const CLASS_VIEW *pClass)
{
    char szValue[CFG_TEXT_SIZE];
    int m;

    szValue[0] = '\0';
    for (m = 1; ReadConfigListEntry(lpSection, "Installing HardwareID %d", m, szValue); m++) {
        if (FindViewText(pClass, szValue) < pClass->dwCount) {
            return TRUE;
        }
    }
    return FALSE;
}

int IsDeviceInstallingInView(DEVICE_VIEW *pView)
{
    int n;
    char szSection[CFG_TEXT_SIZE];
    char szClassName[CFG_TEXT_SIZE];
    const GUID *pClassGuid;
    const CLASS_VIEW *pClass;

    szSection[0] = '\0';
    szClassName[0] = '\0';

    // A section whose set cannot be opened, or that has no class, is passed
    // over; the first section that matches decides, and nothing behind it
    // could turn the answer back to 0.
    for (n = 1; ReadDeviceSectionName(n, szSection); n++) {
        pClassGuid = ReadDeviceSectionClass(szSection, szClassName);
        if (pClassGuid == NULL) {
            continue;
        }
        pClass = GetClassView(pView, pClassGuid);
        if (pClass == NULL || pClass->dwCount == 0) {
            continue;
        }
        // A "Keyboard" section takes any visited device of its class; its
        // lists are not read.
        if (IsKeyboardClass(szClassName) || IsInstallingTextPresent(szSection, pClass)) {
            return 1;
        }
    }
    return 0;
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
