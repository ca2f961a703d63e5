// The configuration file beside the executable and the general settings of
// section "System", loaded once when the main window is created.
#include "config/config.h"

int gbShowWindow = 0;
UINT guInstallingDeviceInterval = DEFAULT_INSTALLING_DEVICE_INTERVAL;
UINT guRemoveDeviceInterval = DEFAULT_REMOVE_DEVICE_INTERVAL;
UINT guCloseInfoDialogInterval = DEFAULT_CLOSE_INFO_DIALOG_INTERVAL;

// The executable's path with its last three characters replaced by CFG.
// A path that did not fit the buffer (and so was cut by GetModuleFileNameA),
// a failed call and a path shorter than three characters leave gszCfgFile
// empty: then no file is read and every key is absent, rather than reading
// a file that merely happens to have the name of a cut path.
void LocateConfigFile(HINSTANCE hInstance)
{
    DWORD dwLength;
    int nLength;

    dwLength = GetModuleFileNameA(hInstance, gszCfgFile, CFG_TEXT_SIZE);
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

void LoadSystemSettings(void)
{
    gbShowWindow = (int)ReadConfigInt(CFG_SECTION_SYSTEM, CFG_KEY_SHOW_WINDOW, 0);

    guInstallingDeviceInterval =
        ReadConfigInt(CFG_SECTION_SYSTEM, CFG_KEY_INSTALLING_DEVICE_INTERVAL, DEFAULT_INSTALLING_DEVICE_INTERVAL);
    if (guInstallingDeviceInterval == 0)
        guInstallingDeviceInterval = DEFAULT_INSTALLING_DEVICE_INTERVAL;

    guRemoveDeviceInterval =
        ReadConfigInt(CFG_SECTION_SYSTEM, CFG_KEY_REMOVE_DEVICE_INTERVAL, DEFAULT_REMOVE_DEVICE_INTERVAL);
    if (guRemoveDeviceInterval == 0)
        guRemoveDeviceInterval = DEFAULT_REMOVE_DEVICE_INTERVAL;

    guCloseInfoDialogInterval =
        ReadConfigInt(CFG_SECTION_SYSTEM, CFG_KEY_CLOSE_INFO_DIALOG_INTERVAL, DEFAULT_CLOSE_INFO_DIALOG_INTERVAL);
    if (guCloseInfoDialogInterval == 0)
        guCloseInfoDialogInterval = DEFAULT_CLOSE_INFO_DIALOG_INTERVAL;

    gbEventLog = ReadConfigInt(CFG_SECTION_SYSTEM, CFG_KEY_EVENT_LOG, 0) != 0;
}
