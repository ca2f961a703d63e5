// Device management: the class table, the scan of present devices with
// their hardware-ID texts, the installing and installed checks, and the
// removal or disabling of devices.
#ifndef QUORVEL_DEVICE_H
#define QUORVEL_DEVICE_H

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
// The enumeration of a scan over a set that is already open: every member
// whose hardware-ID text can be read, until the visitor answers stop.  The
// set stays open.
void VisitDeviceSet(HDEVINFO hDevInfo, DEVICE_VISITOR pVisitor, void *pContext);

// One look at the present devices of the setup classes, shared by the
// checks of one tick.  A class is scanned once, when a check first needs
// it: its device set stays open, with every visited device's record and
// hardware-ID text in memory, until ReleaseDeviceView.  Nothing of it may
// outlive the tick that made it.  What it holds is private to device/.
typedef struct VIEW_STATE VIEW_STATE;

// What the checks tell a report while they decide (QuorvelProbe's check).
// A view with a report is a rehearsal: every check walks every device
// section and every value to the end, with the answer it would have given
// anyway, and the removal tells the report what it would do to each device
// instead of doing it (a device it would remove counts as gone for the
// sections behind, as a removal that succeeds does).  Any member may be
// null.
#define CHECK_INSTALLING 1
#define CHECK_INSTALLED 2
#define CHECK_REMOVAL 3

// The entry that took a device when the Keyboard rule took it.
#define KEYBOARD_RULE_ENTRY 0

typedef struct DEVICE_REPORT {
    void *pContext;
    // Device N of the list, as the check reaches it: the class name written
    // in its section (empty when none), its setup class (null when none or
    // not in the table) and how many devices of the class the view holds
    // (-1 when the class cannot be looked at; always -1 from the installed
    // check, which looks at the class for its values only).
    void (*OnSection)(void *pContext, int nCheck, int n, LPCSTR lpSection, LPCSTR lpClassName,
                      const GUID *pClassGuid, int nDevices);
    // Entry m of the section's list of the check (Installing HardwareID,
    // Installed HardwareID or HardwareID) and whether a device of the class
    // has its text.
    void (*OnValue)(void *pContext, int nCheck, int m, LPCSTR lpValue, BOOL bPresent);
    // A device the check takes, by entry m (KEYBOARD_RULE_ENTRY for the
    // Keyboard rule): the installing form it sees, or (the removal) a device
    // it would remove, or disable when bDisable.
    void (*OnDevice)(void *pContext, int nCheck, int m, HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData,
                     LPCSTR lpHardwareIdText, BOOL bDisable);
} DEVICE_REPORT;

typedef struct DEVICE_VIEW {
    VIEW_STATE *pState;             // allocated at the first scan
    const DEVICE_REPORT *pReport;   // null for the checks of the program
} DEVICE_VIEW;

void InitDeviceView(DEVICE_VIEW *pView);
// A view for a rehearsal that tells the report what the checks decide.
void InitReportingDeviceView(DEVICE_VIEW *pView, const DEVICE_REPORT *pReport);
// Releases every device set and all memory of the view.
void ReleaseDeviceView(DEVICE_VIEW *pView);
// The few questions a report asks of the view, each class scanned on first
// use as a check would.  The number of devices held of the class, -1 when
// the class cannot be looked at (not in the table, its set cannot be opened
// or its devices cannot be held).
int GetViewDeviceCount(DEVICE_VIEW *pView, const GUID *pClassGuid);
// Device i of the class in enumeration order (0, 1, ...): its set, record
// and hardware-ID text; FALSE past the last one.  They last until
// ReleaseDeviceView.
BOOL GetViewDevice(DEVICE_VIEW *pView, const GUID *pClassGuid, int i, HDEVINFO *phDevInfo,
                   SP_DEVINFO_DATA **ppDevInfoData, LPCSTR *ppHardwareIdText);

int IsDeviceInstalling(void);
int IsDeviceInstalled(void);
void RemoveDevice(void);
// The same checks against a view that the caller made and releases.
int IsDeviceInstallingInView(DEVICE_VIEW *pView);
int IsDeviceInstalledInView(DEVICE_VIEW *pView);
void RemoveDeviceInView(DEVICE_VIEW *pView);
// A section of class "Keyboard" takes every device of its class as listed.
BOOL IsKeyboardClass(LPCSTR lpClassName);
// Whether a selected device of the section is disabled rather than removed;
// reads "Disable Device" anew on every call.
BOOL IsDisablingSection(LPCSTR lpSection);
// Disables the device globally; the state change is made only when the
// class installer takes its parameters.
void DisableDevice(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData);

#endif
