// The installed check: is every configured installed hardware-ID text the
// text of a present device of its section's class?
#include "config/config.h"
#include "device/view.h"

// The values of a class outside the table pass; every other value is
// matched on its own, so one device may satisfy several equal values.  The
// first missing value ends the check, a set that cannot be opened counting
// as missing.
int IsDeviceInstalledInView(const DEVICE_SECTIONS *pSections, DEVICE_VIEW *pView, const CHECK_OBSERVER *pObserver)
{
    DWORD n;
    DWORD m;
    int nResult = 1;
    LPCSTR lpValue;
    const DEVICE_SECTION *pSection;
    const CLASS_VIEW *pClass;
    BOOL bPresent;

    for (n = 0; n < pSections->dwCount; n++) {
        pSection = &pSections->pSections[n];
        ObserveSection(pObserver, CHECK_INSTALLED, n, pSection, NULL);
        if (pSection->pClassGuid == NULL) {
            continue;
        }
        for (m = 0; m < pSection->installed.dwCount; m++) {
            lpValue = GetSectionValue(pSections, &pSection->installed, m);
            pClass = GetClassView(pView, pSection->pClassGuid);
            bPresent = pClass != NULL && FindViewText(pClass, lpValue) < pClass->dwCount;
            if (ObserveValue(pObserver, CHECK_INSTALLED, (int)m + 1, lpValue, bPresent) == SCAN_STOP && !bPresent) {
                return 0;
            }
            nResult = nResult && bPresent;
        }
    }
    // An empty device list (no Device 1: the file has none, or it is
    // missing, locked or being rewritten) is not an installed form: the
    // poll goes on and asks again once the file can be read.
    return nResult && pSections->dwCount > 0;
}

int IsDeviceInstalled(void)
{
    return RunCheckOnItsOwn(IsDeviceInstalledInView);
}
