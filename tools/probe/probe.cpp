// The report of QuorvelProbe.  Every verdict comes from the system's own
// code: the three checks run over one read and one view of the devices with
// an observer that sees every value and device, and the removal records
// what it would remove or disable instead of doing it.  The warnings about the file's text come
// from lint.cpp, the watch of the devices from watch.cpp.  Nothing here
// acts on a device.
//
// Each command gathers its report once, and then one of two printers
// writes it: the lines a technician reads, or (--json) one JSON document
// for a script.  The commands, their options and their usage are the rows
// of one table at the end of this file.
#include <stdio.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "device/device.h"
#include "shared/profile_syntax.h"
#include "tools/probe/json_writer.h"
#include "tools/probe/lint.h"
#include "tools/probe/probe_report.h"
#include "tools/probe/replay.h"
#include "tools/probe/sha256.h"

#ifndef QUORVEL_VERSION_TEXT
#define QUORVEL_VERSION_TEXT "0.0.0"
#endif
#ifndef QUORVEL_VERSION_DOTTED
#define QUORVEL_VERSION_DOTTED "0.0.0.0"
#endif

static const char kHexDigits[] = "0123456789ABCDEF";

static void AppendHex(std::string *pText, unsigned char u)
{
    *pText += "\\x";
    *pText += kHexDigits[u >> 4];
    *pText += kHexDigits[u & 15];
}

std::string VisibleText(const std::string &text)
{
    std::string visible;
    size_t i;

    for (i = 0; i < text.size(); i++) {
        unsigned char u = (unsigned char)text[i];
        BOOL bBlankBeside = (i > 0 && text[i - 1] == ' ') || (i + 1 < text.size() && text[i + 1] == ' ');
        if (u < 0x20 || u == 0x7F) {
            AppendHex(&visible, u);
        } else if (i == 0 && (u == '[' || u == ';')) {
            AppendHex(&visible, u);
        } else if (u == ';' && i + 1 < text.size() && text[i + 1] == ' ') {
            AppendHex(&visible, u);
        } else if (u == ' ' && (i == 0 || i + 1 == text.size() || bBlankBeside)) {
            AppendHex(&visible, u);
        } else {
            visible += text[i];
        }
    }
    return visible;
}

// Every line goes out with its control bytes written visibly, so that no
// text of a device or a file can start a line of its own.
void Emit(PROBE *pProbe, const std::string &text)
{
    std::string visible;

    for (char c : text) {
        unsigned char u = (unsigned char)c;
        if (u < 0x20 || u == 0x7F) {
            AppendHex(&visible, u);
        } else {
            visible += c;
        }
    }
    pProbe->pOutput(visible.c_str(), pProbe->pContext);
}

std::string Number(long long n)
{
    return std::to_string(n);
}

std::string SecondsText(unsigned long ms)
{
    char sz[32];
    unsigned long ulCentis = (ms + 5) / 10;

    wsprintfA(sz, "%lu.%02lu s", ulCentis / 100, ulCentis % 100);
    return sz;
}

bool ParseNumber(const std::string &text, long long *pNumber)
{
    const long long nLargest = 999999999999999999LL;
    long long n = 0;

    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        n = n > nLargest / 10 ? nLargest : n * 10 + (c - '0');
    }
    *pNumber = n > nLargest ? nLargest : n;
    return true;
}

void ReadFleetFields(FLEET_FIELDS *pFields)
{
    char szComputer[MAX_COMPUTERNAME_LENGTH + 1];
    char szTime[32];
    DWORD cchComputer = MAX_COMPUTERNAME_LENGTH + 1;
    SYSTEMTIME now;

    if (!GetComputerNameA(szComputer, &cchComputer)) {
        szComputer[0] = 0;
    }
    GetSystemTime(&now);
    wsprintfA(szTime, "%04u-%02u-%02uT%02u:%02u:%02uZ", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
              now.wSecond);
    pFields->computer = szComputer;
    pFields->time = szTime;
}

// ---- list

// What a technician needs to pick a device: beside its text, its name, its
// instance ID and its state.
typedef struct LISTED_DEVICE {
    std::string text;
    std::string description;  // friendly name, else device description; may be empty
    std::string instanceId;   // empty when it cannot be read
    std::string state;        // "working", "disabled", "problem N" or "unknown"
    int nProblem;             // -1 when the state cannot be read
} LISTED_DEVICE;

// Gives the property as text, or an empty string when the call fails. A caller therefore cannot
// tell an absent property from an empty one, and ReadListedDevice relies on this to fall back from
// one name to the next.
static std::string ReadTextProperty(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData, DWORD dwProperty)
{
    BYTE abBuffer[PROBE_PROPERTY_SIZE];
    DWORD dwRequiredSize = 0;

    // The zeroed buffer, with one byte less offered to the call, keeps a terminator behind the
    // data even when the registry value was stored without one. The conversion to a string below
    // needs it.
    ZeroMemory(abBuffer, sizeof(abBuffer));
    if (!SetupDiGetDeviceRegistryPropertyA(hDevInfo, pDevInfoData, dwProperty, NULL, abBuffer,
                                           sizeof(abBuffer) - 1, &dwRequiredSize)) {
        return std::string();
    }
    return std::string((const char *)abBuffer);
}

// Returns an empty string when the ID cannot be read. The reports turn that into null in JSON, or
// into (unknown) in the list, so an empty result must not be taken for an ID.
std::string ReadDeviceInstanceId(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData)
{
    char szId[PROBE_PROPERTY_SIZE];
    DWORD dwRequiredSize = 0;

    ZeroMemory(szId, sizeof(szId));
    if (!SetupDiGetDeviceInstanceIdA(hDevInfo, pDevInfoData, szId, sizeof(szId) - 1, &dwRequiredSize)) {
        return std::string();
    }
    return szId;
}

// Fills the whole entry for one device. The name falls back from the friendly name to the device
// description, and the state comes from the configuration manager and not from the device set.
static void ReadListedDevice(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData, LPCSTR lpText,
                             LISTED_DEVICE *pDevice)
{
    ULONG ulStatus = 0;
    ULONG ulProblem = 0;

    pDevice->text = lpText;
    pDevice->description = ReadTextProperty(hDevInfo, pDevInfoData, SPDRP_FRIENDLYNAME);
    if (pDevice->description.empty()) {
        pDevice->description = ReadTextProperty(hDevInfo, pDevInfoData, SPDRP_DEVICEDESC);
    }
    pDevice->instanceId = ReadDeviceInstanceId(hDevInfo, pDevInfoData);
    // A failed status call does not drop the device from the list: it stays with the state unknown
    // and the problem number -1, which ListDevices writes as null.
    if (CM_Get_DevNode_Status(&ulStatus, &ulProblem, pDevInfoData->DevInst, 0) != CR_SUCCESS) {
        pDevice->state = "unknown";
        pDevice->nProblem = -1;
        return;
    }
    // The problem number counts only while the status flag says there is a problem, so without the
    // flag it is set to 0, which means working below.
    if (!(ulStatus & DN_HAS_PROBLEM)) {
        ulProblem = 0;
    }
    pDevice->nProblem = (int)ulProblem;
    // A problem number of 28 gives the state "problem 28", CM_PROB_DISABLED gives "disabled" and 0
    // gives "working". The number itself stays in nProblem in all three cases.
    pDevice->state = ulProblem == CM_PROB_DISABLED ? std::string("disabled")
                     : ulProblem != 0             ? "problem " + Number((int)ulProblem)
                                                  : std::string("working");
}

