// Device management: the class table, the scan of present devices with
// their hardware-ID texts, the installing and installed checks, and the
// removal or disabling of devices.
#ifndef QUORVEL_DEVICE_H
#define QUORVEL_DEVICE_H

#include "platform/platform.h"

#define HARDWARE_ID_TEXT_SIZE 256

// What a scan's visitor answers for each visited device.
#define SCAN_CONTINUE 1
#define SCAN_STOP 0

typedef int (*DEVICE_VISITOR)(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData,
                              LPCSTR lpHardwareIdText, void *pContext);

// The setup class of a class name, or null when the name is not in the table.
const GUID *GetDeviceClassGuid(LPCSTR lpClassName);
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

int IsDeviceInstalling(void);
int IsDeviceInstalled(void);
void RemoveDevice(void);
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

#endif
