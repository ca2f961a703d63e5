// The installed check: is every configured installed hardware-ID text the
// text of a present device of its section's class?
#include "config/config.h"
#include "device/view.h"

int IsDeviceInstalledInView(DEVICE_VIEW *pView)
{
    int n;
    int m;
    int nResult = 1;
    char szSection[CFG_TEXT_SIZE];
    char szClassName[CFG_TEXT_SIZE];
    char szValue[CFG_TEXT_SIZE];
    const GUID *pClassGuid;
    const CLASS_VIEW *pClass;
    BOOL bRehearsal = pView->pReport != NULL;
    BOOL bPresent;
    BOOL bClass;

    szSection[0] = '\0';
    szClassName[0] = '\0';
    szValue[0] = '\0';

    for (n = 1; ReadDeviceSectionName(n, szSection); n++) {
        bClass = ReadConfigText(szSection, "Class", szClassName);
        pClassGuid = bClass ? GetDeviceClassGuid(szClassName) : NULL;
        ReportSection(pView, CHECK_INSTALLED, n, szSection, bClass ? szClassName : "", pClassGuid, NULL);
        if (!bClass) {
            continue;
        }
        // The values of a class outside the table are read and pass; every
        // other value is matched on its own, so one device may satisfy
        // several equal values.
        for (m = 1; ReadConfigListEntry(szSection, "Installed HardwareID %d", m, szValue); m++) {
            if (pClassGuid == NULL) {
                continue;
            }
            // The first missing value ends the check: nothing more is read
            // (a rehearsal reads on and reports every value).  A set that
            // cannot be opened counts as missing.
            pClass = GetClassView(pView, pClassGuid);
            bPresent = pClass != NULL && FindViewText(pClass, szValue) < pClass->dwCount;
            if (!bPresent) {
                if (!bRehearsal) {
                    return 0;
                }
                nResult = 0;
            }
            ReportValue(pView, CHECK_INSTALLED, m, szValue, bPresent);
        }
    }
    // A device list that cannot be read at all (no Device 1: the file is
    // missing, locked or being rewritten) is not an installed form: the
    // poll goes on and asks again once the file can be read.
    return nResult && n > 1;
}

int IsDeviceInstalled(void)
{
    DEVICE_VIEW view;
    int nResult;

    InitDeviceView(&view);
    nResult = IsDeviceInstalledInView(&view);
    ReleaseDeviceView(&view);
    return nResult;
}