// The devices of the class as one look sees them.
static BOOL ListClassDevices(DEVICE_VIEW *pView, const GUID *pClassGuid, std::vector<LISTED_DEVICE> *pDevices)
{
    // A negative count means that the device set could not be opened. The loop then does not run
    // and the function returns FALSE, while a class without devices gives 0, an empty list and
    // TRUE.
    int nCount = GetViewDeviceCount(pView, pClassGuid);
    HDEVINFO hDevInfo;
    SP_DEVINFO_DATA *pDevInfoData;
    LPCSTR lpText;
    int i;

    for (i = 0; i < nCount && GetViewDevice(pView, pClassGuid, i, &hDevInfo, &pDevInfoData, &lpText); i++) {
        pDevices->push_back(LISTED_DEVICE());
        // The entry is added first and filled in place through back(), which is valid until the
        // next push_back.
        ReadListedDevice(hDevInfo, pDevInfoData, lpText, &pDevices->back());
    }
    return nCount >= 0;
}

// One class of the listing: the devices of it that the listing shows.
typedef struct LISTED_CLASS {
    std::string name;
    BOOL bOpened;
    std::vector<LISTED_DEVICE> devices;
} LISTED_CLASS;

typedef struct LIST_REPORT {
    std::string match;  // the text of --match; empty: every device
    std::vector<LISTED_CLASS> classes;
    FLEET_FIELDS fleet;
} LIST_REPORT;

// Case-blind: whether the text holds the part.
static BOOL HoldsText(const std::string &text, const std::string &part)
{
    size_t i;
    size_t k;

    for (i = 0; i + part.size() <= text.size(); i++) {
        for (k = 0; k < part.size() && ProfileFold(text[i + k]) == ProfileFold(part[k]); k++) {
        }
        if (k == part.size()) {
            return TRUE;
        }
    }
    return FALSE;
}

static BOOL IsDeviceMatched(const LISTED_DEVICE &device, const std::string &match)
{
    return match.empty() || HoldsText(device.text, match) || HoldsText(device.description, match) ||
           HoldsText(device.instanceId, match);
}

// The classes the listing shows: every class of the table, or the one named;
// with a text to match, the devices whose hardware-ID text, name or instance
// ID hold it, and only the classes with such a device (or whose set could
// not be opened, since it may hold one), unless the class was named.
static void GatherList(LPCSTR lpClassName, const std::string &match, LIST_REPORT *pReport)
{
    LPCSTR lpName;
    DEVICE_VIEW view;
    int i;

    pReport->match = match;
    InitDeviceView(&view);
    for (i = 0; (lpName = GetDeviceClassName(i)) != NULL; i++) {
        std::vector<LISTED_DEVICE> devices;
        LISTED_CLASS listed;
        if (lpClassName != NULL && lstrcmpiA(lpClassName, lpName) != 0) {
            continue;
        }
        listed.name = lpName;
        listed.bOpened = ListClassDevices(&view, GetDeviceClassGuid(lpName), &devices);
        for (const LISTED_DEVICE &device : devices) {
            if (IsDeviceMatched(device, match)) {
                listed.devices.push_back(device);
            }
        }
        if (lpClassName == NULL && !match.empty() && listed.bOpened && listed.devices.empty()) {
            continue;
        }
        pReport->classes.push_back(listed);
    }
    ReleaseDeviceView(&view);
    ReadFleetFields(&pReport->fleet);
}

// A device's texts are written with VisibleText: none can pass for a class
// header, a device's comment or one of its fields.
static void PrintListText(PROBE *pProbe, const LIST_REPORT *pReport)
{
    Emit(pProbe, "; Present devices by class.  Each line under [<class>] is the hardware-ID");
    Emit(pProbe, "; text of one device, exactly as a HardwareID value of the configuration");
    Emit(pProbe, "; must spell it; the comment below it gives the device's name, its");
    Emit(pProbe, "; instance ID and its state.");
    for (const LISTED_CLASS &listed : pReport->classes) {
        Emit(pProbe, "[" + listed.name + "]");
        for (const LISTED_DEVICE &device : listed.devices) {
            Emit(pProbe, VisibleText(device.text));
            Emit(pProbe, "; " + (device.description.empty() ? std::string("(no name)") : VisibleText(device.description)) +
                             "; instance " +
                             (device.instanceId.empty() ? std::string("(unknown)") : VisibleText(device.instanceId)) +
                             "; " + device.state);
        }
        if (!listed.bOpened) {
            Emit(pProbe, "; the device set of this class could not be opened");
        } else if (listed.devices.empty()) {
            Emit(pProbe, pReport->match.empty() ? std::string("; no present device")
                                                : "; no present device matches \"" + VisibleText(pReport->match) + "\"");
        }
    }
    if (pReport->classes.empty()) {
        Emit(pProbe, "; no present device of any class matches \"" + VisibleText(pReport->match) + "\"");
    }
}

static void PrintListJson(PROBE *pProbe, const LIST_REPORT *pReport)
{
    JsonWriter json;

    json.BeginObject().Key("command").String("list").Key("classes").BeginArray();
    for (const LISTED_CLASS &listed : pReport->classes) {
        json.BeginObject().Key("class").String(listed.name).Key("opened").Bool(listed.bOpened != FALSE);
        json.Key("devices").BeginArray();
        for (const LISTED_DEVICE &device : listed.devices) {
            json.String(device.text);
        }
        json.EndArray().Key("details").BeginArray();
        for (const LISTED_DEVICE &device : listed.devices) {
            json.BeginObject().Key("text").String(device.text);
            json.Key("description").OptionalString(device.description);
            json.Key("instanceId").OptionalString(device.instanceId);
            json.Key("state").String(device.state).Key("problem");
            if (device.nProblem < 0) {
                json.Null();
            } else {
                json.Number(device.nProblem);
            }
            json.EndObject();
        }
        json.EndArray().EndObject();
    }
    json.EndArray();
    json.Key("computer").String(pReport->fleet.computer).Key("time").String(pReport->fleet.time);
    json.EndObject();
    Emit(pProbe, json.Text());
}

// ---- check

// A present device that a check takes, and the list entry that took it
// (KEYBOARD_RULE_ENTRY for the Keyboard rule).
typedef struct MATCH {
    std::string text;
    std::string instanceId;
    int nEntry;
    DWORD dwDevInst;  // which device
} MATCH;

