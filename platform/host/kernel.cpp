// KERNEL32 subset of the host layer, with the ledger, handle table, process
// facts and trace that the other parts of the host layer share.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "control.h"
#include "kernel.h"

namespace host {
namespace {

// The list is a function-local static, so it is built on first use. Static objects such as
// registerKernelReset add to it before main, and C++ does not fix the order in which source files
// run their initialisers; a plain global might not exist yet.
std::vector<void (*)()> &Resets() {
    static std::vector<void (*)()> resets;
    return resets;
}

struct Ledger {
    // A multiset, so an item acquired twice is held twice and needs two releases; the kind is part
    // of the key, so equal pointers of different kinds do not clash.
    std::multiset<std::pair<std::string, const void *>> held;
    std::vector<std::string> faults;
};
Ledger &TheLedger() {
    static Ledger ledger;
    return ledger;
}

// A mutex of the session: the handles this process holds on it and whether
// another process holds one.  It exists while either does.
struct Mutex {
    // Repeats the map key, because CloseMutex gets only the object pointer and needs the name to
    // find the entry to erase.
    std::string name;
    int handles = 0;
    bool heldElsewhere = false;
};

// The kind is checked by HandleObject on each lookup and selects the closer in CloseHandle.
struct HandleEntry {
    std::string kind;
    void *object;
};
struct Kernel {
    std::map<HANDLE, HandleEntry> handles;
    uintptr_t nextHandle = 0x100;
    std::string commandLine = "Quorvel.exe";
    std::vector<char> commandLineBuffer;
    DWORD startupFlags = 0;
    WORD startupShow = 0;
    std::string moduleFileName = "/nonexistent/Quorvel.exe";
    std::string computerName = "QUORVEL-HOST";
    // SYSTEMTIME puts the weekday before the day of the month: 6 is Saturday (Sunday is 0) and 19
    // is the day. GetSystemTime hands the fields out as they stand, so a change to one must be
    // matched in the other.
    SYSTEMTIME systemTime = {2026, 12, 6, 19, 4, 5, 6, 0};
    // -1 means that no byte is a lead byte; IsDBCSLeadByte tests leadFirst for it.
    int leadFirst = -1, leadLast = -1;
    DWORD lastError = 0;
    std::vector<TraceEntry> trace;
    std::map<std::string, Mutex> mutexes;  // by name; unnamed ones by a number
    unsigned unnamedMutexes = 0;
};

// A rule of the fault injector: a countdown to one failed call, or every
// call on a subject.
struct FaultRule {
    std::string function;
    std::string subject;  // "" matches every call
    int countdown;        // calls to go until the one that fails; -1: every call fails
    DWORD error;
};
// Orders the call counters by text rather than by address, so the same function name at two
// addresses shares one counter. The map stores only the pointer, so a name passed to Faulted must
// stay valid until the reset, as a literal or __func__ does.
struct NameLess {
    bool operator()(const char *a, const char *b) const { return strcmp(a, b) < 0; }
};
struct Faults {
    std::vector<FaultRule> rules;
    std::map<const char *, int, NameLess> calls;
    int injected = 0;
    DWORD lastTime = 0;
};
Faults &F() {
    static Faults faults;
    return faults;
}
Kernel &K() {
    static Kernel kernel;
    return kernel;
}

// Registrations of the parts, made once at static initialisation: they
// outlive every reset.
std::map<std::string, void (*)(void *)> &Closers() {
    static std::map<std::string, void (*)(void *)> closers;
    return closers;
}

std::string Describe(const void *item) { return Format("%p", item); }

bool LedgerHolds(const char *kind, const void *item) {
    return TheLedger().held.count({kind, item}) != 0;
}

const char kMutexKind[] = "mutex";

// Taken by value, since the caller may pass the name stored inside the very Mutex that the erase
// destroys.
void ForgetMutexIfUnused(std::string name) {
    auto it = K().mutexes.find(name);
    if (it != K().mutexes.end() && it->second.handles == 0 && !it->second.heldElsewhere) K().mutexes.erase(it);
}

void CloseMutex(void *object) {
    Mutex *mutex = static_cast<Mutex *>(object);
    --mutex->handles;
    ForgetMutexIfUnused(mutex->name);
}

struct RegisterMutexCloser {
    RegisterMutexCloser() { RegisterHandleCloser(kMutexKind, CloseMutex); }
} registerMutexCloser;

// Assigning fresh objects restores the defaults of all fields, the handle numbering included:
// handles start at 0x100 again, so a value kept from before a reset can match a new handle.
void ResetKernel() {
    K() = Kernel();
    F() = Faults();
    TheLedger().held.clear();
    TheLedger().faults.clear();
}

struct RegisterKernelReset {
    RegisterKernelReset() { RegisterReset(ResetKernel); }
} registerKernelReset;

}  // namespace

// Formats in two passes, first to measure and then to write. The first pass uses up its va_list,
// hence the copy. The string gets one byte more than the text for vsnprintf's terminator, and the
// last resize drops it: "%u" with 7 measures 1, writes into 2 bytes and ends with size 1. An error
// and an empty result both give "".
std::string FormatV(const char *format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int length = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) return std::string();
    std::string text(length + 1, '\0');
    vsnprintf(&text[0], text.size(), format, args);
    text.resize(length);
    return text;
}

