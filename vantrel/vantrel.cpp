// Vantrel.dll: the companion utility library of Quorvel.
//
// Vantrel_SetWindowToForeground brings a window above the windows of other
// applications.  Windows refuses SetForegroundWindow to a thread that does not
// own the current foreground input unless that thread shares the foreground
// thread's input state, so the call is made with the calling thread's input
// attached to the foreground window's thread for the duration of the switch.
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

    ShowWindow(hWnd, IsIconic(hWnd) ? SW_RESTORE : SW_SHOW);

    DWORD dwThisThread = GetCurrentThreadId();
    HWND hForeground = GetForegroundWindow();
    DWORD dwForegroundThread = 0;
    if (hForeground != NULL && hForeground != hWnd)
        dwForegroundThread = GetWindowThreadProcessId(hForeground, NULL);

    // Share the input state with the foreground thread only when it is
    // another thread; attaching a thread to itself fails.
    BOOL bAttached = FALSE;
    if (dwForegroundThread != 0 && dwForegroundThread != dwThisThread)
        bAttached = AttachThreadInput(dwThisThread, dwForegroundThread, TRUE);

    BringWindowToTop(hWnd);
    SetForegroundWindow(hWnd);
    SetWindowPos(hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);

    if (bAttached)
        AttachThreadInput(dwThisThread, dwForegroundThread, FALSE);
}
