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

// GetTempFileNameA makes the file, so no other program can take the name.
BOOL ProbeTempFile(LPSTR lpPath)
{
    char szFolder[MAX_PATH + 1];
    DWORD dwLength;

    dwLength = GetTempPathA(sizeof(szFolder), szFolder);
    if (dwLength == 0 || dwLength >= sizeof(szFolder) || dwLength + 14 >= CFG_TEXT_SIZE) {
        return FALSE;
    }
    return GetTempFileNameA(szFolder, "QPR", 0, lpPath) != 0;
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
