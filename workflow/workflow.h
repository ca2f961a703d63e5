// Repair workflow: the three timers and their retry counters, device-change
// handling, the status line, and the progress dialog.
#ifndef QUORVEL_WORKFLOW_H
#define QUORVEL_WORKFLOW_H

#include "platform/platform.h"

#define IDT_DEVICE_CHANGE 1000
#define IDT_REMOVE_DEVICE 1001
#define IDT_CLOSE_INFO_DIALOG 1002

#define CHECK_RETRY_LIMIT 10

#define INFO_DIALOG_CAPTION "Add USB Keypad Device"
#define INFO_WAITING_TEXT "Please wait a monment ...."
#define INFO_INSTALLED_TEXT "USB keypad device have installed."

// The module and the main window the workflow works for, set by the
// main window's creation: the dialog comes from the module and is owned by
// the window, the status line is the window's title.
extern HINSTANCE ghInstance;
extern HWND ghMainWnd;
extern UINT guCheckDeviceInstallingCount;
extern UINT guCheckDeviceInstalledCount;
extern HWND ghInfoDlg;

// After a failed check: one poll fewer left.  TRUE when that was the
// series' last poll, with the counter back at CHECK_RETRY_LIMIT for the next
// series; FALSE while the series goes on.
BOOL CountDownRetries(UINT *puCount);

// Last step of OnCreate: the first device poll.
void ArmFirstDevicePoll(HWND hWnd);
LRESULT OnTimer(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
LRESULT OnDeviceChange(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

void ShowInfoDialog(HWND hOwner);
void SetInfoDialogText(LPCSTR lpText);
void CloseInfoDialog(void);
INT_PTR CALLBACK InfoDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

#endif