// A value of a list as the check that reads it found it.
typedef struct LIST_VALUE {
    int nEntry;
    std::string value;
    BOOL bPresent;
} LIST_VALUE;

// What the checks decided about one device section, as they told it.
typedef struct SECTION_REPORT {
    // The number n of the Device n entry, counted from 1. The report stands at index n - 1 of
    // DECISIONS::sections.
    int nDevice;
    std::string section;
    std::string className;  // empty: no Class
    const GUID *pClassGuid;
    BOOL bKeyboard;
    int nDevices;  // -1: the class cannot be looked at
    // These three lists hold what the section configures. The two value lists below hold what a
    // check reported while it ran, so they can be shorter, for example when a check passes the
    // section over.
    std::vector<std::string> installingIds;
    std::vector<std::string> installedIds;
    std::vector<std::string> hardwareIds;
    std::vector<LIST_VALUE> installingValues;
    std::vector<LIST_VALUE> installedValues;
    std::vector<MATCH> installing;
    // Chooses the wording between disable and remove. Decide sets it from the section that was
    // read, so for a known class it is right even when no device matched.
    BOOL bDisable;
    std::vector<MATCH> removal;
} SECTION_REPORT;

// The decisions of the three checks over one view of the devices.
typedef struct DECISIONS {
    std::vector<SECTION_REPORT> sections;
    // Points into the vector above, so it is invalid once that vector grows. OnReportedSection
    // sets it anew at each call, and NULL makes the other two callbacks ignore what they are told.
    SECTION_REPORT *pCurrent;  // the section the check is at
    int nInstalling;
    int nInstalled;
    int nKnown;  // device sections with a known class
    std::string reason;  // why the configuration cannot work; empty when it can
} DECISIONS;

// The section of the read that a check is at: its report, made by the
// first check that reaches it.
static void OnReportedSection(void *pContext, int nCheck, DWORD n, const DEVICE_SECTION *pSection, int nDevices)
{
    DECISIONS *pDecisions = (DECISIONS *)pContext;
    SECTION_REPORT *pReport;

    if (n == pDecisions->sections.size()) {
        pDecisions->sections.push_back(SECTION_REPORT());
        pReport = &pDecisions->sections.back();
        pReport->nDevice = (int)n + 1;
        pReport->section = pSection->szName;
        pReport->className = pSection->szClassName;
        pReport->pClassGuid = pSection->pClassGuid;
        pReport->bKeyboard = pSection->pClassGuid != NULL && IsKeyboardClass(pSection->szClassName);
        pReport->nDevices = nDevices;
        pReport->bDisable = FALSE;
    }
    pDecisions->pCurrent = n < pDecisions->sections.size() ? &pDecisions->sections[n] : NULL;
}

// Every value and device is to be seen: the checks go on to the end.
static int OnReportedValue(void *pContext, int nCheck, int m, LPCSTR lpValue, BOOL bPresent)
{
    DECISIONS *pDecisions = (DECISIONS *)pContext;
    LIST_VALUE value;

    if (pDecisions->pCurrent == NULL) {
        return SCAN_CONTINUE;
    }
    value.nEntry = m;
    value.value = lpValue;
    value.bPresent = bPresent;
    if (nCheck == CHECK_INSTALLING) {
        pDecisions->pCurrent->installingValues.push_back(value);
    } else {
        pDecisions->pCurrent->installedValues.push_back(value);
    }
    return SCAN_CONTINUE;
}

static void AddMatch(std::vector<MATCH> *pMatches, int m, HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData,
                     LPCSTR lpHardwareIdText)
{
    MATCH match;

    match.text = lpHardwareIdText;
    match.instanceId = ReadDeviceInstanceId(hDevInfo, pDevInfoData);
    match.nEntry = m;
    match.dwDevInst = pDevInfoData->DevInst;
    pMatches->push_back(match);
}

static int OnReportedDevice(void *pContext, int nCheck, int m, HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData,
                            LPCSTR lpHardwareIdText)
{
    DECISIONS *pDecisions = (DECISIONS *)pContext;

    if (pDecisions->pCurrent == NULL) {
        return SCAN_CONTINUE;
    }
    // A device that several values name is seen once, by the first.
    for (const MATCH &seen : pDecisions->pCurrent->installing) {
        if (seen.dwDevInst == pDevInfoData->DevInst) {
            return SCAN_CONTINUE;
        }
    }
    AddMatch(&pDecisions->pCurrent->installing, m, hDevInfo, pDevInfoData, lpHardwareIdText);
    return SCAN_CONTINUE;
}

// The removal's action for the probe: the device is recorded, not touched,
// and counts as done, so that the sections behind see what they would see
// after Quorvel's removal.
static BOOL RecordDeviceAction(void *pContext, DWORD n, const DEVICE_SECTION *pSection, int m, HDEVINFO hDevInfo,
                               SP_DEVINFO_DATA *pDevInfoData, LPCSTR lpHardwareIdText)
{
    DECISIONS *pDecisions = (DECISIONS *)pContext;

    if (n < pDecisions->sections.size()) {
        AddMatch(&pDecisions->sections[n].removal, m, hDevInfo, pDevInfoData, lpHardwareIdText);
    }
    return TRUE;
}

static void CopyList(const DEVICE_SECTIONS *pSections, const SECTION_LIST *pList, std::vector<std::string> *pValues)
{
    DWORD m;

    for (m = 0; m < pList->dwCount; m++) {
        pValues->push_back(GetSectionValue(pSections, pList, m));
    }
}

#define UNREAD_REASON                                                                                             \
    "the file could not be read whole: another program holds it, or it changed while it was read; check again"
#define NO_COPY_REASON                                                                                            \
    "Windows' reading could not be checked: the file begins with a UTF-8 mark, which Windows reads otherwise "   \
    "than the reader here, and no copy for Windows' reading could be made in the temporary folder or a "        \
    "fallback folder"

