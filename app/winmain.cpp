// Entry point: the single-instance rule, the command words, the start and
// the message loop.
#include "app/app.h"
#include "device/device.h"
#include "workflow/workflow.h"

static BOOL IsCommandWord(LPCSTR lpTail)
{
    return lstrcmpiA(lpTail, "Close") == 0 || lstrcmpiA(lpTail, "Destroy") == 0;
}

// A copy that holds the session's mutex but has no window yet is coming up:
// a close request for it waits for its window, checking again every
// START_POLL_INTERVAL ms for up to START_WAIT_LIMIT ms, and ends the wait
// as soon as the mutex is gone.  Null when no window came.
static HWND WaitForStartingWindow(void)
{
    DWORD dwStart = GetTickCount();
    HANDLE hMutex;
    HWND hWnd;

    for (;;) {
        hMutex = OpenMutexA(SYNCHRONIZE, FALSE, START_MUTEX_NAME);
        hWnd = FindWindowA(MAIN_WINDOW_CLASS, NULL);
        if (hMutex == NULL)
            return hWnd;
        CloseHandle(hMutex);
        if (hWnd != NULL || GetTickCount() - dwStart >= START_WAIT_LIMIT)
            return hWnd;
        Sleep(START_POLL_INTERVAL);
    }
}

static int RunMessageLoop(void)
{
    MSG msg;

    while (GetMessageA(&msg, NULL, 0, 0)) {
        HWND hDlg = ghInfoDlg;
        if (IsWindow(hDlg) && IsDialogMessageA(hDlg, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return (int)msg.wParam;
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd)
{
    HWND hRunning = FindWindowA(MAIN_WINDOW_CLASS, NULL);
    BOOL bCommandWord = IsCommandWord(lpCmdLine);
    HANDLE hMutex;
    int nResult;

    if (hRunning || bCommandWord) {
        if (bCommandWord && !hRunning)
            hRunning = WaitForStartingWindow();
        if (hRunning && bCommandWord)
            PostMessageA(hRunning, WM_CLOSE, 0, 0);
        return 0;
    }
    if (!IsUserAdmin())
        return 0;
    // Starts at the same moment all find no window.  Of those, only the one
    // that creates the mutex of the session goes on; it holds the mutex from
    // before its window exists until the loop has ended.  The window lookup
    // above stays for finding and closing the running instance.  A start
    // without administrator rights never takes the mutex, so it cannot keep
    // an elevated start of the same moment from running.
    hMutex = CreateMutexA(NULL, FALSE, START_MUTEX_NAME);
    if (hMutex == NULL)
        return 0;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(hMutex);
        return 0;
    }
    nResult = 0;
    if (RegisterMainWindowClass(hInstance) && CreateMainWindow(hInstance))
        nResult = RunMessageLoop();
    // The records still queued get a bounded time; the exit code stays.
    FinishEventLog(EVENT_EXIT_WAIT_MS);
    CloseHandle(hMutex);
    return nResult;
}
