// The record of repairs in the Application event log, under the source
// "Quorvel", when [System] Event Log is 1.  With 0 (the default) nothing
// here reads a device, calls the event log or allocates anything.
//
// The main thread never waits for the event log: each record is copied
// into one block and put on one queue, which one worker of the system's
// thread pool drains.  The worker is handed over when a record finds none
// running, and reports until the queue is empty.  The first worker
// registers the source, which stays registered for the later ones until
// the exit deregisters it.  The queue holds at most
// EVENT_QUEUE_LIMIT records; one over it is dropped and counted, and once
// the queue has drained the worker reports how many were dropped.  A
// record that cannot be reported is lost without a word.
#include "config/config.h"
#include "device/view.h"

// The inserts of one record, each cut to fit, one after the other.
#define EVENT_STRING_COUNT 6
#define EVENT_TEXT_SIZE 1024
// About 1 MiB of records at most: a tick that removes a thousand devices
// keeps every record even when the worker has not run at all.
#define EVENT_QUEUE_LIMIT 1024
// A Windows error's text after its code.
#define EVENT_ERROR_SIZE (EVENT_ERROR_TEXT_SIZE - 16)
// How often the exit looks whether the worker has finished.
#define EVENT_EXIT_POLL_MS 10

typedef struct EVENT_RECORD {
    struct EVENT_RECORD *pNext;
    WORD wType;
    DWORD dwEventId;
    WORD wCount;
    LPCSTR apStrings[EVENT_STRING_COUNT];
    char szText[EVENT_TEXT_SIZE];
} EVENT_RECORD;

// The queue, shared by the main thread and the worker under gQueueLock.
static CRITICAL_SECTION gQueueLock;
static BOOL gbQueueLockReady = FALSE;
static EVENT_RECORD *gpQueueFirst = NULL;
static EVENT_RECORD *gpQueueLast = NULL;
static DWORD gdwQueued = 0;
static DWORD gdwDropped = 0;
static BOOL gbWorkerRunning = FALSE;
// Used only by the running worker, or by the exit once none runs.
static HANDLE ghEventSource = NULL;

// The repair in progress, main thread only: what started it, when, and how
// many devices it has acted on.
static char gszRepairSection[CFG_TEXT_SIZE];
static char gszRepairText[CFG_TEXT_SIZE];
static DWORD gdwRepairStart = 0;
static DWORD gdwRepairDevices = 0;

static void ReportRecord(HANDLE hSource, WORD wType, DWORD dwEventId, WORD wCount, LPCSTR *apStrings)
{
    if (hSource)
        ReportEventA(hSource, wType, 0, dwEventId, NULL, wCount, 0, apStrings, NULL);
}

// The worker's next record, or null when the queue is empty; then it is no
// longer running.  *pdwDropped takes the count of dropped records when it
// has one to report first.
static EVENT_RECORD *TakeEventRecord(DWORD *pdwDropped)
{
    EVENT_RECORD *pRecord;

    EnterCriticalSection(&gQueueLock);
    pRecord = gpQueueFirst;
    *pdwDropped = 0;
    if (pRecord) {
        gpQueueFirst = pRecord->pNext;
        if (!gpQueueFirst)
            gpQueueLast = NULL;
        gdwQueued--;
    } else if (gdwDropped) {
        *pdwDropped = gdwDropped;
        gdwDropped = 0;
    } else {
        gbWorkerRunning = FALSE;
    }
    LeaveCriticalSection(&gQueueLock);
    return pRecord;
}

static DWORD WINAPI DrainEventQueue(LPVOID lpParameter)
{
    HANDLE hSource;
    EVENT_RECORD *pRecord;
    char szCount[16];
    LPCSTR apCount[1] = { szCount };
    DWORD dwDropped;

    // A source that cannot be registered loses this worker's records; the
    // next worker tries again.
    if (!ghEventSource)
        ghEventSource = RegisterEventSourceA(NULL, EVENT_SOURCE_NAME);
    hSource = ghEventSource;
    for (;;) {
        pRecord = TakeEventRecord(&dwDropped);
        if (pRecord) {
            ReportRecord(hSource, pRecord->wType, pRecord->dwEventId, pRecord->wCount, pRecord->apStrings);
            LocalFree(pRecord);
        } else if (dwDropped) {
            wsprintfA(szCount, "%u", (UINT)dwDropped);
            ReportRecord(hSource, EVENTLOG_WARNING_TYPE, EVENT_RECORDS_DROPPED, 1, apCount);
        } else {
            break;
        }
    }
    return 0;
}

// Hands the queue to a worker unless one is running; a worker that cannot
// be handed over leaves the records queued for the next try.
static void StartEventWorker(void)
{
    BOOL bStart;

    EnterCriticalSection(&gQueueLock);
    bStart = !gbWorkerRunning && gpQueueFirst != NULL;
    if (bStart)
        gbWorkerRunning = TRUE;
    LeaveCriticalSection(&gQueueLock);
    if (bStart && !QueueUserWorkItem(DrainEventQueue, NULL, WT_EXECUTEDEFAULT)) {
        EnterCriticalSection(&gQueueLock);
        gbWorkerRunning = FALSE;
        LeaveCriticalSection(&gQueueLock);
    }
}

