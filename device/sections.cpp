// The device list and the device sections as one tick reads them: every
// value its checks use, read once through the profile functions, and kept
// only when the file was the same from before the first read to after the
// last one.
#include "config/config.h"
#include "device/device.h"

#define FIRST_SECTION_CAPACITY 4
#define FIRST_VALUE_CAPACITY 16

// Room for one more item of an array of dwItemSize bytes each; FALSE when
// the memory cannot be had.
static BOOL GrowArray(void **ppItems, DWORD *pdwCapacity, DWORD dwCount, DWORD dwItemSize, DWORD dwFirst)
{
    DWORD dwCapacity;
    BYTE *pNew;
    const BYTE *pOld = (const BYTE *)*ppItems;
    DWORD i;

    if (dwCount < *pdwCapacity) {
        return TRUE;
    }
    dwCapacity = *pdwCapacity == 0 ? dwFirst : *pdwCapacity * 2;
    if (dwCapacity <= *pdwCapacity || dwCapacity > (DWORD)-1 / dwItemSize) {
        return FALSE;
    }
    pNew = (BYTE *)LocalAlloc(LMEM_FIXED, dwCapacity * dwItemSize);
    if (pNew == NULL) {
        return FALSE;
    }
    for (i = 0; i < dwCount * dwItemSize; i++) {
        pNew[i] = pOld[i];
    }
    LocalFree(*ppItems);
    *ppItems = pNew;
    *pdwCapacity = dwCapacity;
    return TRUE;
}

void InitDeviceSections(DEVICE_SECTIONS *pSections)
{
    pSections->pSections = NULL;
    pSections->dwCount = 0;
    pSections->dwCapacity = 0;
    pSections->pValues = NULL;
    pSections->dwValueCount = 0;
    pSections->dwValueCapacity = 0;
    pSections->dwReadFlags = READ_CHECKS;
}

// Reads "Class" of a device section into a CFG_TEXT_SIZE buffer (left empty
// when the section has none) and looks it up; null when the section has no
// class or one outside the table.
static const GUID *ReadDeviceSectionClass(LPCSTR lpSection, LPSTR lpClassName)
{
    if (!ReadConfigText(lpSection, CFG_KEY_CLASS, lpClassName))
        return NULL;
    return GetDeviceClassGuid(lpClassName);
}

BOOL IsDisablingSection(LPCSTR lpSection)
{
    return ReadConfigInt(lpSection, CFG_KEY_DISABLE_DEVICE, 0) != 0;
}

void ReleaseDeviceSections(DEVICE_SECTIONS *pSections)
{
    LocalFree(pSections->pSections);
    LocalFree(pSections->pValues);
    InitDeviceSections(pSections);
}

LPCSTR GetSectionValue(const DEVICE_SECTIONS *pSections, const SECTION_LIST *pList, DWORD dwIndex)
{
    return pSections->pValues[pList->dwFirst + dwIndex].szText;
}

// A numbered list, up to its first absent entry.
static BOOL ReadSectionList(DEVICE_SECTIONS *pSections, LPCSTR lpSection, LPCSTR lpFormat, SECTION_LIST *pList)
{
    int m;

    pList->dwFirst = pSections->dwValueCount;
    pList->dwCount = 0;
    for (m = 1; m > 0; m++) {
        if (!GrowArray((void **)&pSections->pValues, &pSections->dwValueCapacity, pSections->dwValueCount,
                       sizeof(SECTION_VALUE), FIRST_VALUE_CAPACITY)) {
            return FALSE;
        }
        if (!ReadConfigListEntry(lpSection, lpFormat, m, pSections->pValues[pSections->dwValueCount].szText)) {
            return TRUE;
        }
        pSections->dwValueCount++;
        pList->dwCount++;
    }
    return TRUE;
}

// What the checks use of a section.  A section without a class is passed
// over by all of them; the installed values of a class outside the table
// are read and pass; "Keyboard" takes its devices without its Installing
// HardwareID and HardwareID lists (a tool's report may ask for them).
static BOOL ReadSection(DEVICE_SECTIONS *pSections, DEVICE_SECTION *pSection)
{
    pSection->pClassGuid = ReadDeviceSectionClass(pSection->szName, pSection->szClassName);
    pSection->bDisable = FALSE;
    pSection->installing.dwFirst = pSection->installed.dwFirst = pSection->hardwareIds.dwFirst = 0;
    pSection->installing.dwCount = pSection->installed.dwCount = pSection->hardwareIds.dwCount = 0;
    if (!pSection->szClassName[0]) {
        return TRUE;
    }
    if (!ReadSectionList(pSections, pSection->szName, CFG_LIST_INSTALLED_FORMAT, &pSection->installed)) {
        return FALSE;
    }
    if (pSection->pClassGuid == NULL) {
        return TRUE;
    }
    pSection->bDisable = IsDisablingSection(pSection->szName);
    if (IsKeyboardClass(pSection->szClassName) && !(pSections->dwReadFlags & READ_KEYBOARD_LISTS)) {
        return TRUE;
    }
    return ReadSectionList(pSections, pSection->szName, CFG_LIST_INSTALLING_FORMAT, &pSection->installing) &&
           ReadSectionList(pSections, pSection->szName, CFG_LIST_HARDWARE_ID_FORMAT, &pSection->hardwareIds);
}

static BOOL ReadDeviceList(DEVICE_SECTIONS *pSections)
{
    DEVICE_SECTION *pSection;
    int n;

    for (n = 1; n > 0; n++) {
        if (!GrowArray((void **)&pSections->pSections, &pSections->dwCapacity, pSections->dwCount,
                       sizeof(DEVICE_SECTION), FIRST_SECTION_CAPACITY)) {
            return FALSE;
        }
        pSection = &pSections->pSections[pSections->dwCount];
        if (!ReadDeviceSectionName(n, pSection->szName)) {
            return TRUE;
        }
        if (!ReadSection(pSections, pSection)) {
            return FALSE;
        }
        pSections->dwCount++;
    }
    return TRUE;
}

// The file is held from before the first read to after the last, shared
// for reading only: Windows' profile reader still opens it, but no program
// can write, rename or delete it meanwhile, and the reads go to the held
// file by its own path, whatever a link on the way does.  One that has the
// file open for writing, or holds it without sharing, makes the first open
// fail.  Afterwards the name must still open the held file with the same
// size and last write time: a file put in its place by a program that the
// sharing does not stop shows there.  A read that fails either way is
// dropped whole.
BOOL ReadDeviceSections(DEVICE_SECTIONS *pSections, DWORD dwReadFlags)
{
    CONFIG_FILE_STAMP stamp;
    HANDLE hFile;
    BOOL bComplete;

    InitDeviceSections(pSections);
    pSections->dwReadFlags = dwReadFlags;
    hFile = OpenConfigFileStamp(&stamp);
    if (hFile == INVALID_HANDLE_VALUE) {
        return FALSE;
    }
    bComplete = ReadDeviceList(pSections) && IsConfigFileUnchanged(&stamp);
    CloseConfigFileStamp(hFile);
    if (!bComplete) {
        ReleaseDeviceSections(pSections);
    }
    return bComplete;
}
