// The installed check: is every configured installed hardware-ID text the
// text of a present device of its section's class?
#include "config/config.h"
#include "device/view.h"

int IsDeviceInstalledInView(const DEVICE_SECTIONS *pSections, DEVICE_VIEW *pView)
{
    DWORD n;
    DWORD m;
    int nResult = 1;
    LPCSTR lpValue;
    const DEVICE_SECTION *pSection;
    const CLASS_VIEW *pClass;
    BOOL bRehearsal = pView->pReport != NULL;
    BOOL bPresent;

    for (n = 0; n < pSections->dwCount; n++) {
        pSection = &pSections->pSections[n];
        ReportSection(pView, CHECK_INSTALLED, (int)n + 1, pSection->szName, pSection->szClassName,
                      pSection->pClassGuid, NULL);
        // The values of a class outside the table pass; every other value
        // is matched on its own, so one device may satisfy several equal
        // values.
        if (pSection->pClassGuid == NULL) {
            continue;
        }
        for (m = 0; m < pSection->installed.dwCount; m++) {
            // The first missing value ends the check (a rehearsal goes on
            // and reports every value).  A set that cannot be opened counts
            // as missing.
            lpValue = GetSectionValue(pSections, &pSection->installed, m);
            pClass = GetClassView(pView, pSection->pClassGuid);
            bPresent = pClass != NULL && FindViewText(pClass, lpValue) < pClass->dwCount;
            if (!bPresent) {
                if (!bRehearsal) {
                    return 0;
                }
                nResult = 0;
            }
            ReportValue(pView, CHECK_INSTALLED, (int)m + 1, lpValue, bPresent);
        }
    }
    // An empty device list (no Device 1: the file has none, or it is
    // missing, locked or being rewritten) is not an installed form: the
    // poll goes on and asks again once the file can be read.
    return nResult && pSections->dwCount > 0;
}

int IsDeviceInstalled(void)
{
    DEVICE_SECTIONS sections;
    DEVICE_VIEW view;
    int nResult = 0;

    if (ReadDeviceSections(&sections)) {
        InitDeviceView(&view);
        nResult = IsDeviceInstalledInView(&sections, &view);
        ReleaseDeviceView(&view);
    }
    ReleaseDeviceSections(&sections);
    return nResult;
}
