// Device management: the class table, the scan of present devices with
// their hardware-ID texts, the installing and installed checks, and the
// removal or disabling of devices.
#ifndef QUORVEL_DEVICE_H
#define QUORVEL_DEVICE_H

#include "config/config.h"
#include "platform/platform.h"

#define HARDWARE_ID_TEXT_SIZE 256
// Rows of the class table.
#define DEVICE_CLASS_COUNT 10

// What a scan's visitor answers for each visited device.
#define SCAN_CONTINUE 1
#define SCAN_STOP 0

typedef int (*DEVICE_VISITOR)(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData,
                              LPCSTR lpHardwareIdText, void *pContext);

// The setup class of a class name, or null when the name is not in the table.
const GUID *GetDeviceClassGuid(LPCSTR lpClassName);
// The row of the class table that holds the setup class, or -1.
int GetDeviceClassRow(const GUID *pClassGuid);
// The class name of row nIndex of the class table (0, 1, 2, ...), in the
// order the rows are tested; null past the last row.
LPCSTR GetDeviceClassName(int nIndex);
BOOL ReadHardwareIdText(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData, LPSTR lpText);
// The enumeration of a scan over a set that is already open: every member
// whose hardware-ID text can be read, until the visitor answers stop.  The
// set stays open.
void VisitDeviceSet(HDEVINFO hDevInfo, DEVICE_VISITOR pVisitor, void *pContext);

// One look at the present devices of the setup classes, shared by the
// checks of one tick.  A class is scanned when a check first needs it: its
// device set stays open, with every visited device's record and
// hardware-ID text in memory, until ReleaseDeviceView.  After a device was
// removed or disabled, a class is scanned anew when a check next needs it,
// so that every later section looks at the devices present then (a
// removed device takes its children with it).  Nothing of it may outlive
// the tick that made it.  What it holds is private to device/.
typedef struct VIEW_STATE VIEW_STATE;

// Devices given as a list instead of found through SETUPAPI (the probe's
// replay of a recorded plug): a view over it visits, for each class, the
// devices of the list that are present, in list order, as a scan visits a
// set.  Each visited record has no set (INVALID_HANDLE_VALUE) and carries
// the device's index in the list as its DevInst.
typedef struct LISTED_DEVICE_ENTRY {
    const GUID *pClassGuid;
    LPCSTR lpText;  // the hardware-ID text; a text that does not fit
                    // HARDWARE_ID_TEXT_SIZE cannot be read and is not visited
    BOOL bPresent;
} LISTED_DEVICE_ENTRY;

typedef struct DEVICE_LIST {
    const LISTED_DEVICE_ENTRY *pEntries;
    DWORD dwCount;
} DEVICE_LIST;

typedef struct DEVICE_VIEW {
    VIEW_STATE *pState;        // allocated at the first scan
    const DEVICE_LIST *pList;  // null: the devices come from SETUPAPI
    // The scan of a list, set with pList (a pointer, so that a program
    // without list views links none of it).
    void (*pVisitList)(const DEVICE_LIST *pList, const GUID *pClassGuid, DEVICE_VISITOR pVisitor, void *pContext);
} DEVICE_VIEW;

void InitDeviceView(DEVICE_VIEW *pView);
// A view over the devices of a list; the list outlives the view.
void InitListedDeviceView(DEVICE_VIEW *pView, const DEVICE_LIST *pList);
// Releases every device set and all memory of the view.
void ReleaseDeviceView(DEVICE_VIEW *pView);
// The few questions a tool asks of the view, each class scanned on first
// use as a check would.  The number of devices held of the class, -1 when
// the class cannot be looked at (not in the table, its set cannot be opened
// or its devices cannot be held).
int GetViewDeviceCount(DEVICE_VIEW *pView, const GUID *pClassGuid);
// Device i of the class in enumeration order (0, 1, ...): its set, record
// and hardware-ID text; FALSE past the last one.  They last until
// ReleaseDeviceView or the next scan of the class.
BOOL GetViewDevice(DEVICE_VIEW *pView, const GUID *pClassGuid, int i, HDEVINFO *phDevInfo,
                   SP_DEVINFO_DATA **ppDevInfoData, LPCSTR *ppHardwareIdText);

// One read of the device list and the device sections, for the checks of
// one tick: every value they use, in memory until ReleaseDeviceSections.
typedef struct SECTION_VALUE {
    char szText[CFG_TEXT_SIZE];
} SECTION_VALUE;

