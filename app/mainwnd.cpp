// The hidden main window: its class, its creation and its message dispatch.
#include "app/app.h"
#include "config/config.h"
#include "res/resource.h"
#include "workflow/workflow.h"

// Locates the file, loads section "System", shows the window when asked
// to, starts the event log when asked to, and arms the first device poll.
LRESULT OnCreate(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    LocateConfigFile(ghInstance);
    LoadSystemSettings();
    if (gbShowWindow)
        ShowWindow(hWnd, SW_SHOW);
    StartEventLog();
    ArmFirstDevicePoll(hWnd);
    return 0;
}

int RegisterMainWindowClass(HINSTANCE hInstance)
{
    WNDCLASSA wc;

    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = MainWndProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = hInstance;
    wc.hIcon = LoadIconA(hInstance, MAKEINTRESOURCEA(IDI_MAIN));
    wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(INT_PTR)(COLOR_WINDOW + 1);
    wc.lpszMenuName = NULL;
    wc.lpszClassName = MAIN_WINDOW_CLASS;
    return (WORD)RegisterClassA(&wc);
}

int CreateMainWindow(HINSTANCE hInstance)
{
    HWND hWnd;

    // OnCreate runs inside CreateWindowExA and reads ghInstance.
    ghInstance = hInstance;
    hWnd = CreateWindowExA(0, MAIN_WINDOW_CLASS, MAIN_WINDOW_TITLE, WS_POPUP, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, NULL, NULL, hInstance, NULL);
    ghMainWnd = hWnd;
    return hWnd != NULL;
}

LRESULT OnDestroy(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    PostQuitMessage(EXIT_CODE_CLOSED);
    return 0;
}

LRESULT CALLBACK MainWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_CREATE:
        return OnCreate(hWnd, uMsg, wParam, lParam);
    case WM_DESTROY:
        return OnDestroy(hWnd, uMsg, wParam, lParam);
    case WM_TIMER:
        return OnTimer(hWnd, uMsg, wParam, lParam);
    case WM_DEVICECHANGE:
        return OnDeviceChange(hWnd, uMsg, wParam, lParam);
    default:
        return DefWindowProcA(hWnd, uMsg, wParam, lParam);
    }
}
