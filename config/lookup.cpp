// Lookup of a hardware-ID text in a numbered hardware-ID list of a device
// section.
#include "config/config.h"

// Longest prefix whose key name, "<prefix> HardwareID <N>", still fits the
// key buffer for every N an int can hold.
#define MAX_LIST_PREFIX_LENGTH (CFG_TEXT_SIZE - 1 - 12 - 10)

int FindHardwareIdEntry(LPCSTR lpSection, LPCSTR lpText, LPCSTR lpPrefix)
{
    char szKey[CFG_TEXT_SIZE];
    char szValue[CFG_TEXT_SIZE];
    int n;
    BOOL bPrefix;

    szKey[0] = 0;
    szValue[0] = 0;
    if (!lpSection || !lpSection[0])
        return 0;
    if (!lpText || !lpText[0])
        return 0;
    bPrefix = lpPrefix && lpPrefix[0];
    if (bPrefix && lstrlenA(lpPrefix) > MAX_LIST_PREFIX_LENGTH)
        return 0;

    for (n = 1; n > 0; n++) {
        if (bPrefix)
            wsprintfA(szKey, "%s HardwareID %d", lpPrefix, n);
        else
            wsprintfA(szKey, "HardwareID %d", n);
        if (!ReadConfigText(lpSection, szKey, szValue))
            return 0;
        if (lstrcmpiA(szValue, lpText) == 0)
            return n;
    }
    return 0;
}

int IsHardwareIdListed(LPCSTR lpSection, LPCSTR lpText, LPCSTR lpPrefix)
{
    return FindHardwareIdEntry(lpSection, lpText, lpPrefix) != 0;
}
