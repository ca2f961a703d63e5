// Configuration: the file beside the executable, its general settings, the
// reading rules every reader follows.
#ifndef QUORVEL_CONFIG_H
#define QUORVEL_CONFIG_H

#include "platform/platform.h"

#define CFG_TEXT_SIZE 256

#define DEFAULT_INSTALLING_DEVICE_INTERVAL 2000
#define DEFAULT_REMOVE_DEVICE_INTERVAL 4000
#define DEFAULT_CLOSE_INFO_DIALOG_INTERVAL 3000

// The names of the file: its two fixed sections, the keys of "System", the
// device list's entries and the keys of a device section.  A numbered key's
// name is its words, a blank and the number; the *_FORMAT form builds it.
#define CFG_SECTION_SYSTEM "System"
#define CFG_SECTION_REMOVE_DEVICE "Remove Device"
#define CFG_KEY_SHOW_WINDOW "Show Window"
#define CFG_KEY_INSTALLING_DEVICE_INTERVAL "Installing Device Interval"
#define CFG_KEY_REMOVE_DEVICE_INTERVAL "Remove Device Interval"
#define CFG_KEY_CLOSE_INFO_DIALOG_INTERVAL "Close Info Dialog Interval"
#define CFG_KEY_EVENT_LOG "Event Log"
#define CFG_LIST_DEVICE "Device"
#define CFG_KEY_CLASS "Class"
#define CFG_KEY_DISABLE_DEVICE "Disable Device"
#define CFG_LIST_INSTALLING "Installing HardwareID"
#define CFG_LIST_INSTALLED "Installed HardwareID"
#define CFG_LIST_HARDWARE_ID "HardwareID"
#define CFG_LIST_DEVICE_FORMAT CFG_LIST_DEVICE " %d"
#define CFG_LIST_INSTALLING_FORMAT CFG_LIST_INSTALLING " %d"
#define CFG_LIST_INSTALLED_FORMAT CFG_LIST_INSTALLED " %d"
#define CFG_LIST_HARDWARE_ID_FORMAT CFG_LIST_HARDWARE_ID " %d"

// The path of the file every reader below reads; empty: none located.
extern char gszCfgFile[CFG_TEXT_SIZE];
extern int gbShowWindow;
extern UINT guInstallingDeviceInterval;
extern UINT guRemoveDeviceInterval;
extern UINT guCloseInfoDialogInterval;
// "Event Log" is nonzero: the repair's records go to the event log.
extern int gbEventLog;

// Sets gszCfgFile to the file beside the module's executable.
void LocateConfigFile(HINSTANCE hInstance);
// Loads section "System" into the settings above.
void LoadSystemSettings(void);

// Reading rule 1: reads a text value into a CFG_TEXT_SIZE buffer; nonzero
// only when the value is present and not empty.  Without a located file
// (gszCfgFile empty) every key is absent and no file is read.
BOOL ReadConfigText(LPCSTR lpSection, LPCSTR lpKey, LPSTR lpValue);
// Reading rule 2: an integer value, or the default when it is absent; the
// same guard for an empty gszCfgFile.
UINT ReadConfigInt(LPCSTR lpSection, LPCSTR lpKey, INT nDefault);
// Reading rule 3: entry N of a numbered list whose key is built from the
// format with N ("Device %d", "Installed HardwareID %d", ...).
BOOL ReadConfigListEntry(LPCSTR lpSection, LPCSTR lpFormat, int n, LPSTR lpValue);
// Entry N of the device list: the name of a device section.
BOOL ReadDeviceSectionName(int n, LPSTR lpSection);

// The configuration file as one read of it found it.
typedef struct CONFIG_FILE_STAMP {
    DWORD dwSizeLow;
    DWORD dwSizeHigh;
    FILETIME ftLastWrite;
} CONFIG_FILE_STAMP;

// Opens the file for reading and notes its size and last write time;
// INVALID_HANDLE_VALUE when it cannot be opened (missing, held by another
// program, no located file) or its size or time cannot be had.  While the
// handle is open, others may still read, write and delete the file, but no
// program can open it without sharing.
HANDLE OpenConfigFileStamp(CONFIG_FILE_STAMP *pStamp);
// Whether the file opens for reading again with the size and last write
// time of the stamp.
BOOL IsConfigFileUnchanged(const CONFIG_FILE_STAMP *pStamp);

#endif
