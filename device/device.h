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
// Reads "Class" of a device section into a CFG_TEXT_SIZE buffer (left empty
// when the section has none) and looks it up; null when the section has no
// class or one outside the table.
const GUID *ReadDeviceSectionClass(LPCSTR lpSection, LPSTR lpClassName);
// The class name of row nIndex of the class table (0, 1, 2, ...), in the
// order the rows are tested; null past the last row.
LPCSTR GetDeviceClassName(int nIndex);
BOOL ReadHardwareIdText(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData, LPSTR lpText);
// Visits every present device of the class whose hardware-ID text can be
// read; nonzero when the device set was opened.
BOOL ScanPresentDevices(const GUID *pClassGuid, DEVICE_VISITOR pVisitor, void *pContext);
// The enumeration of a scan over a set that is already open: every member
// whose hardware-ID text can be read, until the visitor answers stop.  The
// set stays open.
void VisitDeviceSet(HDEVINFO hDevInfo, DEVICE_VISITOR pVisitor, void *pContext);

// One look at the present devices of the setup classes, shared by the
// checks of one tick.  A class is scanned once, when a check first needs
// it: its device set stays open, with every visited device's record and
// hardware-ID text in memory, until ReleaseDeviceView.  Nothing of it may
// outlive the tick that made it.
typedef struct DEVICE_ENTRY {
    SP_DEVINFO_DATA devInfoData;
    BOOL bGone;      // removed by an earlier section: no longer present
    BOOL bSelected;  // selected by the section being handled
    char szText[HARDWARE_ID_TEXT_SIZE];
} DEVICE_ENTRY;

#define CLASS_VIEW_UNSCANNED 0
#define CLASS_VIEW_OPEN 1
#define CLASS_VIEW_FAILED 2

typedef struct CLASS_VIEW {
    int nState;
    HDEVINFO hDevInfo;
    DEVICE_ENTRY *pEntries;  // the visited devices in enumeration order
    DWORD *pdwOrder;         // their indexes, sorted by text (lstrcmpiA)
    DWORD dwCount;
    DWORD dwCapacity;
} CLASS_VIEW;

typedef struct DEVICE_VIEW {
    CLASS_VIEW aClasses[DEVICE_CLASS_COUNT];
} DEVICE_VIEW;

void InitDeviceView(DEVICE_VIEW *pView);
// Releases every device set and all memory of the view.
void ReleaseDeviceView(DEVICE_VIEW *pView);
// The class's devices, scanned on first use; null when its device set cannot
// be opened (or its devices cannot be held in memory).
CLASS_VIEW *GetClassView(DEVICE_VIEW *pView, const GUID *pClassGuid);
// Position in pdwOrder of the first device whose text equals the text,
// case-blind and whole (lstrcmpiA); the devices of equal text follow it in
// enumeration order.  dwCount when none does.
DWORD FindViewText(const CLASS_VIEW *pClass, LPCSTR lpText);
// Whether the device at position dwPosition of pdwOrder has the text.
BOOL IsViewTextAt(const CLASS_VIEW *pClass, DWORD dwPosition, LPCSTR lpText);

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
    // the table other than "Keyboard"; an unread list is empty.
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
} DEVICE_SECTIONS;

void InitDeviceSections(DEVICE_SECTIONS *pSections);
// Reads them; FALSE, with nothing read, when the read cannot be shown
// complete: the file could not be opened for reading before the first read
// and after the last with the same size and last write time, or the values
// could not be held in memory.
BOOL ReadDeviceSections(DEVICE_SECTIONS *pSections);
void ReleaseDeviceSections(DEVICE_SECTIONS *pSections);
// Value dwIndex (0, 1, ...) of a list of the read.
LPCSTR GetSectionValue(const DEVICE_SECTIONS *pSections, const SECTION_LIST *pList, DWORD dwIndex);

// Each makes its own read of the file and its own view of the devices; a
// read that cannot be shown complete is a check that did not succeed: 0,
// and nothing removed.
int IsDeviceInstalling(void);
int IsDeviceInstalled(void);
void RemoveDevice(void);
// The same checks on a read and a view that the caller made and releases.
int IsDeviceInstallingInView(const DEVICE_SECTIONS *pSections, DEVICE_VIEW *pView);
int IsDeviceInstalledInView(const DEVICE_SECTIONS *pSections, DEVICE_VIEW *pView);
void RemoveDeviceInView(const DEVICE_SECTIONS *pSections, DEVICE_VIEW *pView);
// A section of class "Keyboard" takes every device of its class as listed.
BOOL IsKeyboardClass(LPCSTR lpClassName);
// The rule of the installing check (prefix "Installing") and of the removal
// (no prefix): does the device section list the present device of its class
// with this hardware-ID text, or take it by the Keyboard rule?
BOOL IsDeviceListed(LPCSTR lpSection, LPCSTR lpClassName, LPCSTR lpHardwareIdText, LPCSTR lpPrefix);
// Whether a present device of the class has exactly this hardware-ID text
// (one scan; FALSE when the device set cannot be opened).
BOOL IsHardwareIdTextPresent(const GUID *pClassGuid, LPCSTR lpText);
// Whether a selected device of the section is disabled rather than removed;
// reads "Disable Device" anew on every call.
BOOL IsDisablingSection(LPCSTR lpSection);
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

extern int gbEventLog;

// Copies the wCount inserts into a new record and hands it to the thread
// pool; nothing when Event Log is 0, and nothing says so when it fails.
void QueueEventRecord(WORD wType, DWORD dwEventId, WORD wCount, const LPCSTR *apStrings);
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
void ReportInstalledPollOut(const DEVICE_SECTIONS *pSections, DEVICE_VIEW *pView);

#endif