// A numbered list of a section up to its first absent entry: dwCount values
// of the read's pValues, from dwFirst on.
typedef struct SECTION_LIST {
    DWORD dwFirst;
    DWORD dwCount;
} SECTION_LIST;

typedef struct DEVICE_SECTION {
    char szName[CFG_TEXT_SIZE];
    char szClassName[CFG_TEXT_SIZE];  // empty when the section has no "Class"
    const GUID *pClassGuid;           // null for no class or one outside the table
    BOOL bDisable;                    // "Disable Device" is nonzero
    // Each list is read only where a check consults it: Installed
    // HardwareID N for a section with a class, the other two for a class of
    // the table other than "Keyboard" (or READ_KEYBOARD_LISTS); an unread
    // list is empty.
    SECTION_LIST installing;
    SECTION_LIST installed;
    SECTION_LIST hardwareIds;
} DEVICE_SECTION;

typedef struct DEVICE_SECTIONS {
    DEVICE_SECTION *pSections;  // in the order of the device list
    DWORD dwCount;
    DWORD dwCapacity;
    SECTION_VALUE *pValues;
    DWORD dwValueCount;
    DWORD dwValueCapacity;
    DWORD dwReadFlags;
} DEVICE_SECTIONS;

void InitDeviceSections(DEVICE_SECTIONS *pSections);
// What a read holds beyond what the checks use.
#define READ_CHECKS 0
// Also the Installing HardwareID and HardwareID lists of a "Keyboard"
// section, which no check reads (for a tool's report).
#define READ_KEYBOARD_LISTS 1
// Reads them; FALSE, with nothing read, when the read cannot be shown
// complete: the file could not be opened for reading before the first read
// and after the last with the same size and last write time, or the values
// could not be held in memory.
BOOL ReadDeviceSections(DEVICE_SECTIONS *pSections, DWORD dwReadFlags);
void ReleaseDeviceSections(DEVICE_SECTIONS *pSections);
// Value dwIndex (0, 1, ...) of a list of the read.
LPCSTR GetSectionValue(const DEVICE_SECTIONS *pSections, const SECTION_LIST *pList, DWORD dwIndex);
// Whether a selected device of the section is disabled rather than removed.
BOOL IsDisablingSection(LPCSTR lpSection);

// The installing and the installed check tell the one who watches them,
// when there is one, what they look at: each device section as they reach it, each value of its
// list with whether a device of the class has its text, and each device
// they take.  Where a check's answer is known, an answer SCAN_STOP lets it
// stop as it would alone; SCAN_CONTINUE has it show the rest of the
// section (the installing check) or of the list (the installed check),
// with the same answer in the end.  Any member may be null.
#define CHECK_INSTALLING 1
#define CHECK_INSTALLED 2

// The entry that took a device when the Keyboard rule took it.
#define KEYBOARD_RULE_ENTRY 0

typedef struct CHECK_OBSERVER {
    void *pContext;
    // Section n (0, 1, ...) of the read, and how many devices of its class
    // the view holds (-1: the class cannot be looked at, or the check looks
    // at it for its values only).
    void (*OnSection)(void *pContext, int nCheck, DWORD n, const DEVICE_SECTION *pSection, int nDevices);
    // Entry m (1, 2, ...) of the section's list.
    int (*OnValue)(void *pContext, int nCheck, int m, LPCSTR lpValue, BOOL bPresent);
    // A device in its installing form, taken by entry m (KEYBOARD_RULE_ENTRY
    // for the Keyboard rule).
    int (*OnDevice)(void *pContext, int nCheck, int m, HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData,
                    LPCSTR lpHardwareIdText);
} CHECK_OBSERVER;

// What the removal does to a device that section n (0, 1, ...) selects by
// entry m (KEYBOARD_RULE_ENTRY for the Keyboard rule): TRUE when the device
// was removed or disabled, so that the later sections look at the devices
// anew.
typedef BOOL (*DEVICE_ACTION)(void *pContext, DWORD n, const DEVICE_SECTION *pSection, int m, HDEVINFO hDevInfo,
                              SP_DEVINFO_DATA *pDevInfoData, LPCSTR lpHardwareIdText);

// Each makes its own read of the file and its own view of the devices; a
// read that cannot be shown complete is a check that did not succeed: 0,
// and nothing removed.
int IsDeviceInstalling(void);
int IsDeviceInstalled(void);
void RemoveDevice(void);
// The same checks on a read and a view that the caller made and releases;
// the observer may be null.
int IsDeviceInstallingInView(const DEVICE_SECTIONS *pSections, DEVICE_VIEW *pView,
                             const CHECK_OBSERVER *pObserver);
