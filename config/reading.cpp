// The reading rules that every reader of the configuration file follows.
#include "config/config.h"

// Where the readers look: set by LocateConfigFile in the program, by the
// caller in the probe and the helpers.
char gszCfgFile[CFG_TEXT_SIZE] = "";

BOOL ReadConfigText(LPCSTR lpSection, LPCSTR lpKey, LPSTR lpValue)
{
    DWORD dwCopied;

    lpValue[0] = 0;
    if (!gszCfgFile[0] || !lpSection || !lpKey)
        return FALSE;
    dwCopied = GetPrivateProfileStringA(lpSection, lpKey, NULL, lpValue, CFG_TEXT_SIZE, gszCfgFile);
    return dwCopied != 0 && lpValue[0] != 0;
}

UINT ReadConfigInt(LPCSTR lpSection, LPCSTR lpKey, INT nDefault)
{
    if (!gszCfgFile[0] || !lpSection || !lpKey)
        return (UINT)nDefault;
    return GetPrivateProfileIntA(lpSection, lpKey, nDefault, gszCfgFile);
}

// lpFormat holds one %d and is short: every format in use is a fixed key
// name of a few words.
BOOL ReadConfigListEntry(LPCSTR lpSection, LPCSTR lpFormat, int n, LPSTR lpValue)
{
    char szKey[CFG_TEXT_SIZE];

    szKey[0] = 0;
    wsprintfA(szKey, lpFormat, n);
    return ReadConfigText(lpSection, szKey, lpValue);
}

BOOL ReadDeviceSectionName(int n, LPSTR lpSection)
{
    return ReadConfigListEntry("Remove Device", "Device %d", n, lpSection);
}
