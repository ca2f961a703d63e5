// QuorvelProbe instance: whether a copy of Quorvel runs, by the two marks a
// copy leaves in the session, its main window's class and the session's
// start mutex.  Any program of the session can take either mark, and a
// mark held by another program keeps Quorvel from starting, silently.
#include "app/app.h"
#include "config/config.h"
#include "tools/probe/probe.h"

#define INSTANCE_TEXT_SIZE 512

static void EmitInstanceLine(PROBE_OUTPUT pOutput, void *pContext, LPCSTR lpFormat, LPCSTR lpText)
{
    char szLine[INSTANCE_TEXT_SIZE];

    szLine[0] = 0;
    wsprintfA(szLine, lpFormat, lpText);
    pOutput(szLine, pContext);
}

int ProbeInstance(PROBE_OUTPUT pOutput, void *pContext)
{
    HWND hWnd = FindWindowA(MAIN_WINDOW_CLASS, NULL);
    HANDLE hMutex = OpenMutexA(SYNCHRONIZE, FALSE, START_MUTEX_NAME);
    DWORD dwError = hMutex == NULL ? GetLastError() : ERROR_SUCCESS;
    BOOL bMutex = hMutex != NULL || dwError == ERROR_ACCESS_DENIED;
    char szTitle[CFG_TEXT_SIZE];

    if (hMutex != NULL)
        CloseHandle(hMutex);
    szTitle[0] = 0;
    if (hWnd != NULL)
        GetWindowTextA(hWnd, szTitle, CFG_TEXT_SIZE);

    if (hWnd != NULL)
        EmitInstanceLine(pOutput, pContext, "Window " MAIN_WINDOW_CLASS ": present, title \"%s\"", szTitle);
    else
        pOutput("Window " MAIN_WINDOW_CLASS ": none", pContext);
    if (hMutex != NULL)
        pOutput("Mutex " START_MUTEX_NAME ": held", pContext);
    else if (bMutex)
        pOutput("Mutex " START_MUTEX_NAME ": held by a program of another user (access denied)", pContext);
    else
        pOutput("Mutex " START_MUTEX_NAME ": free", pContext);

    if (hWnd != NULL && bMutex)
        pOutput("A copy of Quorvel runs (or another program holds both names): a start ends at once, "
                "'Quorvel.exe Close' closes that window.", pContext);
    else if (hWnd != NULL)
        pOutput("A window of Quorvel's class without the mutex: another program made it, or an older Quorvel "
                "runs; a start ends at once and 'Quorvel.exe Close' goes to that window.", pContext);
    else if (bMutex)
        pOutput("The mutex without a window: a copy is starting or ending, or another program holds the name. "
                "While it stays held, a start ends at once.", pContext);
    else
        pOutput("Neither is held: Quorvel can start.", pContext);
    return PROBE_EXIT_CLEAN;
}