std::string Format(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    return text;
}

// Runs the resets in the order of registration, which varies with the initialisation order of the
// source files, so no reset may rely on another having run.
void ResetAll() {
    for (void (*reset)() : Resets()) reset();
}

void RegisterReset(void (*reset)()) { Resets().push_back(reset); }

// A double acquire is noted as a fault but still inserted, so the count stays in step with the
// releases that follow.
void LedgerAcquire(const char *kind, const void *item) {
    if (LedgerHolds(kind, item))
        TheLedger().faults.push_back(std::string("acquired twice: ") + kind + " " + Describe(item));
    TheLedger().held.insert({kind, item});
}

bool LedgerRelease(const char *kind, const void *item) {
    auto it = TheLedger().held.find({kind, item});
    if (it == TheLedger().held.end()) {
        TheLedger().faults.push_back(std::string("released but not held: ") + kind + " " +
                                     Describe(item));
        return false;
    }
    // Erasing by iterator removes one entry; erasing by value would drop every equal one and hide
    // a second acquire.
    TheLedger().held.erase(it);
    return true;
}

int LedgerCount(const char *kind) {
    int count = 0;
    for (const auto &entry : TheLedger().held)
        if (entry.first == kind) ++count;
    return count;
}

std::string LedgerOutstanding() {
    std::string text;
    for (const auto &entry : TheLedger().held) text += entry.first + " " + Describe(entry.second) + "\n";
    return text;
}

std::vector<std::string> LedgerFaults() { return TheLedger().faults; }

// Values rise by 4 (0x100, 0x104, ...) and are not reused before a reset, so a closed handle is no
// longer found instead of reaching a newer object. The ledger entry made here is balanced by
// CloseHandle.
HANDLE NewHandle(const char *kind, void *object) {
    HANDLE handle = (HANDLE)K().nextHandle;
    K().nextHandle += 4;
    K().handles[handle] = {kind, object};
    LedgerAcquire(kind, handle);
    return handle;
}

// Gives null for an unknown handle and for one of another kind alike, and leaves the last error to
// the caller.
void *HandleObject(HANDLE handle, const char *kind) {
    auto it = K().handles.find(handle);
    if (it == K().handles.end() || it->second.kind != kind) return nullptr;
    return it->second.object;
}

void RegisterHandleCloser(const char *kind, void (*closer)(void *object)) { host::Closers()[kind] = closer; }

void SetCommandLine(const std::string &line) { K().commandLine = line; }

void SetStartupInfo(DWORD flags, WORD showWindow) {
    K().startupFlags = flags;
    K().startupShow = showWindow;
}

void SetModuleFileName(const std::string &path) { K().moduleFileName = path; }
void SetComputerName(const std::string &name) { K().computerName = name; }
void SetSystemTime(const SYSTEMTIME &time) { K().systemTime = time; }

void SetLeadByteRange(BYTE first, BYTE last) {
    K().leadFirst = first;
    K().leadLast = last;
}

HINSTANCE ModuleHandle() { return (HINSTANCE)(uintptr_t)0x400000; }

// The lookup creates the mutex if needed. Releasing a name that nobody holds therefore makes an
// entry that ForgetMutexIfUnused removes at once, while one with open handles stays.
void HoldMutexElsewhere(const std::string &name, bool held) {
    Mutex &mutex = K().mutexes[name];
    mutex.name = name;
    mutex.heldElsewhere = held;
    ForgetMutexIfUnused(name);
}

// The count starts from this moment, not from the calls already made: 1 fails the next matching
// call. Values below 1 add no rule, and an error of 0 selects the usual error of the fault point.
void FailCall(const std::string &function, int nth, DWORD error) {
    if (nth >= 1) F().rules.push_back({function, "", nth, error});
}

void FailEveryCall(const std::string &function, const std::string &subject, DWORD error) {
    F().rules.push_back({function, subject, -1, error});
}

// Counts the calls that reach Faulted; one turned away earlier, such as ReadFile on a bad handle,
// is not included.
std::map<std::string, int> FaultPointCalls() { return std::map<std::string, int>(F().calls.begin(), F().calls.end()); }

int FaultsInjected() { return F().injected; }