// Runs the system's three checks over one read of the file and a view of
// their own, watching them decide; the removal records what it would do.
// Nothing is acted on.
static void Decide(DECISIONS *pDecisions)
{
    CHECK_OBSERVER observer;
    DEVICE_SECTIONS sections;
    DEVICE_VIEW view;
    const DEVICE_SECTION *pSection;
    BOOL bRead;

    observer.pContext = pDecisions;
    observer.OnSection = OnReportedSection;
    observer.OnValue = OnReportedValue;
    observer.OnDevice = OnReportedDevice;
    pDecisions->pCurrent = NULL;
    pDecisions->nInstalling = 0;
    pDecisions->nInstalled = 0;
    InitDeviceView(&view);
    // The lists shown are those of the read, a Keyboard section's too,
    // which no check reads.
    bRead = ReadDeviceSections(&sections, READ_KEYBOARD_LISTS);
    if (bRead) {
        pDecisions->nInstalling = IsDeviceInstallingInView(&sections, &view, &observer);
        pDecisions->nInstalled = IsDeviceInstalledInView(&sections, &view, &observer);
        RemoveDeviceInView(&sections, &view, RecordDeviceAction, pDecisions);
    }
    ReleaseDeviceView(&view);
    pDecisions->pCurrent = NULL;

    pDecisions->nKnown = 0;
    for (SECTION_REPORT &section : pDecisions->sections) {
        if (section.pClassGuid == NULL || section.nDevice < 1 || (DWORD)section.nDevice > sections.dwCount) {
            continue;
        }
        pSection = &sections.pSections[section.nDevice - 1];
        pDecisions->nKnown++;
        CopyList(&sections, &pSection->installed, &section.installedIds);
        CopyList(&sections, &pSection->installing, &section.installingIds);
        CopyList(&sections, &pSection->hardwareIds, &section.hardwareIds);
        section.bDisable = pSection->bDisable;
    }
    ReleaseDeviceSections(&sections);
    if (!bRead) {
        pDecisions->reason = UNREAD_REASON;
    } else if (pDecisions->sections.empty()) {
        pDecisions->reason = "the device list is empty: [Remove Device] has no Device 1";
    } else if (pDecisions->nKnown == 0) {
        pDecisions->reason = "no device section has a known class";
    }
}

#define WINDOWS_NOT_NEEDED 0
#define WINDOWS_DECIDED 1
#define WINDOWS_NO_COPY 2

// What Windows' reader would decide, when the file's lines show that it
// reads the file otherwise than the reader in use can be trusted to (a
// UTF-8 mark, which Wine's reader skips and Windows' keeps): the same
// checks over a copy that any reader reads as Windows reads the original.
// WINDOWS_NOT_NEEDED when the file needs no such copy, WINDOWS_NO_COPY when
// the copy cannot be made or written.
static int DecideAsWindows(const std::vector<char> &bytes, DECISIONS *pDecisions)
{
    std::vector<char> copy;
    char szSaved[CFG_TEXT_SIZE];
    char szCopy[CFG_TEXT_SIZE];
    FILE *file;
    bool bWritten;

    if (!LintWindowsCopy(bytes, &copy)) {
        return WINDOWS_NOT_NEEDED;
    }
    if (!ProbeTempFile(szCopy)) {
        return WINDOWS_NO_COPY;
    }
    file = fopen(szCopy, "wb");
    bWritten = file != NULL && fwrite(copy.data(), 1, copy.size(), file) == copy.size();
    if (file != NULL && fclose(file) != 0) {
        bWritten = false;
    }
    if (bWritten) {
        lstrcpyA(szSaved, gszCfgFile);
        lstrcpyA(gszCfgFile, szCopy);
        Decide(pDecisions);
        lstrcpyA(gszCfgFile, szSaved);
        // What could not be read whole is the copy, not the site's file.
        if (pDecisions->reason == UNREAD_REASON) {
            pDecisions->reason = std::string("the copy made for Windows' reading, ") + szCopy +
                                 ", could not be read whole: another program held it or changed it while it was "
                                 "read; check again";
        }
    }
    remove(szCopy);
    return bWritten ? WINDOWS_DECIDED : WINDOWS_NO_COPY;
}

// What check found: the file, the checks' decisions (and Windows', where
// its reader reads the file otherwise), the warnings and the exit code.
typedef struct CHECK_REPORT {
    BOOL bFound;
    std::string file;    // the full path when it could be made, else the name as given
    std::string reason;  // why the configuration cannot work; empty when it can
    std::vector<char> bytes;
    DECISIONS decisions;
    DECISIONS windows;
    int nWindows;   // WINDOWS_NOT_NEEDED, WINDOWS_DECIDED or WINDOWS_NO_COPY
    BOOL bDiffers;  // Windows' reader decides otherwise than the one here
    LintResult lint;
    int nExitCode;
    FLEET_FIELDS fleet;
} CHECK_REPORT;

// The configuration beside the probe: the folder of its own path and the
// program's file name.  FALSE when that does not fit the buffer.
BOOL GetDefaultConfigName(LPSTR lpName)
{
    DWORD dwLength;
    int nFolder;
    int i;

    lpName[0] = 0;
    dwLength = GetModuleFileNameA(NULL, lpName, CFG_TEXT_SIZE);
    // GetModuleFileNameA returns 0 on failure and the buffer size when the path was cut, so both
    // ends of the range are refused. A cut path could name another folder.
    if (dwLength == 0 || dwLength >= CFG_TEXT_SIZE) {
        lpName[0] = 0;
        return FALSE;
    }
    lpName[CFG_TEXT_SIZE - 1] = 0;
    nFolder = 0;
    for (i = 0; lpName[i]; i++) {
        if (lpName[i] == '\\' || lpName[i] == '/') {
            nFolder = i + 1;
        }
    }
    // With >= there is still room for the terminator: the folder and the name together may take at
    // most CFG_TEXT_SIZE - 1 characters.
    if (nFolder + lstrlenA(PROBE_CONFIG_NAME) >= CFG_TEXT_SIZE) {
        lpName[0] = 0;
        return FALSE;
    }
    lpName[nFolder] = 0;
    lstrcatA(lpName, PROBE_CONFIG_NAME);
    return TRUE;
}

static std::string FileNameOf(const std::string &path)
{
    size_t nFolder = path.find_last_of("\\/");
    return nFolder == std::string::npos ? path : path.substr(nFolder + 1);
}

// Why the file is not there.  Notepad saves "Quorvel.CFG" as
// "Quorvel.CFG.txt" unless told otherwise, and Explorer hides the .txt, so
// a file of the name with .txt added is named with the fix.
static std::string NotFoundReason(const std::string &path)
{
    char szBeside[CFG_TEXT_SIZE];
    std::string txt = path + ".txt";

    if (txt.size() < CFG_TEXT_SIZE && ProbeLocateFile(txt.c_str(), szBeside)) {
        return "the configuration file was not found, but " + FileNameOf(txt) +
               " is beside it: Notepad added .txt when it saved; rename it to " + FileNameOf(path);
    }
    return "the configuration file was not found";
}

static int CheckExitCode(const CHECK_REPORT *pReport)
{
    return !pReport->reason.empty()          ? PROBE_EXIT_CANNOT_WORK
           : pReport->lint.WarningCount() > 0 ? PROBE_EXIT_WARNINGS
                                               : PROBE_EXIT_CLEAN;
}