void QueueEventRecord(WORD wType, DWORD dwEventId, WORD wCount, const LPCSTR *apStrings)
{
    EVENT_RECORD *pRecord;
    int nUsed = 0;
    WORD i;

    if (!gbEventLog || wCount > EVENT_STRING_COUNT)
        return;
    if (!gbQueueLockReady) {
        InitializeCriticalSection(&gQueueLock);
        gbQueueLockReady = TRUE;
    }
    pRecord = (EVENT_RECORD *)LocalAlloc(LPTR, sizeof(EVENT_RECORD));
    if (!pRecord)
        return;
    pRecord->wType = wType;
    pRecord->dwEventId = dwEventId;
    pRecord->wCount = wCount;
    for (i = 0; i < wCount; i++) {
        // nUsed stays below EVENT_TEXT_SIZE: an insert that fills the text
        // leaves the ones behind it empty, on its terminating zero.
        pRecord->apStrings[i] = pRecord->szText + nUsed;
        lstrcpynA(pRecord->szText + nUsed, apStrings[i] ? apStrings[i] : "", EVENT_TEXT_SIZE - nUsed);
        nUsed += lstrlenA(pRecord->szText + nUsed) + 1;
        if (nUsed >= EVENT_TEXT_SIZE)
            nUsed = EVENT_TEXT_SIZE - 1;
    }
    EnterCriticalSection(&gQueueLock);
    if (gdwQueued >= EVENT_QUEUE_LIMIT) {
        gdwDropped++;
        LeaveCriticalSection(&gQueueLock);
        LocalFree(pRecord);
        return;
    }
    if (gpQueueLast)
        gpQueueLast->pNext = pRecord;
    else
        gpQueueFirst = pRecord;
    gpQueueLast = pRecord;
    gdwQueued++;
    LeaveCriticalSection(&gQueueLock);
    StartEventWorker();
}

void FinishEventLog(DWORD dwWaitMs)
{
    DWORD dwStart = GetTickCount();
    EVENT_RECORD *pRecord;
    BOOL bRunning;

    if (!gbQueueLockReady)
        return;
    // Records whose worker could not be handed over get one more try.
    StartEventWorker();
    for (;;) {
        EnterCriticalSection(&gQueueLock);
        bRunning = gbWorkerRunning;
        LeaveCriticalSection(&gQueueLock);
        if (!bRunning || GetTickCount() - dwStart >= dwWaitMs)
            break;
        Sleep(EVENT_EXIT_POLL_MS);
    }
    // With no worker left, what is still queued will never be written.  A
    // worker still running keeps its records and the source: the process's
    // end takes them.
    if (bRunning)
        return;
    if (ghEventSource) {
        DeregisterEventSource(ghEventSource);
        ghEventSource = NULL;
    }
    while ((pRecord = gpQueueFirst) != NULL) {
        gpQueueFirst = pRecord->pNext;
        LocalFree(pRecord);
    }
    gpQueueLast = NULL;
    gdwQueued = 0;
    gdwDropped = 0;
}

void FormatErrorText(DWORD dwError, LPSTR lpText)
{
    char szMessage[EVENT_ERROR_SIZE];
    int cch = (int)FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, dwError, 0,
                                  szMessage, EVENT_ERROR_SIZE, NULL);

    if (cch >= EVENT_ERROR_SIZE)
        cch = EVENT_ERROR_SIZE - 1;
    while (cch > 0 && (szMessage[cch - 1] == '\r' || szMessage[cch - 1] == '\n' || szMessage[cch - 1] == ' '))
        cch--;
    if (cch <= 0) {
        wsprintfA(lpText, "%u", (UINT)dwError);
        return;
    }
    szMessage[cch] = 0;
    wsprintfA(lpText, "%u: %s", (UINT)dwError, szMessage);
}

void NoteRepairStart(LPCSTR lpSection, LPCSTR lpText)
{
    if (!gbEventLog)
        return;
    lstrcpynA(gszRepairSection, lpSection, CFG_TEXT_SIZE);
    lstrcpynA(gszRepairText, lpText, CFG_TEXT_SIZE);
}

void ReportRepairStarted(void)
{
    LPCSTR apStrings[2];

    if (!gbEventLog)
        return;
    gdwRepairStart = GetTickCount();
    gdwRepairDevices = 0;
    apStrings[0] = gszRepairSection;
    apStrings[1] = gszRepairText;
    QueueEventRecord(EVENTLOG_INFORMATION_TYPE, EVENT_REPAIR_STARTED, 2, apStrings);
}

void ReportRepairDone(void)
{
    char szDevices[16];
    char szTime[16];
    LPCSTR apStrings[2];

    if (!gbEventLog)
        return;
    wsprintfA(szDevices, "%u", (UINT)gdwRepairDevices);
    wsprintfA(szTime, "%u", (UINT)(GetTickCount() - gdwRepairStart));
    apStrings[0] = szDevices;
    apStrings[1] = szTime;
    QueueEventRecord(EVENTLOG_INFORMATION_TYPE, EVENT_REPAIR_DONE, 2, apStrings);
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
    char szError[EVENT_ERROR_TEXT_SIZE];
    LPCSTR apStrings[6];

    if (!gbEventLog)
        return;
    gdwRepairDevices++;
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
    FormatErrorText(dwError, szError);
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
