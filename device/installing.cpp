// The installing check: is any configured device present in its installing
// form?
#include "config/config.h"
#include "device/device.h"

// Whether a value of the section's Installing HardwareID N list is the text
// of a visited device of the class.
static BOOL IsInstallingTextPresent(const DEVICE_SECTIONS *pSections, const DEVICE_SECTION *pSection,
                                    const CLASS_VIEW *pClass)
{
    DWORD m;

    for (m = 0; m < pSection->installing.dwCount; m++) {
        if (FindViewText(pClass, GetSectionValue(pSections, &pSection->installing, m)) < pClass->dwCount) {
            return TRUE;
        }
    }
    return FALSE;
}

int IsDeviceInstallingInView(const DEVICE_SECTIONS *pSections, DEVICE_VIEW *pView)
{
    DWORD n;
    const DEVICE_SECTION *pSection;
    const CLASS_VIEW *pClass;

    // A section whose set cannot be opened, or that has no class, is passed
    // over; the first section that matches decides, and nothing behind it
    // could turn the answer back to 0.
    for (n = 0; n < pSections->dwCount; n++) {
        pSection = &pSections->pSections[n];
        if (pSection->pClassGuid == NULL) {
            continue;
        }
        pClass = GetClassView(pView, pSection->pClassGuid);
        if (pClass == NULL || pClass->dwCount == 0) {
            continue;
        }
        // A "Keyboard" section takes any visited device of its class; its
        // lists are not read.
        if (IsKeyboardClass(pSection->szClassName) || IsInstallingTextPresent(pSections, pSection, pClass)) {
            return 1;
        }
    }
    return 0;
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