static void GatherCheck(LPCSTR lpName, CHECK_REPORT *pReport)
{
    char szDefault[CFG_TEXT_SIZE];
    char szPath[CFG_TEXT_SIZE];
    DEVICE_VIEW view;
    const DECISIONS *pVerdict;
    BOOL bWindows;

    pReport->bFound = FALSE;
    pReport->nWindows = WINDOWS_NOT_NEEDED;
    pReport->bDiffers = FALSE;
    ReadFleetFields(&pReport->fleet);
    if (lpName == NULL && !GetDefaultConfigName(szDefault)) {
        pReport->file = "the probe's own path is too long";
        pReport->reason = "the configuration file was not found";
    } else {
        lpName = lpName != NULL ? lpName : szDefault;
        szPath[0] = 0;
        if (lstrlenA(lpName) >= CFG_TEXT_SIZE || !ProbeLocateFile(lpName, szPath)) {
            pReport->file = szPath[0] ? szPath : lpName;
            pReport->reason = NotFoundReason(pReport->file);
        } else {
            szPath[CFG_TEXT_SIZE - 1] = 0;
            pReport->file = szPath;
            if (!ReadConfigBytes(szPath, &pReport->bytes)) {
                pReport->reason = "the configuration file was not found: it cannot be read";
            } else {
                pReport->bFound = TRUE;
            }
        }
    }
    if (!pReport->bFound) {
        pReport->nExitCode = PROBE_EXIT_CANNOT_WORK;
        return;
    }
    lstrcpyA(gszCfgFile, szPath);

    // The lint looks at the devices as they are: the checks' own view has
    // taken out what their removal recorded.
    Decide(&pReport->decisions);
    InitDeviceView(&view);
    LintConfig(pReport->bytes, &view, &pReport->lint);
    ReleaseDeviceView(&view);

    // The exit code is Windows' case.
    pReport->nWindows = DecideAsWindows(pReport->bytes, &pReport->windows);
    bWindows = pReport->nWindows == WINDOWS_DECIDED;
    // Never the reading here in Windows' place: without the copy the exit
    // code says that the file could not be checked.
    if (pReport->nWindows == WINDOWS_NO_COPY) {
        pReport->windows.nInstalling = pReport->windows.nInstalled = 0;
        pReport->windows.reason = NO_COPY_REASON;
        bWindows = TRUE;
    }
    pVerdict = bWindows ? &pReport->windows : &pReport->decisions;
    pReport->bDiffers = bWindows && (pReport->windows.nInstalling != pReport->decisions.nInstalling ||
                                     pReport->windows.nInstalled != pReport->decisions.nInstalled ||
                                     pReport->windows.reason != pReport->decisions.reason);
    pReport->reason = pVerdict->reason;
    pReport->nExitCode = CheckExitCode(pReport);
}

// ---- check: the text

static std::string EntryName(const MATCH &match, LPCSTR lpList, LPCSTR lpRule)
{
    if (match.nEntry == KEYBOARD_RULE_ENTRY) {
        return std::string(" (") + lpRule + ")";
    }
    return std::string(" = ") + lpList + Number(match.nEntry);
}

// bInstalled: whether the installed check passes, without which the removal
// does not run.
static void PrintDeviceSectionText(PROBE *pProbe, const SECTION_REPORT *pReport, BOOL bInstalled)
{
    LPCSTR lpAction = pReport->bDisable ? "disabled" : "removed";
    LPCSTR lpWhen = bInstalled ? "" : " once every Installed HardwareID is present";
    BOOL bListed = FALSE;

    Emit(pProbe, "Device " + Number(pReport->nDevice) + "=" + pReport->section);
    if (pReport->className.empty()) {
        Emit(pProbe, "  Class: absent; every check passes the section over");
        return;
    }
    if (pReport->pClassGuid == NULL) {
        Emit(pProbe, "  Class=" + pReport->className + ": unknown class; every check passes the section over");
        return;
    }
    Emit(pProbe, "  Class=" + pReport->className + ": known class");
    if (pReport->nDevices >= 0) {
        Emit(pProbe, "  Present devices of the class: " + Number(pReport->nDevices));
    } else {
        Emit(pProbe, "  The device set of the class could not be opened: the installing check and the");
        Emit(pProbe, "  removal pass the section over, the installed check finds every value missing");
    }

    for (const MATCH &match : pReport->installing) {
        Emit(pProbe, "  Installing form: seen: " + match.text +
                         EntryName(match, "Installing HardwareID ", "Keyboard: any device"));
    }
    if (pReport->installing.empty()) {
        Emit(pProbe, "  Installing form: not seen");
        if (pReport->bKeyboard) {
            Emit(pProbe, "    (Keyboard: any device of the class would do, and none is present)");
        } else {
            for (const LIST_VALUE &value : pReport->installingValues) {
                Emit(pProbe, "    Installing HardwareID " + Number(value.nEntry) + "=" + value.value +
                                 ": no present device of the class has this text");
                bListed = TRUE;
            }
            if (!bListed && pReport->installingIds.empty()) {
                Emit(pProbe, "    (the section has no Installing HardwareID 1)");
            }
        }
    }

    for (const LIST_VALUE &value : pReport->installedValues) {
        Emit(pProbe, "  Installed HardwareID " + Number(value.nEntry) + "=" + value.value + ": " +
                         (value.bPresent ? "present" : "missing"));
    }
    if (pReport->installedValues.empty()) {
        Emit(pProbe, "  Installed HardwareID: none listed (the section requires nothing)");
    }

    for (const MATCH &match : pReport->removal) {
        Emit(pProbe, std::string("  Would be ") + lpAction + lpWhen + ": " + match.text +
                         EntryName(match, "HardwareID ", "Keyboard: every device of the class"));
    }
    if (pReport->removal.empty()) {
        Emit(pProbe, "  Would be removed or disabled: nothing (no present device is selected)");
    }
}

static std::string InstallingWords(int nInstalling)
{
    return nInstalling ? "a configured device is in its installing form: the repair would start"
                       : "no configured device is in its installing form";
}

// A result of 0 has two causes that need different words: an empty device list, or a value that is
// missing. The list is therefore looked at before a missing value is named.
static std::string InstalledWords(const DECISIONS &decisions)
{
    return decisions.nInstalled ? "no Installed HardwareID value is missing: the removal would run"
           : decisions.sections.empty()
               ? "the device list is empty: the repair would go on waiting"
               : "an Installed HardwareID value is missing: the repair would go on waiting";
}

