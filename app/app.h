// Application shell: entry point, single instance, main window, and the
// administrator check.
#ifndef QUORVEL_APP_H
#define QUORVEL_APP_H

#include "platform/platform.h"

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

extern HINSTANCE ghInstance;
extern HWND ghMainWnd;

// Start-up code: derives the command-line tail and the show command and
// calls WinMain; returns its result, the process's exit code.
LPSTR GetCommandLineTail(LPSTR lpCommandLine);
int GetStartupShowCommand(void);
int StartProgram(void);

int RegisterMainWindowClass(HINSTANCE hInstance);
int CreateMainWindow(HINSTANCE hInstance);
LRESULT CALLBACK MainWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
LRESULT OnDestroy(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

int IsUserAdmin(void);

// The record in the Application event log ([System] Event Log=1): the
// source and the event IDs of its message table (res/messages.mc).
#define EVENT_SOURCE_NAME "Quorvel"
#define EVENT_STARTED 1
#define EVENT_DEVICE_REMOVED 2
#define EVENT_DEVICE_DISABLED 3
#define EVENT_REMOVE_FAILED 4
#define EVENT_DISABLE_FAILED 5
#define EVENT_INSTALLED_POLL_OUT 6

extern int gbEventLog;

// At start, after section System is loaded: reads Event Log and, with 1,
// reports the version, the file and the settings in force.
void StartEventLog(void);
// Before a device is acted on: its instance ID into a CFG_TEXT_SIZE
// buffer (left empty, with no call, unless Event Log is 1), since a removed
// device has none.
void ReadInstanceIdForReport(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData, LPSTR lpInstanceId);
// A device the repair acted on; dwError is Windows' code of a failed call,
// or 0.
void ReportDeviceAction(LPCSTR lpSection, LPCSTR lpClassName, LPCSTR lpHardwareIdText, LPCSTR lpInstanceId,
                        BOOL bDisabled, DWORD dwError);
// An installed poll that has run out, leaving the dialog open: which
// Installed HardwareID values of the tick's read the view lacks (none
// when the read was not complete).
struct DEVICE_SECTIONS;
struct DEVICE_VIEW;
void ReportInstalledPollOut(const struct DEVICE_SECTIONS *pSections, struct DEVICE_VIEW *pView);

#endif
