// The host's event log and thread pool: event sources are ledger items,
// every report is recorded with its strings, and a queued work item runs at
// once on the caller's thread.
#include <string.h>

#include <vector>

#include "control.h"
#include "kernel.h"
#include "security.h"

namespace host {
namespace {

struct EventLogModel {
    std::vector<EventReport> reports;
    std::vector<std::string> calls;
    std::vector<int> sources;  // one cell per registration: its handle's target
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
}

struct Registrar {
    Registrar() { RegisterReset(&Reset); }
} gRegistrar;

const char kSourceKind[] = "eventsource";

}  // namespace

const std::vector<EventReport> &EventReports() { return E().reports; }

std::vector<std::string> EventLogCalls() { return E().calls; }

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
    Function(Context);
    return TRUE;
}