static void PrintCheckText(PROBE *pProbe, const CHECK_REPORT *pReport)
{
    const DECISIONS &decisions = pReport->decisions;
    const LintResult &lint = pReport->lint;

    if (!pReport->bFound) {
        Emit(pProbe, "Configuration file not found: " + pReport->file);
        Emit(pProbe, "Exit code " + Number(pReport->nExitCode) + ": the configuration cannot work: " + pReport->reason);
        return;
    }
    Emit(pProbe, "Configuration file: " + pReport->file);
    for (const SECTION_REPORT &section : decisions.sections) {
        PrintDeviceSectionText(pProbe, &section, decisions.nInstalled != 0);
    }
    if (decisions.sections.empty()) {
        Emit(pProbe, "The device list is empty: [Remove Device] has no Device 1; no check finds a device");
    }
    Emit(pProbe, "");
    Emit(pProbe, "IsDeviceInstalling: " + Number(decisions.nInstalling) + " (" +
                     InstallingWords(decisions.nInstalling) + ")");
    Emit(pProbe, "IsDeviceInstalled: " + Number(decisions.nInstalled) + " (" + InstalledWords(decisions) + ")");
    if (pReport->nWindows == WINDOWS_NO_COPY) {
        Emit(pProbe, "On Windows: not checked: " + pReport->windows.reason + ". The exit code is " +
                         Number(pReport->nExitCode) + ".");
    } else if (pReport->bDiffers) {
        Emit(pProbe, "On Windows: the reader here skips the file's UTF-8 mark, Windows' reader does not; Windows "
                     "would decide IsDeviceInstalling: " +
                         Number(pReport->windows.nInstalling) + ", IsDeviceInstalled: " +
                         Number(pReport->windows.nInstalled) +
                         (pReport->windows.reason.empty() ? std::string() : "; " + pReport->windows.reason) +
                         ". The exit code is Windows' case.");
    }

    Emit(pProbe, "");
    for (const LintWarning &warning : lint.warnings) {
        if (warning.bNote) {
            Emit(pProbe, "Note: " + warning.message);
        }
    }
    if (lint.WarningCount() == 0) {
        Emit(pProbe, "No warnings: Windows reads this file as it is written.");
    } else {
        Emit(pProbe, "Warnings: " + Number(lint.WarningCount()));
        for (const LintWarning &warning : lint.warnings) {
            if (warning.bNote) {
                continue;
            }
            Emit(pProbe, "  " + (warning.nLine ? "line " + Number(warning.nLine) + ": " : std::string()) +
                             warning.message);
            Emit(pProbe, "    fix: " + warning.fix);
        }
    }
    Emit(pProbe, "Exit code " + Number(pReport->nExitCode) + ": " +
                     (pReport->nExitCode == PROBE_EXIT_CANNOT_WORK ? "the configuration cannot work: " + pReport->reason
                      : pReport->nExitCode == PROBE_EXIT_WARNINGS  ? std::string("warnings only")
                                                                   : std::string("clean")));
}

// ---- check: the JSON

static void JsonMatches(JsonWriter *pJson, const std::vector<MATCH> &matches)
{
    pJson->BeginArray();
    for (const MATCH &match : matches) {
        pJson->BeginObject().Key("text").String(match.text).Key("entry");
        if (match.nEntry == KEYBOARD_RULE_ENTRY) {
            pJson->Null();
        } else {
            pJson->Number(match.nEntry);
        }
        pJson->Key("instanceId").OptionalString(match.instanceId).EndObject();
    }
    pJson->EndArray();
}

// The warnings of the file, or with a section those about it.
static void JsonWarnings(JsonWriter *pJson, const LintResult &lint, const std::string *pSection)
{
    pJson->BeginArray();
    for (const LintWarning &warning : lint.warnings) {
        if (pSection && lstrcmpiA(warning.section.c_str(), pSection->c_str()) != 0) {
            continue;
        }
        pJson->BeginObject().Key("line");
        if (warning.nLine) {
            pJson->Number(warning.nLine);
        } else {
            pJson->Null();
        }
        pJson->Key("section").OptionalString(warning.section);
        pJson->Key("note").Bool(warning.bNote);
        pJson->Key("message").String(warning.message);
        pJson->Key("fix").OptionalString(warning.fix);
        pJson->EndObject();
    }
    pJson->EndArray();
}

static void JsonDeviceSection(JsonWriter *pJson, const SECTION_REPORT *pReport, const LintResult &lint)
{
    pJson->BeginObject().Key("device").Number(pReport->nDevice).Key("section").String(pReport->section);
    pJson->Key("class").OptionalString(pReport->className);
    pJson->Key("classKnown").Bool(pReport->pClassGuid != NULL);
    if (pReport->pClassGuid != NULL) {
        pJson->Key("keyboardRule").Bool(pReport->bKeyboard != FALSE);
        pJson->Key("deviceSetOpened").Bool(pReport->nDevices >= 0);
        pJson->Key("presentDevices").Number(pReport->nDevices >= 0 ? pReport->nDevices : 0);
        pJson->Key("lists").BeginObject();
        pJson->Key("Installing HardwareID").Strings(pReport->installingIds);
        pJson->Key("Installed HardwareID").Strings(pReport->installedIds);
        pJson->Key("HardwareID").Strings(pReport->hardwareIds);
        pJson->EndObject();
        pJson->Key("disableDevice").Bool(pReport->bDisable != FALSE);
        pJson->Key("installing").BeginObject().Key("seen").Bool(!pReport->installing.empty()).Key("devices");
        JsonMatches(pJson, pReport->installing);
        pJson->EndObject();
        pJson->Key("installed").BeginArray();
        for (const LIST_VALUE &value : pReport->installedValues) {
            pJson->BeginObject().Key("entry").Number(value.nEntry).Key("value").String(value.value);
            pJson->Key("present").Bool(value.bPresent != FALSE).EndObject();
        }
        pJson->EndArray();
        pJson->Key("removal").BeginObject().Key("action").String(pReport->bDisable ? "disable" : "remove");
        pJson->Key("devices");
        JsonMatches(pJson, pReport->removal);
        pJson->EndObject();
    }
    pJson->Key("warnings");
    JsonWarnings(pJson, lint, &pReport->section);
    pJson->EndObject();
}

static LPCSTR EncodingName(int nEncoding)
{
    switch (nEncoding) {
    case PROFILE_ENCODING_UTF8_BOM:
        return "UTF-8 with byte order mark";
    case PROFILE_ENCODING_UTF16LE:
        return "UTF-16LE";
    default:
        return "bytes";
    }
}

// The fields a fleet collects from every PC's check: the computer, the time
// of the check, the probe's version (three parts, and the file version's
// four) and the SHA-256 of the file read (null when none was read).
static void JsonCheckFleetFields(JsonWriter *pJson, const CHECK_REPORT *pReport)
{
    pJson->Key("computer").String(pReport->fleet.computer).Key("time").String(pReport->fleet.time);
    pJson->Key("version").String(QUORVEL_VERSION_TEXT).Key("fileVersion").String(QUORVEL_VERSION_DOTTED);
    pJson->Key("sha256");
    if (pReport->bFound) {
        pJson->String(Sha256Hex(pReport->bytes));
    } else {
        pJson->Null();
    }
}

