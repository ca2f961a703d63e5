// Application shell: entry point, single instance, main window, and the
// administrator check.
#ifndef QUORVEL_APP_H
#define QUORVEL_APP_H

#include "platform/platform.h"
#include "workflow/workflow.h"

#define MAIN_WINDOW_CLASS "KorvanQuorvel4ForwardWndClass"
#define MAIN_WINDOW_TITLE "Quorvel Application"
// Held by the running instance from before its window's creation to its
// end, so that of starts at the same moment only one goes on.
#define START_MUTEX_NAME "Local\\KorvanQuorvel4ForwardMutex"
#define EXIT_CODE_CLOSED 18
// How long a close request waits for the window of a copy that is coming
// up, and how often it looks for it, in ms.
#define START_WAIT_LIMIT 5000
#define START_POLL_INTERVAL 20


// Start-up code: derives the command-line tail and the show command and
// calls WinMain; returns its result, the process's exit code.
LPSTR GetCommandLineTail(LPSTR lpCommandLine);
int GetStartupShowCommand(void);
int StartProgram(void);

int RegisterMainWindowClass(HINSTANCE hInstance);
int CreateMainWindow(HINSTANCE hInstance);
LRESULT CALLBACK MainWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
// WM_CREATE of the main window.
LRESULT OnCreate(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
LRESULT OnDestroy(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

int IsUserAdmin(void);

// At start, after section System is loaded: reads Event Log and, with 1,
// reports the version, the file and the settings in force.
void StartEventLog(void);

#endif
