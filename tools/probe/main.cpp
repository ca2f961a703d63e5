// QuorvelProbe.exe: the console entry of the probe, writing its report to
// standard output, each line flushed as it is written so that the watch
// works into a pipe or a file.
#include <stdio.h>

#include "config/config.h"
#include "tools/probe/probe.h"

// A line that cannot be written (the reader of the pipe has gone, the disk
// is full) ends a watch as Ctrl+C does: nobody can read what it would say.
static void WriteLine(LPCSTR lpLine, void *pContext)
{
    HWND hWnd;

    if (fputs(lpLine, stdout) >= 0 && fputc('\n', stdout) != EOF && fflush(stdout) == 0) {
        return;
    }
    hWnd = ghProbeWatchWnd;
    if (hWnd != NULL) {
        PostMessageA(hWnd, WM_CLOSE, 0, 0);
    }
}

BOOL ProbeLocateFile(LPCSTR lpName, LPSTR lpPath)
{
    DWORD dwLength;
    DWORD dwAttributes;

    dwLength = GetFullPathNameA(lpName, CFG_TEXT_SIZE, lpPath, NULL);
    if (dwLength == 0 || dwLength >= CFG_TEXT_SIZE) {
        lpPath[0] = 0;
        return FALSE;
    }
    dwAttributes = GetFileAttributesA(lpPath);
    return dwAttributes != INVALID_FILE_ATTRIBUTES && !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Makes a new file of the probe's own in the folder and gives its path in
// ANSI, as the profile functions take it: the long path when every
// character has an ANSI spelling, else the short one.  FALSE, with nothing
// left behind, when the folder is missing, is a file, refuses the file or
// has no ANSI path that fits.
static BOOL TempFileIn(LPCWSTR lpFolder, LPSTR lpPath)
{
    WCHAR szFile[MAX_PATH + 1];
    WCHAR szShort[MAX_PATH + 1];
    DWORD dwAttributes;
    DWORD dwShort;
    BOOL bDefault;
    int i;

    dwAttributes = GetFileAttributesW(lpFolder);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES || !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return FALSE;
    }
    // GetTempFileNameW makes the file, so no other program can take the name.
    if (GetTempFileNameW(lpFolder, L"QPR", 0, szFile) == 0) {
        return FALSE;
    }
    for (i = 0; i < 2; i++) {
        LPCWSTR lpTry = szFile;
        if (i == 1) {
            dwShort = GetShortPathNameW(szFile, szShort, MAX_PATH + 1);
            if (dwShort == 0 || dwShort > MAX_PATH) {
                break;
            }
            lpTry = szShort;
        }
        bDefault = FALSE;
        if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, lpTry, -1, lpPath, CFG_TEXT_SIZE, NULL, &bDefault) >
                0 &&
            !bDefault) {
            return TRUE;
        }
    }
    DeleteFileW(szFile);
    lpPath[0] = 0;
    return FALSE;
}

// The temporary folder first; when it cannot serve (TEMP missing, naming a
// file, or a name without an ANSI spelling), the Windows folder's Temp,
// then the probe's own folder.
BOOL ProbeTempFile(LPSTR lpPath)
{
    WCHAR szFolder[MAX_PATH + 1];
    DWORD dwLength;
    int i;

    lpPath[0] = 0;
    dwLength = GetTempPathW(MAX_PATH + 1, szFolder);
    if (dwLength != 0 && dwLength <= MAX_PATH && TempFileIn(szFolder, lpPath)) {
        return TRUE;
    }
    dwLength = GetWindowsDirectoryW(szFolder, MAX_PATH + 1);
    if (dwLength != 0 && dwLength + 6 <= MAX_PATH) {
        lstrcatW(szFolder, L"\\Temp");
        if (TempFileIn(szFolder, lpPath)) {
            return TRUE;
        }
    }
    dwLength = GetModuleFileNameW(NULL, szFolder, MAX_PATH + 1);
    if (dwLength == 0 || dwLength > MAX_PATH) {
        return FALSE;
    }
    for (i = (int)dwLength - 1; i >= 0 && szFolder[i] != L'\\' && szFolder[i] != L'/'; i--) {
    }
    if (i < 0) {
        return FALSE;
    }
    szFolder[i] = 0;
    return TempFileIn(szFolder, lpPath);
}

void ProbeClockText(LPSTR lpText)
{
    SYSTEMTIME time;

    GetLocalTime(&time);
    wsprintfA(lpText, "%02u:%02u:%02u.%03u", time.wHour, time.wMinute, time.wSecond, time.wMilliseconds);
}

// Ctrl+C ends a watch by closing its window, so that the last lines are
// written and the sets released; anything else ends as the console would.
static BOOL WINAPI OnConsoleControl(DWORD dwControlType)
{
    HWND hWnd = ghProbeWatchWnd;

    if (hWnd != NULL && (dwControlType == CTRL_C_EVENT || dwControlType == CTRL_BREAK_EVENT)) {
        PostMessageA(hWnd, WM_CLOSE, 0, 0);
        return TRUE;
    }
    return FALSE;
}

int main(int argc, char **argv)
{
    int nExitCode;

    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    nExitCode = RunProbe(argc, argv, WriteLine, NULL);
    fflush(stdout);
    return nExitCode;
}