static void PrintCheckJson(PROBE *pProbe, const CHECK_REPORT *pReport)
{
    const DECISIONS &decisions = pReport->decisions;
    JsonWriter json;

    json.BeginObject().Key("command").String("check").Key("file").String(pReport->file);
    json.Key("found").Bool(pReport->bFound != FALSE);
    if (pReport->bFound) {
        json.Key("encoding").String(EncodingName(pReport->lint.nEncoding)).Key("sections").BeginArray();
        for (const SECTION_REPORT &section : decisions.sections) {
            JsonDeviceSection(&json, &section, pReport->lint);
        }
        json.EndArray();
        json.Key("isDeviceInstalling").Number(decisions.nInstalling);
        json.Key("isDeviceInstalled").Number(decisions.nInstalled);
        if (pReport->nWindows == WINDOWS_NO_COPY) {
            json.Key("windows").BeginObject().Key("checked").Bool(false);
            json.Key("reason").String(pReport->windows.reason).EndObject();
        } else if (pReport->bDiffers) {
            json.Key("windows").BeginObject();
            json.Key("isDeviceInstalling").Number(pReport->windows.nInstalling);
            json.Key("isDeviceInstalled").Number(pReport->windows.nInstalled);
            json.Key("reason").OptionalString(pReport->windows.reason).EndObject();
        }
        json.Key("warnings");
        JsonWarnings(&json, pReport->lint, NULL);
        json.Key("warningCount").Number(pReport->lint.WarningCount());
        json.Key("noteCount").Number(pReport->lint.NoteCount());
    }
    json.Key("exitCode").Number(pReport->nExitCode).Key("reason").OptionalString(pReport->reason);
    JsonCheckFleetFields(&json, pReport);
    json.EndObject();
    Emit(pProbe, json.Text());
}

static int CheckConfig(PROBE *pProbe, LPCSTR lpName)
{
    CHECK_REPORT report;

    GatherCheck(lpName, &report);
    if (pProbe->bJson) {
        PrintCheckJson(pProbe, &report);
    } else {
        PrintCheckText(pProbe, &report);
    }
    return report.nExitCode;
}

// ---- The command line

static int RunList(PROBE *pProbe, const PROBE_ARGS *pArgs)
{
    LPCSTR lpMatch = pArgs->apOptions[PROBE_OPTION_MATCH];
    LPCSTR lpClassName = pArgs->nWords > 0 ? pArgs->apWords[0] : NULL;
    LIST_REPORT report;
    std::string names;
    LPCSTR lpName;
    int i;

    if (lpClassName != NULL && GetDeviceClassGuid(lpClassName) == NULL) {
        for (i = 0; (lpName = GetDeviceClassName(i)) != NULL; i++) {
            names += std::string(i ? ", " : "") + lpName;
        }
        return ProbeUsageError(pProbe, std::string("Unknown class: ") + lpClassName + " (the classes: " + names + ")");
    }
    GatherList(lpClassName, lpMatch != NULL ? lpMatch : "", &report);
    if (pProbe->bJson) {
        PrintListJson(pProbe, &report);
    } else {
        PrintListText(pProbe, &report);
    }
    return PROBE_EXIT_CLEAN;
}

static int RunCheck(PROBE *pProbe, const PROBE_ARGS *pArgs)
{
    return CheckConfig(pProbe, pArgs->nWords > 0 ? pArgs->apWords[0] : NULL);
}

static int RunInstance(PROBE *pProbe, const PROBE_ARGS *pArgs)
{
    return ProbeInstance(pProbe);
}

static int RunCheckPlug(PROBE *pProbe, const PROBE_ARGS *pArgs)
{
    return CheckPlug(pProbe, pArgs->apOptions[PROBE_OPTION_PLUG], pArgs->nWords > 0 ? pArgs->apWords[0] : NULL);
}

static int RunLearn(PROBE *pProbe, const PROBE_ARGS *pArgs)
{
    return LearnPlug(pProbe, pArgs->apOptions[PROBE_OPTION_FROM], pArgs->apOptions[PROBE_OPTION_OUT]);
}

static int RunWatch(PROBE *pProbe, const PROBE_ARGS *pArgs)
{
    return WatchDevices(pProbe, pArgs->nWords > 0 ? pArgs->apWords[0] : NULL, pArgs->apOptions[PROBE_OPTION_RECORD]);
}

typedef struct PROBE_OPTION_ROW {
    LPCSTR lpName;
    BOOL bTakesText;  // the next word is the option's text
} PROBE_OPTION_ROW;

static const PROBE_OPTION_ROW kOptions[PROBE_OPTION_COUNT] = {
    {"--json", FALSE}, {"--match", TRUE}, {"--plug", TRUE}, {"--out", TRUE}, {"--from", TRUE}, {"--record", TRUE},
};

// A row without a selecting option.
#define PROBE_NO_SELECTOR (-1)

typedef struct PROBE_COMMAND {
    LPCSTR lpWord;
    // Of the rows of one word, the one whose option is on the command line
    // (check --plug), else the one with PROBE_NO_SELECTOR.
    int nSelector;
    unsigned uOptions;  // PROBE_OPTION_BIT of each option it takes
    int nMaxWords;
    int (*Run)(PROBE *pProbe, const PROBE_ARGS *pArgs);
    LPCSTR lpSynopsis;       // its usage line, after the program's name
    const char *apHelp[5];  // what it does, a line each; NULL ends them
} PROBE_COMMAND;

static const PROBE_COMMAND kCommands[] = {
    {"list", PROBE_NO_SELECTOR, PROBE_OPTION_BIT(PROBE_OPTION_JSON) | PROBE_OPTION_BIT(PROBE_OPTION_MATCH), 1, RunList,
     "list [--json] [<class>] [--match <text>]",
     {"list   shows the present devices of every class with their hardware-ID texts,",
      "       names, instance IDs and states; with a class, that class alone; with",
      "       --match, the devices whose text, name or instance ID holds the text",
      "       (in any letter case).", NULL}},
    {"check", PROBE_NO_SELECTOR, PROBE_OPTION_BIT(PROBE_OPTION_JSON), 1, RunCheck, "check [--json] [<file.CFG>]",
     {"check  shows what each check would decide now for the device list of the file",
      "       (default: " PROBE_CONFIG_NAME " beside QuorvelProbe.exe), and warns, with the line",
      "       and the fix, where the file does not do what it seems to say.", "       No device is changed.",
      NULL}},
    {"check", PROBE_OPTION_PLUG, PROBE_OPTION_BIT(PROBE_OPTION_PLUG) | PROBE_OPTION_BIT(PROBE_OPTION_JSON), 1,
     RunCheckPlug, "check --plug <plug.json> [--json] [<file.CFG>]",
     {"check --plug  replays a recorded plug (watch --record) against the file: when each",
      "       check runs, what it finds, the dialog, the removal, and whether the repair completes.", NULL}},
    {"learn", PROBE_NO_SELECTOR, PROBE_OPTION_BIT(PROBE_OPTION_OUT) | PROBE_OPTION_BIT(PROBE_OPTION_FROM), 0, RunLearn,
     "learn [--out <file.CFG>] [--from <plug.json>]",
     {"learn  records a plug (or takes one, --from) and proposes a file for it, then replays the",
      "       plug against the proposal.", NULL}},
    {"instance", PROBE_NO_SELECTOR, PROBE_OPTION_BIT(PROBE_OPTION_JSON), 0, RunInstance, "instance [--json]",
     {"instance  says whether a copy runs: its window's class and its start mutex, held or free.", NULL}},
    {"watch", PROBE_NO_SELECTOR, PROBE_OPTION_BIT(PROBE_OPTION_JSON) | PROBE_OPTION_BIT(PROBE_OPTION_RECORD), 1,
     RunWatch, "watch [--json] [--record <plug.json>] [<file.CFG>]",
     {"watch  prints a line for every device that appears or vanishes, until Ctrl+C;",
      "       with a file, it marks the texts the file names.  --json prints the plug as",
      "       JSON lines instead; --record writes those lines to the file as well.", NULL}},
};

