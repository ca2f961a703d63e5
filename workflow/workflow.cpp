// The repair workflow: device-change notifications and the three timers of
// the main window, their retry counters, and the status line.
#include "workflow/workflow.h"
#include "config/config.h"
#include "device/device.h"

#define STATUS_TEXT_SIZE 256

HINSTANCE ghInstance = NULL;
HWND ghMainWnd = NULL;
UINT guCheckDeviceInstallingCount = CHECK_RETRY_LIMIT;
UINT guCheckDeviceInstalledCount = CHECK_RETRY_LIMIT;

static void WriteStatus(LPCSTR lpText)
{
    if (gbShowWindow)
        SetWindowTextA(ghMainWnd, lpText);
}

static void WriteCountedStatus(LPCSTR lpFormat, UINT uCount)
{
    char szText[STATUS_TEXT_SIZE];

    if (!gbShowWindow)
        return;
    ZeroMemory(szText, sizeof(szText));
    wsprintfA(szText, lpFormat, uCount);
    SetWindowTextA(ghMainWnd, szText);
}

// After a failed check: CountDownRetries, the timer armed again while the
// series goes on, and the status line.  The tick at which the counter was 1
// therefore shows 10.  TRUE when the series ended.
static BOOL CountDown(HWND hWnd, UINT *puCount, UINT_PTR uTimer, UINT uInterval, LPCSTR lpFormat)
{
    BOOL bEnded = CountDownRetries(puCount);

    if (!bEnded)
        SetTimer(hWnd, uTimer, uInterval, NULL);
    WriteCountedStatus(lpFormat, *puCount);
    return bEnded;
}

static void RestartDevicePoll(HWND hWnd)
{
    guCheckDeviceInstallingCount = CHECK_RETRY_LIMIT;
    KillTimer(hWnd, IDT_DEVICE_CHANGE);
    SetTimer(hWnd, IDT_DEVICE_CHANGE, guInstallingDeviceInterval, NULL);
}

void ArmFirstDevicePoll(HWND hWnd)
{
    SetTimer(hWnd, IDT_DEVICE_CHANGE, guInstallingDeviceInterval, NULL);
}

static void OnDeviceChangeTick(HWND hWnd)
{
    KillTimer(hWnd, IDT_DEVICE_CHANGE);
    if (IsDeviceInstalling()) {
        ShowInfoDialog(hWnd);
        ReportRepairStarted();
        WriteStatus("IDT_REMOVE_DEVICE: Start");
        KillTimer(hWnd, IDT_REMOVE_DEVICE);
        SetTimer(hWnd, IDT_REMOVE_DEVICE, guRemoveDeviceInterval, NULL);
    } else {
        CountDown(hWnd, &guCheckDeviceInstallingCount, IDT_DEVICE_CHANGE, guInstallingDeviceInterval,
                  "IDT_DEVICE_CHANGE: guCheckDeviceInstallingCount=%d");
    }
}

static void OnRemoveDeviceTick(HWND hWnd)
{
    DEVICE_SECTIONS sections;
    DEVICE_VIEW view;
    INSTALLED_POLL_OUT pollOut;
    BOOL bRead;
    int bInstalled;

    KillTimer(hWnd, IDT_REMOVE_DEVICE);
    // The installed check and the removal of this tick decide from one read
    // of the file, shown complete, and one view of the devices; nothing of
    // either is kept past the tick.  A read that is not complete is a check
    // that did not succeed.  What the check found missing is kept, as
    // text, for the record of a series that runs out.
    InitDeviceView(&view);
    bRead = ReadDeviceSections(&sections, READ_CHECKS);
    bInstalled = bRead && IsDeviceInstalledInView(&sections, &view, StartPollOut(&pollOut));
    if (bInstalled) {
        WriteStatus("RemoveDevice: Start");
        RemoveDeviceInView(&sections, &view, RepairDevice, NULL);
    }
    ReleaseDeviceView(&view);
    ReleaseDeviceSections(&sections);

    if (bInstalled) {
        SetInfoDialogText(INFO_INSTALLED_TEXT);
        ReportRepairDone();
        SetTimer(hWnd, IDT_CLOSE_INFO_DIALOG, guCloseInfoDialogInterval, NULL);
    } else if (CountDown(hWnd, &guCheckDeviceInstalledCount, IDT_REMOVE_DEVICE, guRemoveDeviceInterval,
                         "IDT_REMOVE_DEVICE: guCheckDeviceInstalledCount=%d")) {
        // The dialog stays open.
        ReportInstalledPollOut(&pollOut, bRead);
    }
}

static void OnCloseInfoDialogTick(HWND hWnd)
{
    KillTimer(hWnd, IDT_CLOSE_INFO_DIALOG);
    CloseInfoDialog();
}

LRESULT OnTimer(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (wParam) {
    case IDT_DEVICE_CHANGE:
        OnDeviceChangeTick(hWnd);
        break;
    case IDT_REMOVE_DEVICE:
        OnRemoveDeviceTick(hWnd);
        break;
    case IDT_CLOSE_INFO_DIALOG:
        OnCloseInfoDialogTick(hWnd);
        break;
    }
    return 0;
}

// Volumes, ports and network resources are not devices of the keypad.
static BOOL IsDeviceNotification(LPARAM lParam)
{
    DWORD dwType;

    if (lParam == 0)
        return FALSE;
    dwType = ((const DEV_BROADCAST_HDR *)lParam)->dbch_devicetype;
    return dwType != DBT_DEVTYP_VOLUME && dwType != DBT_DEVTYP_PORT && dwType != DBT_DEVTYP_NET;
}

LRESULT OnDeviceChange(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (wParam) {
    case DBT_DEVNODES_CHANGED:
        WriteStatus("OnDeviceChange: DBT_DEVNODES_CHANGED");
        RestartDevicePoll(hWnd);
        break;
    case DBT_DEVICEARRIVAL:
    case DBT_DEVICEREMOVECOMPLETE:
        if (IsDeviceNotification(lParam)) {
            WriteStatus("OnDeviceChange: DBT_DEVICEARRIVAL");
            RestartDevicePoll(hWnd);
        }
        break;
    }
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}
