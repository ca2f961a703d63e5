// Vantrel.dll: the companion utility library of Quorvel.
//
// Vantrel_SetWindowToForeground brings a window of the calling thread above
// the windows of other applications without ever waiting on another thread:
// it touches only the given window, so a program that has the foreground and
// no longer answers messages cannot hold it up.  It does not share input with
// the foreground thread (activating a window then sends to that thread and
// waits for its answer).  SetForegroundWindow on our own window tells the old
// foreground thread asynchronously; where Windows refuses the foreground, the
// window is still placed above the others, without the focus.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "vantrel/vantrel.h"

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved)
{
    if (dwReason == DLL_PROCESS_ATTACH)
        DisableThreadLibraryCalls(hInstance);
    return TRUE;
}

void Vantrel_SetWindowToForeground(HWND hWnd)
{
    // Null, a stale handle of a destroyed window, or garbage: nothing to do.
    if (hWnd == NULL || !IsWindow(hWnd))
        return;
    // A window of another thread is left alone: showing or moving it sends
    // to that thread and waits for it.
    if (GetWindowThreadProcessId(hWnd, NULL) != GetCurrentThreadId())
        return;

    ShowWindow(hWnd, IsIconic(hWnd) ? SW_RESTORE : SW_SHOW);

    // Above every window that is not topmost, then back among them: the
    // window stays on top of the others without staying topmost.
    const UINT uFlags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW;
    SetWindowPos(hWnd, HWND_TOPMOST, 0, 0, 0, 0, uFlags);
    SetWindowPos(hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, uFlags);

    SetForegroundWindow(hWnd);
}
