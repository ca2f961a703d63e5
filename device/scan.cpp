// The scan of the present devices of a setup class, each visited with its
// hardware-ID text.
#include "device/device.h"

// Reads the device's hardware-ID list into the HARDWARE_ID_TEXT_SIZE buffer
// and turns it into its text: the IDs joined by single commas, trailing
// commas removed (never the first character).  FALSE: skip the device.
BOOL ReadHardwareIdText(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData, LPSTR lpText)
{
    DWORD dwRequiredSize;
    DWORD i;
    int nLength;

    ZeroMemory(lpText, HARDWARE_ID_TEXT_SIZE);
    dwRequiredSize = 0;
    if (!SetupDiGetDeviceRegistryPropertyA(hDevInfo, pDevInfoData, SPDRP_HARDWAREID, NULL,
                                           (PBYTE)lpText, HARDWARE_ID_TEXT_SIZE,
                                           &dwRequiredSize)) {
        return FALSE;
    }
    if (dwRequiredSize <= 1) {
        return FALSE;
    }
    // A successful read never reports more than the buffer holds; the bound
    // keeps the loop inside the buffer whatever the library says.
    if (dwRequiredSize > HARDWARE_ID_TEXT_SIZE) {
        dwRequiredSize = HARDWARE_ID_TEXT_SIZE;
    }

    // Every terminator but the list's last one becomes a separator.
    for (i = 0; i + 1 < dwRequiredSize; i++) {
        if (lpText[i] == '\0') {
            lpText[i] = ',';
        }
    }
    // A list that fills the whole buffer without its final terminator loses
    // its last byte to the terminator, so the text always ends inside the
    // buffer with at most HARDWARE_ID_TEXT_SIZE - 1 characters.
    lpText[HARDWARE_ID_TEXT_SIZE - 1] = '\0';

    nLength = lstrlenA(lpText);
    for (i = (DWORD)(nLength - 1); i > 0 && lpText[i] == ','; i--) {
        lpText[i] = '\0';
    }
    return TRUE;
}

void VisitDeviceSet(HDEVINFO hDevInfo, DEVICE_VISITOR pVisitor, void *pContext)
{
    SP_DEVINFO_DATA devInfoData;
    char szHardwareIdText[HARDWARE_ID_TEXT_SIZE];
    DWORD dwIndex;

    ZeroMemory(&devInfoData, sizeof(devInfoData));
    devInfoData.cbSize = sizeof(SP_DEVINFO_DATA);

    // The index goes up by one per member whatever the visitor did to the
    // device: the set keeps removed and disabled members in their places.
    for (dwIndex = 0; SetupDiEnumDeviceInfo(hDevInfo, dwIndex, &devInfoData); dwIndex++) {
        if (!ReadHardwareIdText(hDevInfo, &devInfoData, szHardwareIdText)) {
            continue;
        }
        if (pVisitor(hDevInfo, &devInfoData, szHardwareIdText, pContext) == SCAN_STOP) {
            break;
        }
    }
}
