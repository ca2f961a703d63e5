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

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd)
{
    HWND hRunning = FindWindowA(MAIN_WINDOW_CLASS, NULL);
    BOOL bCommandWord = IsCommandWord(lpCmdLine);

    if (hRunning || bCommandWord) {
        if (hRunning && bCommandWord)
            PostMessageA(hRunning, WM_CLOSE, 0, 0);
        return 0;
    }
    if (!IsUserAdmin())
        return 0;
    if (!RegisterMainWindowClass(hInstance))
        return 0;
    if (!CreateMainWindow(hInstance))
        return 0;
    return RunMessageLoop();
}
