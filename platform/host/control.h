// Test control of the host layer: what a test uses to stage the world the
// system runs in and to read back what the system did.  The system's own
// code never includes this header.
#ifndef QUORVEL_HOST_CONTROL_H
#define QUORVEL_HOST_CONTROL_H

#include <stdarg.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernel.h"
#include "types.h"
#include "user.h"

namespace host {

// printf-style text for the records and traces of every part.
std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char *format, va_list args);

// Puts every part of the host layer back into its state at process start.
// Each part registers its own reset at static initialisation.
void ResetAll();
void RegisterReset(void (*reset)());

// ---- Ledger of what the system obtained from the platform and released.
// Kinds in use: "token", "local", "sid", "impersonation", "devinfo", "mutex".
void LedgerAcquire(const char *kind, const void *item);
// Records a release; false (and a fault) when the item is not held.
bool LedgerRelease(const char *kind, const void *item);
int LedgerCount(const char *kind);
// Items still held, one "kind item" per line; empty when balanced.
std::string LedgerOutstanding();
// Releases of items that were not held, and similar misuse.
std::vector<std::string> LedgerFaults();

// ---- Kernel objects behind HANDLE values, for the parts that need them.
// NewHandle enters the handle in the ledger under its kind, and CloseHandle
// takes it out again after the closer has run: the owning part does not
// touch the ledger for handles itself.
HANDLE NewHandle(const char *kind, void *object);
void *HandleObject(HANDLE handle, const char *kind);
// CloseHandle hook of the part that owns the kind; called before the
// handle is forgotten.
void RegisterHandleCloser(const char *kind, void (*closer)(void *object));

// ---- The event log (eventlog.cpp): every report, in order, and every
// call of the event log and the thread pool as a line, such as
//   "RegisterEventSource local Quorvel", "ReportEvent type=4 id=1 strings=3",
//   "DeregisterEventSource", "QueueUserWorkItem flags=0x0".
struct EventReport {
    WORD type;
    DWORD id;
    std::vector<std::string> strings;
};
const std::vector<EventReport> &EventReports();
std::vector<std::string> EventLogCalls();
// While held, QueueUserWorkItem keeps its work items instead of running
// them, as a pool that has not come round to them yet; RunHeldWorkItems
// runs them in order (and those they queue meanwhile) and says how many.
void HoldWorkItems(bool hold);
size_t HeldWorkItemCount();
int RunHeldWorkItems();

// ---- Process facts.
void SetCommandLine(const std::string &line);
void SetStartupInfo(DWORD flags, WORD showWindow);
void SetModuleFileName(const std::string &path);  // what GetModuleFileNameA reports
// GetComputerNameA and GetSystemTime ("QUORVEL-HOST", 2026-12-19 04:05:06 UTC).
void SetComputerName(const std::string &name);
void SetSystemTime(const SYSTEMTIME &time);
// Lead bytes of the ANSI code page (empty: a single-byte code page).
void SetLeadByteRange(BYTE first, BYTE last);
HINSTANCE ModuleHandle();
// Another process of the session holds (or no longer holds) a handle to the
// named mutex: while it does, the mutex exists for CreateMutexA.
void HoldMutexElsewhere(const std::string &name, bool held);

// ---- Faults.  Every function of the host layer that can fail is a fault
// point: before it does anything it asks Faulted() under its own name
// ("LocalAlloc", "SetupDiGetClassDevsA", ...) and a subject that tells its
// calls apart where that matters (the class of a device set, a device).
// A failed call does nothing but set the error, the function's usual one
// unless the rule gives another.  All rules are cleared by ResetAll.
//
// The nth call of the function from now on fails, once (nth >= 1).
void FailCall(const std::string &function, int nth, DWORD error = 0);
// Every call of the function on the subject fails ("" for every call).
void FailEveryCall(const std::string &function, const std::string &subject = "", DWORD error = 0);
// Calls of each fault point since the last reset, by function name.
std::map<std::string, int> FaultPointCalls();
// Removes every rule.
void ClearFaults();
// How many calls the rules have failed since the last reset.
int FaultsInjected();
// Virtual time of the last call a rule failed (0 before any).
DWORD LastFaultTime();
// For the parts of the host layer: counts the call and answers whether a
// rule fails it, with the last error set when it does.  The function's
// name is a literal; the subject is made only when a rule names one.
bool Faulted(const char *function, DWORD usualError, const std::function<std::string()> &subject = nullptr);

// ---- Trace: one line for every call that changes what a user sees or what
// happens to a device, stamped with the virtual time.
struct TraceEntry {
    DWORD time;
    std::string text;
};
void Trace(const char *format, ...) __attribute__((format(printf, 1, 2)));
const std::vector<TraceEntry> &TraceLog();
// The trace lines that begin with the prefix, without their time stamps.
std::vector<std::string> TraceLines(const std::string &prefix = "");

// ---- Virtual clock.  Time moves only when GetMessageA would wait.
DWORD Now();
// Runs the action when the clock reaches the time, from inside GetMessageA,
// as the platform runs sent messages while the thread waits.
void At(DWORD time, std::function<void()> action);
void After(DWORD delay, std::function<void()> action);

// Thrown by GetMessageA when it would wait with nothing queued, no timer
// armed and no action scheduled: the real thread would hang.
struct Stall : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---- Desktop.
// A top-level window that belongs to another instance: it has no window
// procedure here, and what is posted to it is recorded.
// With a handle, the window gets that value, as the platform reuses the
// handle of a destroyed window; null when the value names a window still.
HWND AddForeignWindow(const std::string &className, const std::string &title, HWND handle = nullptr);
// A child control of another instance's window, with its identifier.
HWND AddForeignControl(HWND parent, int id, const std::string &text);
std::vector<MSG> ForeignMessages(HWND hwnd);
// Sends WM_DEVICECHANGE to every top-level window of this instance, as the
// platform does for device-change events.
void BroadcastDeviceChange(WPARAM event, LPARAM data);
// Top-level windows of this instance (not destroyed) of the class.
std::vector<HWND> WindowsOfClass(const std::string &className);
std::string WindowText(HWND hwnd);
std::string WindowClass(HWND hwnd);
DWORD WindowStyle(HWND hwnd);
HWND WindowOwner(HWND hwnd);
// The rectangle a window was created with.
struct Rect {
    int x, y, cx, cy;
};
Rect WindowRect(HWND hwnd);
int ArmedTimerCount();
// Due time of the timer, or -1 when it is not armed.
long long TimerDue(HWND hwnd, UINT_PTR id);
// How often each message reached the window procedures of this instance.
int MessageCount(UINT message);
// How often TranslateMessage and DispatchMessageA were called, and for
// which windows DispatchMessageA was called.
int TranslateCount();
std::vector<HWND> Dispatched();
// The class as registered, false when no class of that name exists.
bool RegisteredClass(const std::string &className, WNDCLASSA *wndClass);
// Sends a key press to a window, as the message loop would receive it.
void PostKey(HWND hwnd, UINT message, WPARAM key);

// ---- Companion library stand-in.
std::vector<HWND> ForegroundCalls();
void RecordForegroundCall(HWND hwnd);

}  // namespace host

#endif
