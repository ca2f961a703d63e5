// The host's event log and thread pool: event sources are ledger items,
// every report is recorded with its strings, and a queued work item runs at
// once on the caller's thread, or, while a test holds them, when the test
// runs them.  Critical sections count their entries; FormatMessageA knows
// a few system texts.
#include <string.h>

#include <vector>

#include "control.h"
#include "kernel.h"
#include "security.h"

namespace host {
namespace {

struct WorkItem {
    LPTHREAD_START_ROUTINE function;
    PVOID context;
};

struct EventLogModel {
    std::vector<EventReport> reports;
    std::vector<std::string> calls;
    std::vector<int> sources;  // one cell per registration: its handle's target
    bool hold = false;
    std::vector<WorkItem> held;
};

EventLogModel &E() {
    static EventLogModel model;
    return model;
}

void Reset() {
    // The cells of the handles stay allocated: a test that leaks one is
    // told so by the ledger, and the next test gets new handles.
    E().reports.clear();
    E().calls.clear();
    E().hold = false;
    E().held.clear();
}

struct Registrar {
    Registrar() { RegisterReset(&Reset); }
} gRegistrar;

const char kSourceKind[] = "eventsource";

}  // namespace

const std::vector<EventReport> &EventReports() { return E().reports; }

std::vector<std::string> EventLogCalls() { return E().calls; }

void HoldWorkItems(bool hold) { E().hold = hold; }

size_t HeldWorkItemCount() { return E().held.size(); }

int RunHeldWorkItems() {
    int ran = 0;
    while (!E().held.empty()) {
        WorkItem item = E().held.front();
        E().held.erase(E().held.begin());
        item.function(item.context);
        ran++;
    }
    return ran;
}

}  // namespace host

using namespace host;

HANDLE WINAPI RegisterEventSourceA(LPCSTR lpUNCServerName, LPCSTR lpSourceName) {
    int *cell = new int(0);
    E().calls.push_back(Format("RegisterEventSource %s %s", lpUNCServerName ? lpUNCServerName : "local",
                               lpSourceName ? lpSourceName : "(null)"));
    if (Faulted("RegisterEventSourceA", ERROR_ACCESS_DENIED)) {
        delete cell;
        return nullptr;
    }
    LedgerAcquire(kSourceKind, cell);
    return cell;
}

BOOL WINAPI ReportEventA(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID, PSID lpUserSid,
                         WORD wNumStrings, DWORD dwDataSize, LPCSTR *lpStrings, LPVOID lpRawData) {
    E().calls.push_back(Format("ReportEvent type=%u id=%u strings=%u", wType, static_cast<unsigned>(dwEventID),
                               wNumStrings));
    if (Faulted("ReportEventA", ERROR_ACCESS_DENIED)) return FALSE;
    EventReport report{wType, dwEventID, {}};
    for (WORD i = 0; i < wNumStrings; i++) report.strings.push_back(lpStrings[i] ? lpStrings[i] : "(null)");
    E().reports.push_back(report);
    return TRUE;
}

BOOL WINAPI DeregisterEventSource(HANDLE hEventLog) {
    E().calls.push_back("DeregisterEventSource");
    if (!LedgerRelease(kSourceKind, hEventLog)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete static_cast<int *>(hEventLog);
    return TRUE;
}

BOOL WINAPI QueueUserWorkItem(LPTHREAD_START_ROUTINE Function, PVOID Context, ULONG Flags) {
    E().calls.push_back(Format("QueueUserWorkItem flags=0x%x", static_cast<unsigned>(Flags)));
    if (Faulted("QueueUserWorkItem", ERROR_NOT_ENOUGH_MEMORY)) return FALSE;
    if (E().hold)
        E().held.push_back(WorkItem{Function, Context});
    else
        Function(Context);
    return TRUE;
}

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) { lpCriticalSection->nEntered = 0; }

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) { lpCriticalSection->nEntered++; }

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    if (lpCriticalSection->nEntered <= 0) {
        LedgerRelease("critical section entry", lpCriticalSection);  // not held: recorded as a fault
        return;
    }
    lpCriticalSection->nEntered--;
}

DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId, LPSTR lpBuffer,
                            DWORD nSize, va_list *Arguments) {
    static const struct {
        DWORD code;
        const char *text;
    } kTexts[] = {
        {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
        {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command.\r\n"},
        {ERROR_INVALID_PARAMETER, "The parameter is incorrect.\r\n"},
        {ERROR_NO_MORE_ITEMS, "No more data is available.\r\n"},
    };
    if (dwFlags != (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS) || !lpBuffer || nSize == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (Faulted("FormatMessageA", ERROR_MR_MID_NOT_FOUND)) return 0;
    for (const auto &entry : kTexts) {
        if (entry.code != dwMessageId) continue;
        size_t length = strlen(entry.text);
        if (length + 1 > nSize) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        memcpy(lpBuffer, entry.text, length + 1);
        return static_cast<DWORD>(length);
    }
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
}