#define PROBE_COMMAND_COUNT (sizeof(kCommands) / sizeof(kCommands[0]))

static void EmitUsage(PROBE *pProbe)
{
    size_t i;
    int k;

    for (i = 0; i < PROBE_COMMAND_COUNT; i++) {
        Emit(pProbe, std::string(i ? "       " : "Usage: ") + "QuorvelProbe " + kCommands[i].lpSynopsis);
    }
    Emit(pProbe, "       QuorvelProbe --help | -h | /?    QuorvelProbe --version");
    for (i = 0; i < PROBE_COMMAND_COUNT; i++) {
        for (k = 0; kCommands[i].apHelp[k] != NULL; k++) {
            Emit(pProbe, kCommands[i].apHelp[k]);
        }
    }
    Emit(pProbe, "--json prints one JSON document instead of the report.");
    Emit(pProbe, "Exit codes of check: 0 clean; 1 warnings only; 2 the configuration cannot work");
    Emit(pProbe, "       on Windows (no file, an empty device list, or no device section with a");
    Emit(pProbe, "       known class).  check --plug and learn: 0 the repair completes, 1 it completes");
    Emit(pProbe, "       with warnings about the file, 2 it does not; learn also 2 when the file of");
    Emit(pProbe, "       --out exists already (it writes no file over another).");
    Emit(pProbe, "       list, instance, watch, --help and --version end with 0;");
    Emit(pProbe, "       watch with 2 when the devices' set cannot be opened or its recording cannot");
    Emit(pProbe, "       be written;");
    Emit(pProbe, "       a wrong command line, with this text, ends with 3.");
}

int ProbeUsageError(PROBE *pProbe, const std::string &what)
{
    pProbe->bJson = FALSE;
    Emit(pProbe, what);
    EmitUsage(pProbe);
    return PROBE_EXIT_USAGE;
}

static BOOL IsHelpWord(LPCSTR lpWord)
{
    return lstrcmpiA(lpWord, "--help") == 0 || lstrcmpiA(lpWord, "-h") == 0 || lstrcmpiA(lpWord, "/?") == 0;
}

static BOOL IsOptionWord(LPCSTR lpWord)
{
    return lpWord[0] == '-' && lpWord[1] == '-';
}

static int FindOption(LPCSTR lpWord)
{
    int i;

    for (i = 0; i < PROBE_OPTION_COUNT; i++) {
        if (lstrcmpiA(lpWord, kOptions[i].lpName) == 0) {
            return i;
        }
    }
    return -1;
}

// The row of the command word: of several rows of the word, the one whose
// selecting option is among the words after it, else the plain one.
static const PROBE_COMMAND *FindCommand(int argc, char **argv)
{
    const PROBE_COMMAND *pPlain = NULL;
    size_t i;
    int k;

    for (i = 0; i < PROBE_COMMAND_COUNT; i++) {
        if (lstrcmpiA(argv[1], kCommands[i].lpWord) != 0) {
            continue;
        }
        if (kCommands[i].nSelector == PROBE_NO_SELECTOR) {
            pPlain = &kCommands[i];
            continue;
        }
        for (k = 2; k < argc; k++) {
            if (lstrcmpiA(argv[k], kOptions[kCommands[i].nSelector].lpName) == 0) {
                return &kCommands[i];
            }
        }
    }
    return pPlain;
}

// Reads the words after the command word against its row: options it
// takes may stand anywhere among them, once each.  Every word it cannot
// take is named.
static int ReadCommandLine(PROBE *pProbe, const PROBE_COMMAND *pCommand, int argc, char **argv, PROBE_ARGS *pArgs)
{
    int nOption;
    int i;

    for (i = 2; i < argc; i++) {
        if (!IsOptionWord(argv[i])) {
            if (pArgs->nWords >= pCommand->nMaxWords) {
                return ProbeUsageError(pProbe, std::string("Unexpected word: ") + argv[i]);
            }
            pArgs->apWords[pArgs->nWords++] = argv[i];
            continue;
        }
        nOption = FindOption(argv[i]);
        if (nOption < 0) {
            return ProbeUsageError(pProbe, std::string("Unknown option: ") + argv[i]);
        }
        if (!(pCommand->uOptions & PROBE_OPTION_BIT(nOption))) {
            return ProbeUsageError(pProbe, std::string("The command ") + pCommand->lpWord + " does not take " + argv[i]);
        }
        if (pArgs->apOptions[nOption] != NULL) {
            return ProbeUsageError(pProbe, std::string("Option given twice: ") + argv[i]);
        }
        pArgs->apOptions[nOption] = "";
        if (kOptions[nOption].bTakesText) {
            if (i + 1 >= argc) {
                return ProbeUsageError(pProbe, std::string("The option ") + argv[i] + " needs a text after it");
            }
            pArgs->apOptions[nOption] = argv[++i];
        }
    }
    return PROBE_EXIT_CLEAN;
}

int RunProbe(int argc, char **argv, PROBE_OUTPUT pOutput, void *pContext)
{
    const PROBE_COMMAND *pCommand;
    PROBE_ARGS args;
    PROBE probe;
    int i;

    probe.pOutput = pOutput;
    probe.pContext = pContext;
    probe.bJson = FALSE;
    for (i = 1; i < argc; i++) {
        if (IsHelpWord(argv[i])) {
            EmitUsage(&probe);
            return PROBE_EXIT_CLEAN;
        }
        if (lstrcmpiA(argv[i], "--version") == 0) {
            Emit(&probe, "QuorvelProbe " QUORVEL_VERSION_DOTTED);
            return PROBE_EXIT_CLEAN;
        }
    }
    if (argc < 2) {
        EmitUsage(&probe);
        return PROBE_EXIT_USAGE;
    }
    pCommand = FindCommand(argc, argv);
    if (pCommand == NULL) {
        return ProbeUsageError(&probe, std::string(!IsOptionWord(argv[1])  ? "Unknown command: "
                                                   : FindOption(argv[1]) < 0 ? "Unknown option: "
                                                                             : "The command comes before its options: ") +
                                           argv[1]);
    }
    ZeroMemory(&args, sizeof(args));
    if (ReadCommandLine(&probe, pCommand, argc, argv, &args) != PROBE_EXIT_CLEAN) {
        return PROBE_EXIT_USAGE;
    }
    probe.bJson = args.apOptions[PROBE_OPTION_JSON] != NULL;
    return pCommand->Run(&probe, &args);
}
