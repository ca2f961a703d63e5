// The reading rules that every reader of the configuration file follows.
#include "config/config.h"

// Where the readers look: set by LocateConfigFile in the program, by the
// caller in the probe and the helpers.
char gszCfgFile[CFG_TEXT_SIZE] = "";
// Loaded with the other settings; here beside the file's path, since the
// device code that the probe and the helpers link reads it too.
int gbEventLog = 0;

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
    return ReadConfigListEntry(CFG_SECTION_REMOVE_DEVICE, CFG_LIST_DEVICE_FORMAT, n, lpSection);
}

HANDLE OpenConfigFileStamp(CONFIG_FILE_STAMP *pStamp)
{
    HANDLE hFile;

    ZeroMemory(pStamp, sizeof(*pStamp));
    if (!gszCfgFile[0])
        return INVALID_HANDLE_VALUE;
    hFile = CreateFileA(gszCfgFile, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return INVALID_HANDLE_VALUE;
    // A size of 0xFFFFFFFF is a failure only when the last error says so.
    SetLastError(ERROR_SUCCESS);
    pStamp->dwSizeLow = GetFileSize(hFile, &pStamp->dwSizeHigh);
    if ((pStamp->dwSizeLow == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) ||
        !GetFileTime(hFile, NULL, NULL, &pStamp->ftLastWrite)) {
        CloseHandle(hFile);
        return INVALID_HANDLE_VALUE;
    }
    return hFile;
}

BOOL IsConfigFileUnchanged(const CONFIG_FILE_STAMP *pStamp)
{
    CONFIG_FILE_STAMP now;
    HANDLE hFile;

    hFile = OpenConfigFileStamp(&now);
    if (hFile == INVALID_HANDLE_VALUE)
        return FALSE;
    CloseHandle(hFile);
    return now.dwSizeLow == pStamp->dwSizeLow && now.dwSizeHigh == pStamp->dwSizeHigh &&
           now.ftLastWrite.dwLowDateTime == pStamp->ftLastWrite.dwLowDateTime &&
           now.ftLastWrite.dwHighDateTime == pStamp->ftLastWrite.dwHighDateTime;
}
