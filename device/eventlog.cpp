// The record of repairs in the Application event log, under the source
// "Quorvel", when [System] Event Log is 1.  With 0 (the default) nothing
// here reads a device, calls the event log or allocates anything.
//
// The main thread never waits for the event log: each record is copied
// into one block and handed to the system's thread pool, whose worker
// registers the source, reports and deregisters.  A record that cannot be
// handed over or reported is dropped; nothing says so.
#include "config/config.h"
#include "device/view.h"

// The inserts of one record, each cut to fit, one after the other.
#define EVENT_STRING_COUNT 6
#define EVENT_TEXT_SIZE 1024

typedef struct EVENT_RECORD {
    WORD wType;
    DWORD dwEventId;
    WORD wCount;
    LPCSTR apStrings[EVENT_STRING_COUNT];
    char szText[EVENT_TEXT_SIZE];
} EVENT_RECORD;

static DWORD WINAPI ReportEventWork(LPVOID lpParameter)
{
    EVENT_RECORD *pRecord = (EVENT_RECORD *)lpParameter;
    HANDLE hSource = RegisterEventSourceA(NULL, EVENT_SOURCE_NAME);

    if (hSource) {
        ReportEventA(hSource, pRecord->wType, 0, pRecord->dwEventId, NULL, pRecord->wCount, 0,
                     pRecord->apStrings, NULL);
        DeregisterEventSource(hSource);
    }
    LocalFree(pRecord);
    return 0;
}

void QueueEventRecord(WORD wType, DWORD dwEventId, WORD wCount, const LPCSTR *apStrings)
{
    EVENT_RECORD *pRecord;
    int nUsed = 0;
    int nRoom;
    WORD i;

    if (!gbEventLog || wCount > EVENT_STRING_COUNT)
        return;
    pRecord = (EVENT_RECORD *)LocalAlloc(LPTR, sizeof(EVENT_RECORD));
    if (!pRecord)
        return;
    pRecord->wType = wType;
    pRecord->dwEventId = dwEventId;
    pRecord->wCount = wCount;
    for (i = 0; i < wCount; i++) {
        nRoom = EVENT_TEXT_SIZE - nUsed;
        pRecord->apStrings[i] = pRecord->szText + nUsed;
        lstrcpynA(pRecord->szText + nUsed, apStrings[i] ? apStrings[i] : "", nRoom > 1 ? nRoom : 1);
        nUsed += lstrlenA(pRecord->szText + nUsed) + 1;
        if (nUsed >= EVENT_TEXT_SIZE)
            nUsed = EVENT_TEXT_SIZE - 1;
    }
    if (!QueueUserWorkItem(ReportEventWork, pRecord, WT_EXECUTEDEFAULT))
        LocalFree(pRecord);
}

void ReadInstanceIdForReport(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData, LPSTR lpInstanceId)
{
    lpInstanceId[0] = 0;
    if (gbEventLog && !SetupDiGetDeviceInstanceIdA(hDevInfo, pDevInfoData, lpInstanceId, CFG_TEXT_SIZE, NULL))
        lpInstanceId[0] = 0;
}

void ReportDeviceAction(LPCSTR lpSection, LPCSTR lpClassName, LPCSTR lpHardwareIdText, LPCSTR lpInstanceId,
                        BOOL bDisabled, DWORD dwError)
{
    char szError[16];
    LPCSTR apStrings[6];

    if (!gbEventLog)
        return;
    apStrings[0] = lpSection;
    apStrings[1] = lpClassName;
    apStrings[2] = lpHardwareIdText;
    apStrings[3] = lpInstanceId;
    apStrings[4] = bDisabled ? "disabled" : "removed";
    if (dwError == 0) {
        QueueEventRecord(EVENTLOG_INFORMATION_TYPE, bDisabled ? EVENT_DEVICE_DISABLED : EVENT_DEVICE_REMOVED, 5,
                         apStrings);
        return;
    }
    wsprintfA(szError, "%u", (UINT)dwError);
    apStrings[5] = szError;
    QueueEventRecord(EVENTLOG_WARNING_TYPE, bDisabled ? EVENT_DISABLE_FAILED : EVENT_REMOVE_FAILED, 6, apStrings);
}

// Each missing value as "section: value", behind "; " (cut to fit).  The
// check is to go on: the record names every value it lacks.
static void OnPollOutSection(void *pContext, int nCheck, DWORD n, const DEVICE_SECTION *pSection, int nDevices)
{
    ((INSTALLED_POLL_OUT *)pContext)->lpSection = pSection->szName;
}

static int OnPollOutValue(void *pContext, int nCheck, int m, LPCSTR lpValue, BOOL bPresent)
{
    INSTALLED_POLL_OUT *pPollOut = (INSTALLED_POLL_OUT *)pContext;
    LPSTR lpEnd = pPollOut->szMissing + pPollOut->nUsed;

    if (bPresent || pPollOut->lpSection == NULL)
        return SCAN_CONTINUE;
    if (pPollOut->nUsed + lstrlenA(pPollOut->lpSection) + lstrlenA(lpValue) + 5 >= POLL_OUT_TEXT_SIZE)
        return SCAN_CONTINUE;
    wsprintfA(lpEnd, "%s%s: %s", pPollOut->nUsed ? "; " : "", pPollOut->lpSection, lpValue);
    pPollOut->nUsed += lstrlenA(lpEnd);
    return SCAN_CONTINUE;
}

const CHECK_OBSERVER *StartPollOut(INSTALLED_POLL_OUT *pPollOut)
{
    pPollOut->lpSection = NULL;
    pPollOut->nUsed = 0;
    pPollOut->szMissing[0] = 0;
    if (!gbEventLog)
        return NULL;
    pPollOut->observer.pContext = pPollOut;
    pPollOut->observer.OnSection = OnPollOutSection;
    pPollOut->observer.OnValue = OnPollOutValue;
    pPollOut->observer.OnDevice = NULL;
    return &pPollOut->observer;
}

void ReportInstalledPollOut(const INSTALLED_POLL_OUT *pPollOut, BOOL bRead)
{
    LPCSTR apStrings[1];

    if (!gbEventLog)
        return;
    apStrings[0] = bRead ? pPollOut->szMissing : "none known: the configuration file could not be read whole";
    QueueEventRecord(EVENTLOG_WARNING_TYPE, EVENT_INSTALLED_POLL_OUT, 1, apStrings);
}
