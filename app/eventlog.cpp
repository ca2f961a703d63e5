// The first record of a run in the event log: the version, the file and
// the settings in force, when [System] Event Log is 1.
#include "app/app.h"
#include "config/config.h"
#include "device/device.h"

#ifndef QUORVEL_VERSION_TEXT
#define QUORVEL_VERSION_TEXT "0.0.0"
#endif

void StartEventLog(void)
{
    char szSettings[CFG_TEXT_SIZE];
    LPCSTR apStrings[3];

    if (!gbEventLog)
        return;
    wsprintfA(szSettings,
              CFG_KEY_SHOW_WINDOW "=%d, " CFG_KEY_INSTALLING_DEVICE_INTERVAL "=%u, " CFG_KEY_REMOVE_DEVICE_INTERVAL
              "=%u, " CFG_KEY_CLOSE_INFO_DIALOG_INTERVAL "=%u, " CFG_KEY_EVENT_LOG "=1",
              gbShowWindow, guInstallingDeviceInterval, guRemoveDeviceInterval, guCloseInfoDialogInterval);
    apStrings[0] = QUORVEL_VERSION_TEXT;
    apStrings[1] = gszCfgFile;
    apStrings[2] = szSettings;
    QueueEventRecord(EVENTLOG_INFORMATION_TYPE, EVENT_STARTED, 3, apStrings);
}