DWORD LastFaultTime() { return F().lastTime; }

// Drops the rules only; the call counts, the injected total and the last fault time remain until a
// reset.
void ClearFaults() { F().rules.clear(); }

// A countdown of 3 goes to 2 and 1 on the first two matching calls, then to 0 on the third, which
// fails and removes the rule. A rule with -1 skips the countdown and stays.
bool Faulted(const char *function, DWORD usualError, const std::function<std::string()> &subject) {
    ++F().calls[function];
    bool fails = false;
    for (auto it = F().rules.begin(); it != F().rules.end();) {
        // The order of the tests matters: the countdown may drop only once function and subject
        // have matched. The subject is built only for rules that name one, and such a rule never
        // matches a call that supplies none.
        if (it->function != function || (!it->subject.empty() && (!subject || it->subject != subject())) ||
            (it->countdown > 0 && --it->countdown > 0)) {
            ++it;
            continue;
        }
        // Each rule that fires counts, though the call fails once, with the
        // error of the first.
        ++F().injected;
        if (!fails) SetLastError(it->error ? it->error : usualError);
        fails = true;
        F().lastTime = Now();
        it = it->countdown == 0 ? F().rules.erase(it) : it + 1;
    }
    return fails;
}

void Trace(const char *format, ...) {
    va_list args;
    va_start(args, format);
    K().trace.push_back({Now(), FormatV(format, args)});
    va_end(args);
}

// Refers to the live log: a later Trace may move the entries and ResetKernel empties it, so copy
// what must last.
const std::vector<TraceEntry> &TraceLog() { return K().trace; }

std::vector<std::string> TraceLines(const std::string &prefix) {
    std::vector<std::string> lines;
    for (const TraceEntry &entry : K().trace)
        if (entry.text.compare(0, prefix.size(), prefix) == 0) lines.push_back(entry.text);
    return lines;
}

}  // namespace host

using host::K;

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
    return lpModuleName ? nullptr : host::ModuleHandle();
}

DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
    if (host::Faulted("GetModuleFileNameA", ERROR_FILE_NOT_FOUND)) return 0;
    if (hModule && hModule != host::ModuleHandle()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    if (nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const std::string &path = K().moduleFileName;
    // The terminator needs a byte too, so an equal size is already too small. The default path has
    // 24 characters: a buffer of 24 gets 23 of them and returns 24, while one of 25 gets them all
    // and also returns 24. Only a result equal to nSize means truncation.
    if (path.size() >= nSize) {
        // As on current Windows: truncated, terminated, and the size returned.
        memcpy(lpFilename, path.data(), nSize - 1);
        lpFilename[nSize - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    memcpy(lpFilename, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return (DWORD)path.size();
}

// Hands out a writable copy, so a caller that cuts up the line leaves commandLine intact. Each
// call rebuilds the buffer, which undoes such edits and may invalidate earlier pointers.
LPSTR WINAPI GetCommandLineA(void) {
    K().commandLineBuffer.assign(K().commandLine.begin(), K().commandLine.end());
    K().commandLineBuffer.push_back(0);
    return K().commandLineBuffer.data();
}

void WINAPI GetStartupInfoA(LPSTARTUPINFOA lpStartupInfo) {
    memset(lpStartupInfo, 0, sizeof *lpStartupInfo);
    lpStartupInfo->cb = sizeof *lpStartupInfo;
    lpStartupInfo->dwFlags = K().startupFlags;
    lpStartupInfo->wShowWindow = K().startupShow;
}

BOOL WINAPI IsDBCSLeadByte(BYTE TestChar) {
    return K().leadFirst >= 0 && TestChar >= K().leadFirst && TestChar <= K().leadLast;
}

int WINAPI lstrlenA(LPCSTR lpString) { return lpString ? (int)strlen(lpString) : 0; }

LPSTR WINAPI lstrcpyA(LPSTR lpString1, LPCSTR lpString2) {
    if (!lpString1 || !lpString2) return nullptr;
    memmove(lpString1, lpString2, strlen(lpString2) + 1);
    return lpString1;
}

LPSTR WINAPI lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength) {
    if (!lpString1 || !lpString2 || iMaxLength <= 0) return lpString1;
    int i = 0;
    // iMaxLength includes the terminator: with 4, "abcdef" becomes "abc".
    for (; i < iMaxLength - 1 && lpString2[i]; ++i) lpString1[i] = lpString2[i];
    lpString1[i] = 0;
    return lpString1;
}

LPSTR WINAPI lstrcatA(LPSTR lpString1, LPCSTR lpString2) {
    if (!lpString1 || !lpString2) return nullptr;
    // Both lengths are taken before any byte moves, and memmove allows overlap, so appending "abc"
    // to itself gives "abcabc".
    memmove(lpString1 + strlen(lpString1), lpString2, strlen(lpString2) + 1);
    return lpString1;
}

static int FoldCase(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Null compares as an empty string. The loop needs no test for the end of the second string, as
// its zero differs from any non-zero byte of the first. "Ab" against "aC" stops at the second
// letter and gives -1.
int WINAPI lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2) {
    if (!lpString1) lpString1 = "";
    if (!lpString2) lpString2 = "";
    const unsigned char *a = (const unsigned char *)lpString1;
    const unsigned char *b = (const unsigned char *)lpString2;
    while (*a && FoldCase(*a) == FoldCase(*b)) ++a, ++b;
    return FoldCase(*a) - FoldCase(*b);
}

int wsprintfA(LPSTR buffer, LPCSTR format, ...) {
    char text[1025];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0) length = 0;
    // vsnprintf returns the length the full text would have had, so without this limit the copy
    // below would read past the array for a long result.
    if (length > 1023) length = 1023;  // USER32 writes at most 1024 bytes
    memcpy(buffer, text, length);
    buffer[length] = 0;
    return length;
}

HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes) {
    if (host::Faulted("LocalAlloc", ERROR_NOT_ENOUGH_MEMORY)) return nullptr;
    // A size of 0 is raised to 1, because malloc(0) may return null, which callers would take for
    // a failure.
    void *block = (uFlags & LMEM_ZEROINIT) ? calloc(1, uBytes ? uBytes : 1) : malloc(uBytes ? uBytes : 1);
    host::LedgerAcquire("local", block);
    return block;
}

HLOCAL WINAPI LocalFree(HLOCAL hMem) {
    if (!hMem) return nullptr;
    // The ledger is asked before free, so a pointer it does not hold is never passed on; returning
    // the pointer itself signals the failure.
    if (!host::LedgerRelease("local", hMem)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return hMem;
    }
    free(hMem);
    return nullptr;
}

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName) {
    // The usual failure: a name taken by an object this user may not open.
    if (host::Faulted("CreateMutexA", ERROR_ACCESS_DENIED)) return nullptr;
    // An unnamed mutex gets a generated name with a running number, so each call makes a separate
    // one.
    std::string name = lpName ? lpName : host::Format("\x01unnamed %u", K().unnamedMutexes++);
    // Must come before the operator[] below, which creates the entry and would make every name
    // look taken.
    bool existed = K().mutexes.count(name) != 0;
    host::Mutex &mutex = K().mutexes[name];
    mutex.name = name;
    ++mutex.handles;
    // The handle keeps a pointer into the map, which is valid because std::map does not move its
    // elements when others come or go.
    HANDLE handle = host::NewHandle(host::kMutexKind, &mutex);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

HANDLE WINAPI OpenMutexA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName) {
    if (host::Faulted("OpenMutexA", ERROR_ACCESS_DENIED)) return nullptr;
    auto it = lpName ? K().mutexes.find(lpName) : K().mutexes.end();
    if (it == K().mutexes.end()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    ++it->second.handles;
    HANDLE handle = host::NewHandle(host::kMutexKind, &it->second);
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL WINAPI CloseHandle(HANDLE hObject) {
    auto it = K().handles.find(hObject);
    if (it == K().handles.end()) {
        host::LedgerRelease("handle", hObject);  // records the misuse
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Copied, because the erase below destroys the entry while its kind and object are still
    // needed for the closer and the ledger.
    host::HandleEntry entry = it->second;
    K().handles.erase(it);
    auto closer = host::Closers().find(entry.kind);
    if (closer != host::Closers().end()) closer->second(entry.object);
    host::LedgerRelease(entry.kind.c_str(), hObject);
    return TRUE;
}

HANDLE WINAPI GetCurrentThread(void) { return (HANDLE)(LONG_PTR)-2; }
HANDLE WINAPI GetCurrentProcess(void) { return (HANDLE)(LONG_PTR)-1; }
DWORD WINAPI GetLastError(void) { return K().lastError; }
void WINAPI SetLastError(DWORD dwErrCode) { K().lastError = dwErrCode; }

BOOL WINAPI GetComputerNameA(LPSTR lpBuffer, LPDWORD nSize) {
    const std::string &name = host::K().computerName;
    // nSize is the capacity with the terminator on entry and the length without it on success.
    // "QUORVEL-HOST" has 12 characters: 12 fails and asks for 13, and 13 succeeds and reports 12.
    if (*nSize < name.size() + 1) {
        *nSize = static_cast<DWORD>(name.size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    memcpy(lpBuffer, name.c_str(), name.size() + 1);
    *nSize = static_cast<DWORD>(name.size());
    return TRUE;
}

void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime) { *lpSystemTime = host::K().systemTime; }
