// The reading rules that every reader of the configuration file follows.
#include "config/config.h"

// Where the readers look: set by LocateConfigFile in the program, by the
// caller in the probe and the helpers.
char gszCfgFile[CFG_TEXT_SIZE] = "";
// Loaded with the other settings; here beside the file's path, since the
// device code that the probe and the helpers link reads it too.
int gbEventLog = 0;

// While a read holds the file: the path of the held file itself, which the
// readers read instead of gszCfgFile, so that a link re-pointed meanwhile
// cannot send one of the reads to another file.  Empty otherwise.
static char gszHeldCfgFile[CFG_TEXT_SIZE] = "";

static LPCSTR ReadingFile(void)
{
    return gszHeldCfgFile[0] ? gszHeldCfgFile : gszCfgFile;
}

BOOL ReadConfigText(LPCSTR lpSection, LPCSTR lpKey, LPSTR lpValue)
{
    DWORD dwCopied;

    lpValue[0] = 0;
    if (!gszCfgFile[0] || !lpSection || !lpKey)
        return FALSE;
    dwCopied = GetPrivateProfileStringA(lpSection, lpKey, NULL, lpValue, CFG_TEXT_SIZE, ReadingFile());
    return dwCopied != 0 && lpValue[0] != 0;
}

UINT ReadConfigInt(LPCSTR lpSection, LPCSTR lpKey, INT nDefault)
{
    if (!gszCfgFile[0] || !lpSection || !lpKey)
        return (UINT)nDefault;
    return GetPrivateProfileIntA(lpSection, lpKey, nDefault, ReadingFile());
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

// Opens the file by name for reading, sharing it for reading only, and
// notes which file it is and its size and last write time.
static HANDLE OpenConfigFileByName(DWORD dwShareMode, CONFIG_FILE_STAMP *pStamp)
{
    BY_HANDLE_FILE_INFORMATION info;
    HANDLE hFile;

    ZeroMemory(pStamp, sizeof(*pStamp));
    if (!gszCfgFile[0])
        return INVALID_HANDLE_VALUE;
    hFile = CreateFileA(gszCfgFile, GENERIC_READ, dwShareMode, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return INVALID_HANDLE_VALUE;
    if (!GetFileInformationByHandle(hFile, &info)) {
        CloseHandle(hFile);
        return INVALID_HANDLE_VALUE;
    }
    pStamp->dwVolumeSerialNumber = info.dwVolumeSerialNumber;
    pStamp->dwFileIndexHigh = info.nFileIndexHigh;
    pStamp->dwFileIndexLow = info.nFileIndexLow;
    pStamp->dwSizeLow = info.nFileSizeLow;
    pStamp->dwSizeHigh = info.nFileSizeHigh;
    pStamp->ftLastWrite = info.ftLastWriteTime;
    return hFile;
}

// "\\?\C:\..." is "C:\...", "\\?\UNC\server\..." is "\\server\...": the
// forms every reader takes.
static void PlainPath(LPCSTR lpPath, LPSTR lpPlain)
{
    if (lpPath[0] == '\\' && lpPath[1] == '\\' && lpPath[2] == '?' && lpPath[3] == '\\') {
        if ((lpPath[4] == 'U' || lpPath[4] == 'u') && (lpPath[5] == 'N' || lpPath[5] == 'n') &&
            (lpPath[6] == 'C' || lpPath[6] == 'c') && lpPath[7] == '\\') {
            lstrcpyA(lpPlain, "\\");
            lstrcatA(lpPlain, lpPath + 7);
            return;
        }
        lstrcpyA(lpPlain, lpPath + 4);
        return;
    }
    lstrcpyA(lpPlain, lpPath);
}

static BOOL IsHeldFilePath(LPCSTR lpPath, const CONFIG_FILE_STAMP *pStamp)
{
    BY_HANDLE_FILE_INFORMATION info;
    HANDLE hFile;
    BOOL bSame;

    hFile = CreateFileA(lpPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return FALSE;
    bSame = GetFileInformationByHandle(hFile, &info) && info.dwVolumeSerialNumber == pStamp->dwVolumeSerialNumber &&
            info.nFileIndexHigh == pStamp->dwFileIndexHigh && info.nFileIndexLow == pStamp->dwFileIndexLow;
    CloseHandle(hFile);
    return bSame;
}

HANDLE OpenConfigFileStamp(CONFIG_FILE_STAMP *pStamp)
{
    char szFinal[CFG_TEXT_SIZE];
    HANDLE hFile;
    DWORD dwLength;

    gszHeldCfgFile[0] = 0;
    // Read access only, and the file shared for reading only: the profile
    // functions still open it, but no program can write, rename or delete
    // it while it is held.
    hFile = OpenConfigFileByName(FILE_SHARE_READ, pStamp);
    if (hFile == INVALID_HANDLE_VALUE)
        return INVALID_HANDLE_VALUE;
    // The reads go to the held file by its own path; when that path cannot
    // be had or is too long, they go by name, and the check afterwards
    // still tells a file put in its place.
    dwLength = GetFinalPathNameByHandleA(hFile, szFinal, CFG_TEXT_SIZE, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (dwLength != 0 && dwLength < CFG_TEXT_SIZE)
        PlainPath(szFinal, gszHeldCfgFile);
    // A path that does not open the held file (a folder whose name has no
    // ANSI spelling comes back with question marks) is not used.
    if (gszHeldCfgFile[0] && !IsHeldFilePath(gszHeldCfgFile, pStamp))
        gszHeldCfgFile[0] = 0;
    return hFile;
}

void CloseConfigFileStamp(HANDLE hFile)
{
    gszHeldCfgFile[0] = 0;
    if (hFile != INVALID_HANDLE_VALUE)
        CloseHandle(hFile);
}

BOOL IsConfigFileUnchanged(const CONFIG_FILE_STAMP *pStamp)
{
    CONFIG_FILE_STAMP now;
    HANDLE hFile;

    // Shared for reading and writing too, so that this open never fails
    // only because another reader has the file open.
    hFile = OpenConfigFileByName(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &now);
    if (hFile == INVALID_HANDLE_VALUE)
        return FALSE;
    CloseHandle(hFile);
    return now.dwVolumeSerialNumber == pStamp->dwVolumeSerialNumber &&
           now.dwFileIndexHigh == pStamp->dwFileIndexHigh && now.dwFileIndexLow == pStamp->dwFileIndexLow &&
           now.dwSizeLow == pStamp->dwSizeLow && now.dwSizeHigh == pStamp->dwSizeHigh &&
           now.ftLastWrite.dwLowDateTime == pStamp->ftLastWrite.dwLowDateTime &&
           now.ftLastWrite.dwHighDateTime == pStamp->ftLastWrite.dwHighDateTime;
}
