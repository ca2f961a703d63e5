// Entry point: the single-instance rule, the command words, the start and
// the message loop.
#include "app/app.h"
#include "workflow/workflow.h"

static BOOL IsCommandWord(LPCSTR lpTail)
{
    return lstrcmpiA(lpTail, "Close") == 0 || lstrcmpiA(lpTail, "Destroy") == 0;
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

static int StartInstance(HINSTANCE hInstance)
{
    if (!IsUserAdmin())
        return 0;
    if (!RegisterMainWindowClass(hInstance))
        return 0;
    if (!CreateMainWindow(hInstance))
        return 0;
    return RunMessageLoop();
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd)
{
    HWND hRunning;
    HANDLE hMutex;
    int nResult;

    // A command word only asks the running instance to close: the window
    // lookup alone finds it, whatever any other start is doing.
    if (IsCommandWord(lpCmdLine)) {
        hRunning = FindWindowA(MAIN_WINDOW_CLASS, NULL);
        if (hRunning)
            PostMessageA(hRunning, WM_CLOSE, 0, 0);
        return 0;
    }

    // Two starts at the same moment would both find no window: the mutex of
    // the session lets only the one that creates it go on.  It is held until
    // the instance ends.
    hMutex = CreateMutexA(NULL, FALSE, START_MUTEX_NAME);
    if (hMutex == NULL)
        return 0;
    if (GetLastError() == ERROR_ALREADY_EXISTS || FindWindowA(MAIN_WINDOW_CLASS, NULL) != NULL) {
        CloseHandle(hMutex);
        return 0;
    }
    nResult = StartInstance(hInstance);
    CloseHandle(hMutex);
    return nResult;
}
