// The configuration file beside the executable and the general settings of
// section "System", loaded once when the main window is created.
#include "config/config.h"

#include "app/app.h"
#include "workflow/workflow.h"

char gszCfgFile[CFG_TEXT_SIZE] = "";
int gbShowWindow = 0;
UINT guInstallingDeviceInterval = DEFAULT_INSTALLING_DEVICE_INTERVAL;
UINT guRemoveDeviceInterval = DEFAULT_REMOVE_DEVICE_INTERVAL;
UINT guCloseInfoDialogInterval = DEFAULT_CLOSE_INFO_DIALOG_INTERVAL;

LRESULT OnCreate(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    LocateConfigFile();
    LoadSystemSettings(hWnd);
    StartEventLog();
    ArmFirstDevicePoll(hWnd);
    return 0;
}

// The executable's path with its last three characters replaced by CFG.
// A path that did not fit the buffer (and so was cut by GetModuleFileNameA),
// a failed call and a path shorter than three characters leave gszCfgFile
// empty: then no file is read and every key is absent, rather than reading
// a file that merely happens to have the name of a cut path.
void LocateConfigFile(void)
{
    DWORD dwLength;
    int nLength;

    dwLength = GetModuleFileNameA(ghInstance, gszCfgFile, CFG_TEXT_SIZE);
    if (dwLength == 0 || dwLength >= CFG_TEXT_SIZE) {
        gszCfgFile[0] = 0;
        return;
    }
    gszCfgFile[CFG_TEXT_SIZE - 1] = 0;
    nLength = lstrlenA(gszCfgFile);
    if (nLength < 3) {
        gszCfgFile[0] = 0;
        return;
    }
    gszCfgFile[nLength - 3] = 0;
    lstrcatA(gszCfgFile, "CFG");
}

void LoadSystemSettings(HWND hWnd)
{
    gbShowWindow = (int)ReadConfigInt("System", "Show Window", 0);
    if (gbShowWindow)
        ShowWindow(hWnd, SW_SHOW);

    guInstallingDeviceInterval =
        ReadConfigInt("System", "Installing Device Interval", DEFAULT_INSTALLING_DEVICE_INTERVAL);
    if (guInstallingDeviceInterval == 0)
        guInstallingDeviceInterval = DEFAULT_INSTALLING_DEVICE_INTERVAL;

    guRemoveDeviceInterval =
        ReadConfigInt("System", "Remove Device Interval", DEFAULT_REMOVE_DEVICE_INTERVAL);
    if (guRemoveDeviceInterval == 0)
        guRemoveDeviceInterval = DEFAULT_REMOVE_DEVICE_INTERVAL;

    guCloseInfoDialogInterval =
        ReadConfigInt("System", "Close Info Dialog Interval", DEFAULT_CLOSE_INFO_DIALOG_INTERVAL);
    if (guCloseInfoDialogInterval == 0)
        guCloseInfoDialogInterval = DEFAULT_CLOSE_INFO_DIALOG_INTERVAL;
}