int IsDeviceInstalledInView(const DEVICE_SECTIONS *pSections, DEVICE_VIEW *pView, const CHECK_OBSERVER *pObserver);
// Hands every device that a section selects to the action, in the order of
// the device list and, within a section, in enumeration order.
void RemoveDeviceInView(const DEVICE_SECTIONS *pSections, DEVICE_VIEW *pView, DEVICE_ACTION pAction,
                        void *pActionContext);
// Quorvel's action: removes the device, or disables it when its section
// says so, and records it in the event log.
BOOL RepairDevice(void *pContext, DWORD n, const DEVICE_SECTION *pSection, int m, HDEVINFO hDevInfo,
                  SP_DEVINFO_DATA *pDevInfoData, LPCSTR lpHardwareIdText);
// A section of class "Keyboard" takes every device of its class as listed.
BOOL IsKeyboardClass(LPCSTR lpClassName);
// Disables the device globally; the state change is made only when the
// class installer takes its parameters.  TRUE when the change was made.
BOOL DisableDevice(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData);

// The record in the Application event log ([System] Event Log=1): the
// source and the event IDs of its message table (res/messages.mc).
#define EVENT_SOURCE_NAME "Quorvel"
#define EVENT_STARTED 1
#define EVENT_DEVICE_REMOVED 2
#define EVENT_DEVICE_DISABLED 3
#define EVENT_REMOVE_FAILED 4
#define EVENT_DISABLE_FAILED 5
#define EVENT_INSTALLED_POLL_OUT 6
#define EVENT_REPAIR_STARTED 7
#define EVENT_REPAIR_DONE 8
#define EVENT_RECORDS_DROPPED 9
// How long the exit waits for the records still queued.
#define EVENT_EXIT_WAIT_MS 2000

// "<code>: <Windows' text>" (the system's message table, no inserts), or
// the code alone when Windows has no text for it, into a buffer of
// EVENT_ERROR_TEXT_SIZE.
#define EVENT_ERROR_TEXT_SIZE 272
void FormatErrorText(DWORD dwError, LPSTR lpText);

// Copies the wCount inserts into a new record and puts it on the queue
// that one worker of the thread pool drains; nothing when Event Log is 0,
// and nothing says so when it fails.  The main thread never waits here.
void QueueEventRecord(WORD wType, DWORD dwEventId, WORD wCount, const LPCSTR *apStrings);
// At exit: waits until the worker has drained the queue, or dwWaitMs.
void FinishEventLog(DWORD dwWaitMs);
// The installing check's match that starts a repair: its section and the
// installing-form text (kept only when Event Log is 1).
void NoteRepairStart(LPCSTR lpSection, LPCSTR lpText);
// The dialog has opened: the record of the noted start, and the repair's
// clock and device count begin.
void ReportRepairStarted(void);
// The dialog says the keypad is installed: the devices acted on since the
// start and the milliseconds it took.
void ReportRepairDone(void);
// Before a device is acted on: its instance ID into a CFG_TEXT_SIZE
// buffer (left empty, with no call, unless Event Log is 1), since a removed
// device has none.
void ReadInstanceIdForReport(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData, LPSTR lpInstanceId);
// A device the repair acted on; dwError is Windows' code of a failed call,
// or 0, reported with Windows' text for it.
void ReportDeviceAction(LPCSTR lpSection, LPCSTR lpClassName, LPCSTR lpHardwareIdText, LPCSTR lpInstanceId,
                        BOOL bDisabled, DWORD dwError);

// The Installed HardwareID values that one installed check found missing,
// as "section: value; ..." (cut to fit), gathered by its observer.
#define POLL_OUT_TEXT_SIZE 768
typedef struct INSTALLED_POLL_OUT {
    CHECK_OBSERVER observer;
    LPCSTR lpSection;  // the section the check is at
    int nUsed;
    char szMissing[POLL_OUT_TEXT_SIZE];
} INSTALLED_POLL_OUT;

// The observer to hand the installed check, or null when Event Log is 0.
// It has the check look at every value, so that a record can name them
// all; the answer stays the check's own.
const CHECK_OBSERVER *StartPollOut(INSTALLED_POLL_OUT *pPollOut);
// An installed poll that has run out, leaving the dialog open: the values
// that its last check found missing, or that the file could not be read
// whole (bRead FALSE).
void ReportInstalledPollOut(const INSTALLED_POLL_OUT *pPollOut, BOOL bRead);

#endif
