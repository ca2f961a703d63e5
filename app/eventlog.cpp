// The first record of a run in the event log: the version, the file, the
// settings in force and the file's SHA-256, when [System] Event Log is 1.
#include "app/app.h"
#include "config/config.h"
#include "config/sha256.h"
#include "device/device.h"

#define HASH_READ_SIZE 4096
#define HASH_TEXT_SIZE (EVENT_ERROR_TEXT_SIZE + 64)

// The SHA-256 of the file's bytes as one read through them finds them, or
// why it is not known.  Writers and a rename are not refused meanwhile.
static void HashConfigFile(LPSTR lpText)
{
    char buffer[HASH_READ_SIZE];
    char szError[EVENT_ERROR_TEXT_SIZE];
    SHA256_STATE state;
    DWORD cbRead;
    HANDLE hFile = CreateFileA(gszCfgFile, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);

    if (hFile == INVALID_HANDLE_VALUE) {
        FormatErrorText(GetLastError(), szError);
        wsprintfA(lpText, "not known: the file cannot be opened (error %s)", szError);
        return;
    }
    Sha256Init(&state);
    for (;;) {
        if (!ReadFile(hFile, buffer, HASH_READ_SIZE, &cbRead, NULL)) {
            FormatErrorText(GetLastError(), szError);
            wsprintfA(lpText, "not known: the file cannot be read (error %s)", szError);
            CloseHandle(hFile);
            return;
        }
        if (cbRead == 0)
            break;
        Sha256Update(&state, buffer, cbRead);
    }
    CloseHandle(hFile);
    Sha256FinishHex(&state, lpText);
}

#ifndef QUORVEL_VERSION_TEXT
#define QUORVEL_VERSION_TEXT "0.0.0"
#endif

void StartEventLog(void)
{
    char szSettings[CFG_TEXT_SIZE];
    char szHash[HASH_TEXT_SIZE];
    LPCSTR apStrings[4];

    if (!gbEventLog)
        return;
    wsprintfA(szSettings,
              CFG_KEY_SHOW_WINDOW "=%d, " CFG_KEY_INSTALLING_DEVICE_INTERVAL "=%u, " CFG_KEY_REMOVE_DEVICE_INTERVAL
              "=%u, " CFG_KEY_CLOSE_INFO_DIALOG_INTERVAL "=%u, " CFG_KEY_EVENT_LOG "=1",
              gbShowWindow, guInstallingDeviceInterval, guRemoveDeviceInterval, guCloseInfoDialogInterval);
    apStrings[0] = QUORVEL_VERSION_TEXT;
    apStrings[1] = gszCfgFile;
    apStrings[2] = szSettings;
    HashConfigFile(szHash);
    apStrings[3] = szHash;
    QueueEventRecord(EVENTLOG_INFORMATION_TYPE, EVENT_STARTED, 4, apStrings);
}
