// USER32 subset of the host layer: a desktop of windows, one thread's
// message queue, window timers on a virtual clock, and modeless dialogs
// created from the dialog templates of the program's resource script.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "control.h"
#include "kernel.h"
#include "resources.h"
#include "user.h"

namespace host {
namespace {

// CreateDialogParamA gives a window this class name directly, without an entry in the list that
// RegisterClassA fills, and Label uses the name to recognise a dialog.
const char kDialogClass[] = "#32770";
// SetTimer clamps to this range, in milliseconds, so a request for 0 becomes 10. An interval of 0
// would leave the timer due at the same clock reading after each firing, and the virtual clock
// would stop advancing.
const UINT kTimerMinimum = 10;  // USER_TIMER_MINIMUM
const UINT kTimerMaximum = 0x7FFFFFFF;

// A child has a parent and a top-level window may have an owner. Code below takes an empty parent
// as the mark of a top-level window. A foreign window stands for another program's: it has no
// procedure here, and messages posted to it are kept in foreignMessages instead of the queue.
struct Window {
    std::string className;
    std::string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    WNDPROC proc = nullptr;
    DLGPROC dlgProc = nullptr;
    HWND parent = nullptr;
    HWND owner = nullptr;
    int id = 0;
    bool visible = false;
    // Set on entry to Destroy. The handle still resolves while the destroy messages run, but a
    // second Destroy returns at once and FindWindowA passes the window over.
    bool destroying = false;
    bool foreign = false;
    std::vector<MSG> foreignMessages;
    Rect rect = {0, 0, 0, 0};
};

struct Class {
    std::string name;
    WNDCLASSA wc;
};

// The due time is an absolute reading of the virtual clock. The order number decides between
// timers due at the same time and is renewed at each firing, so that such timers take turns.
struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT interval;
    long long due;
    unsigned long long order;
};

// An action runs only while the program is inside GetMessageA or Sleep. Actions with equal times
// run in the order in which they were scheduled.
struct Scheduled {
    DWORD time;
    unsigned long long order;
    std::function<void()> action;
};

// All mutable state lives here, so one assignment resets it. A map keeps its elements in place, so
// a Window pointer survives the creation of other windows and dies only when its own entry is
// erased. Timers and scheduled actions draw from the same order counter.
struct User {
    std::map<HWND, Window> windows;
    uintptr_t nextWindow = 0x10010;
    std::vector<Class> classes;
    std::deque<MSG> queue;
    bool quitPosted = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    std::vector<Scheduled> scheduled;
    DWORD now = 0;
    unsigned long long order = 0;
    std::map<UINT, int> messageCounts;
    int translateCount = 0;
    std::vector<HWND> dispatched;
    std::vector<HWND> foregroundCalls;
};

// The object is built on first use, so static initialisers in other source files can reach it
// whatever order they run in.
User &U() {
    static User user;
    return user;
}

// Windows vanish without WM_DESTROY or any other message, and handles start again at 0x10010, so a
// handle kept across a reset may name a different window.
void ResetUser() { U() = User(); }

struct RegisterUserReset {
    RegisterUserReset() { RegisterReset(ResetUser); }
} registerUserReset;

// The pointer is good only until the window is destroyed. Any message handler may do that, so look
// the window up again after a send before touching it.
Window *Find(HWND hwnd) {
    auto it = U().windows.find(hwnd);
    return it == U().windows.end() ? nullptr : &it->second;
}

bool SameText(const std::string &a, const char *b) { return lstrcmpiA(a.c_str(), b) == 0; }

Class *FindClass(const char *name) {
    for (Class &c : U().classes)
        if (SameText(c.name, name)) return &c;
    return nullptr;
}

// How a window is named in the trace: the main window by its class, a
// dialog as "dialog", a control as "dialog/<id>".
std::string Label(HWND hwnd) {
    Window *w = Find(hwnd);
    if (!w) return "<destroyed>";
    if (w->parent) return Label(w->parent) + "/" + std::to_string(w->id);
    if (w->className == kDialogClass) return "dialog";
    return w->className;
}

// Sent and dispatched messages pass through here, and only those that reach a procedure are
// counted. A destroyed, foreign or procedure-less window yields 0 and leaves the count alone.
LRESULT CallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Window *w = Find(hwnd);
    if (!w || w->foreign || !w->proc) return 0;
    ++U().messageCounts[message];
    WNDPROC proc = w->proc;
    return proc(hwnd, message, wParam, lParam);
}

// Sends nothing itself. The window is in the map before its creator sends WM_CREATE or
// WM_INITDIALOG, so handlers of those messages can already use the handle. Successive calls give
// 0x10010, 0x10012 and so on.
HWND NewWindow(Window window) {
    HWND hwnd = (HWND)U().nextWindow;
    U().nextWindow += 2;
    U().windows[hwnd] = std::move(window);
    return hwnd;
}

void RemoveTimersOf(HWND hwnd) {
    auto &timers = U().timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [hwnd](const Timer &t) { return t.hwnd == hwnd; }),
                 timers.end());
}

// Returns a copy of the handles because callers go on to run window procedures, which may add or
// erase map entries and would upset a walk over the map itself. A returned handle may therefore be
// gone by the time it is used.
std::vector<HWND> WindowsWhere(bool (*test)(const Window &, HWND), HWND about) {
    std::vector<HWND> found;
    for (auto &entry : U().windows)
        if (test(entry.second, about)) found.push_back(entry.first);
    return found;
}

// For a main window that owns a dialog with controls, the dialog gets WM_DESTROY, then its
// controls go, then it gets WM_NCDESTROY. Only after that does the main window get its own
// WM_DESTROY.
void Destroy(HWND hwnd) {
    Window *w = Find(hwnd);
    if (!w || w->destroying) return;
    // Must come before the first message: a handler that destroys this window again would
    // otherwise recurse and erase the entry still in use here.
    w->destroying = true;
    // Owned windows go first, then the window itself, then its children.
    for (HWND owned : WindowsWhere([](const Window &x, HWND o) { return x.owner == o; }, hwnd))
        Destroy(owned);
    if (!w->parent) Trace("destroy %s", Label(hwnd).c_str());
    CallProc(hwnd, WM_DESTROY, 0, 0);
    for (HWND child : WindowsWhere([](const Window &x, HWND p) { return x.parent == p; }, hwnd))
        Destroy(child);
    CallProc(hwnd, WM_NCDESTROY, 0, 0);
    // Done after the last message, so that a timer set by a destroy handler is removed too. A
    // timer left behind would keep producing WM_TIMER for a dead handle.
    RemoveTimersOf(hwnd);
    // Messages already queued for the window stay in the queue. GetMessageA still returns them,
    // and CallProc then answers 0.
    U().windows.erase(hwnd);
}

LRESULT CALLBACK StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// The platform's dialog class: the dialog procedure first, then the default
// dialog handling, which never destroys the dialog by itself.
LRESULT CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Window *w = Find(hwnd);
    if (!w) return 0;
    DLGPROC dlgProc = w->dlgProc;
    // A non-zero result means the dialog procedure has dealt with the message. The caller gets
    // TRUE, not the value itself, and the default handling below is skipped.
    if (dlgProc && dlgProc(hwnd, message, wParam, lParam)) return TRUE;
    switch (message) {
    case WM_CLOSE:
        // Closing is turned into the Cancel command, so the dialog procedure decides whether the
        // dialog is destroyed.
        SendMessageA(hwnd, WM_COMMAND, IDCANCEL, 0);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of a system command are reserved for the system and are masked off:
        // 0xF063 counts as 0xF060, which is SC_CLOSE.
        if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageA(hwnd, WM_CLOSE, 0, 0);
        return 0;
    case WM_SYSKEYDOWN:
        // Alt+F4 runs the chain WM_SYSCOMMAND, WM_CLOSE, WM_COMMAND with IDCANCEL. Each step is a
        // fresh send that the dialog procedure sees first and can stop.
        if (wParam == VK_F4) SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SETTEXT:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    default:
        return 0;
    }
}

// Climbs the parent links, so the dialog itself and controls at any depth count, while a window
// merely owned by the dialog does not. A null handle gives false.
bool IsInDialog(HWND dialog, HWND hwnd) {
    while (hwnd) {
        if (hwnd == dialog) return true;
        Window *w = Find(hwnd);
        if (!w) return false;
        hwnd = w->parent;
    }
    return false;
}

// Picks the earliest due time, then the lower order number. The result points into the timer
// vector and is valid only until a timer is added or removed.
bool NextTimer(Timer **next) {
    *next = nullptr;
    for (Timer &t : U().timers)
        if (!*next || t.due < (*next)->due || (t.due == (*next)->due && t.order < (*next)->order))
            *next = &t;
    return *next != nullptr;
}

}  // namespace

DWORD Now() { return U().now; }

// A time already past is allowed: the action runs at the next opportunity and the clock is not
// turned back.
void At(DWORD time, std::function<void()> action) {
    U().scheduled.push_back({time, U().order++, std::move(action)});
}

void After(DWORD delay, std::function<void()> action) { At(U().now + delay, std::move(action)); }

HWND AddForeignWindow(const std::string &className, const std::string &title, HWND handle) {
    Window w;
    w.className = className;
    w.text = title;
    w.foreign = true;
    if (!handle) return NewWindow(std::move(w));
    // A handle chosen by the caller must be free; if a window already has it, nothing is added and
    // the result is null.
    if (Find(handle)) return nullptr;
    U().windows[handle] = std::move(w);
    return handle;
}

HWND AddForeignControl(HWND parent, int id, const std::string &text) {
    Window w;
    w.className = "STATIC";
    w.text = text;
    w.foreign = true;
    w.parent = parent;
    w.id = id;
    w.style = WS_CHILD | WS_VISIBLE;
    // The control's own flag is not enough for IsWindowVisible, which also asks the parent. A
    // window from AddForeignWindow starts hidden until ShowWindow is called on it.
    w.visible = true;
    return NewWindow(std::move(w));
}

std::vector<MSG> ForeignMessages(HWND hwnd) {
    Window *w = Find(hwnd);
    return w ? w->foreignMessages : std::vector<MSG>();
}

// Sends straight to this program's top-level windows, dialogs included, without the queue. The
// second lookup skips a window that an earlier recipient destroyed.
void BroadcastDeviceChange(WPARAM event, LPARAM data) {
    for (HWND hwnd : WindowsWhere([](const Window &x, HWND) { return !x.parent && !x.foreign; }, nullptr))
        if (Find(hwnd)) SendMessageA(hwnd, WM_DEVICECHANGE, event, data);
}

std::vector<HWND> WindowsOfClass(const std::string &className) {
    std::vector<HWND> found;
    for (auto &entry : U().windows)
        if (!entry.second.parent && !entry.second.foreign && SameText(entry.second.className, className.c_str()))
            found.push_back(entry.first);
    return found;
}

std::string WindowText(HWND hwnd) {
    Window *w = Find(hwnd);
    return w ? w->text : std::string();
}

std::string WindowClass(HWND hwnd) {
    Window *w = Find(hwnd);
    return w ? w->className : std::string();
}

DWORD WindowStyle(HWND hwnd) {
    Window *w = Find(hwnd);
    return w ? w->style : 0;
}

HWND WindowOwner(HWND hwnd) {
    Window *w = Find(hwnd);
    return w ? w->owner : nullptr;
}

Rect WindowRect(HWND hwnd) {
    Window *w = Find(hwnd);
    return w ? w->rect : Rect{0, 0, 0, 0};
}

int ArmedTimerCount() { return (int)U().timers.size(); }

// Gives the absolute time on the virtual clock, not the time left, or -1 if no such timer is
// armed.
long long TimerDue(HWND hwnd, UINT_PTR id) {
    for (const Timer &t : U().timers)
        if (t.hwnd == hwnd && t.id == id) return t.due;
    return -1;
}


int MessageCount(UINT message) {
    auto it = U().messageCounts.find(message);
    return it == U().messageCounts.end() ? 0 : it->second;
}

int TranslateCount() { return U().translateCount; }
std::vector<HWND> Dispatched() { return U().dispatched; }

bool RegisteredClass(const std::string &className, WNDCLASSA *wndClass) {
    Class *c = FindClass(className.c_str());
    if (!c) return false;
    *wndClass = c->wc;
    return true;
}

void PostKey(HWND hwnd, UINT message, WPARAM key) { PostMessageA(hwnd, message, key, 0); }

std::vector<HWND> ForegroundCalls() { return U().foregroundCalls; }

void RecordForegroundCall(HWND hwnd) {
    U().foregroundCalls.push_back(hwnd);
    Trace("foreground %s", hwnd ? Label(hwnd).c_str() : "<null>");
}

}  // namespace host

using host::Find;
using host::U;

ATOM WINAPI RegisterClassA(const WNDCLASSA *lpWndClass) {
    if (host::Faulted("RegisterClassA", ERROR_NOT_ENOUGH_MEMORY)) return 0;
    if (!lpWndClass || !lpWndClass->lpszClassName || !lpWndClass->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (host::FindClass(lpWndClass->lpszClassName)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    host::Class c;
    c.name = lpWndClass->lpszClassName;
    c.wc = *lpWndClass;
    U().classes.push_back(c);
    U().classes.back().wc.lpszClassName = U().classes.back().name.c_str();
    U().classes.back().wc.lpszMenuName = nullptr;
    // The atom is 0xC000 plus the position in the list: 0xC000 for the first class, 0xC001 for the
    // second. It is non-zero, which tells success from the failure value 0.
    return (ATOM)(0xC000 + U().classes.size() - 1);
}

HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName) {
    if (hInstance != host::ModuleHandle() || !IS_INTRESOURCE(lpIconName) ||
        !host::ResourceHasIcon((int)(ULONG_PTR)lpIconName))
        return nullptr;
    // The handle is a made-up value that carries the resource number: icon 5 becomes 0x1005.
    return (HICON)(ULONG_PTR)(0x1000 + (ULONG_PTR)lpIconName);
}

HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
    if (hInstance || lpCursorName != IDC_ARROW) return nullptr;
    return (HCURSOR)(ULONG_PTR)0x2001;
}

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                            int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                            HINSTANCE hInstance, LPVOID lpParam) {
    if (host::Faulted("CreateWindowExA", ERROR_NOT_ENOUGH_MEMORY)) return nullptr;
    host::Class *c = lpClassName ? host::FindClass(lpClassName) : nullptr;
    if (!c) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    if (hWndParent && !IsWindow(hWndParent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    host::Window w;
    w.className = c->name;
    w.text = lpWindowName ? lpWindowName : "";
    w.style = dwStyle;
    w.exStyle = dwExStyle;
    w.proc = c->wc.lpfnWndProc;
    // For a child, hMenu carries the control ID and hWndParent is the parent. For any other
    // window, hWndParent becomes the owner, which Destroy uses to take owned windows down first.
    if (dwStyle & WS_CHILD) {
        w.parent = hWndParent;
        w.id = (int)(ULONG_PTR)hMenu;
    } else {
        w.owner = hWndParent;
    }
    // A pop-up window given CW_USEDEFAULT lies at 0, 0 with the size 0 by 0.
    bool popup = (dwStyle & WS_POPUP) != 0;
    // X decides for both coordinates and nWidth for both sizes, as on Windows. A pop-up with X =
    // CW_USEDEFAULT and Y = 50 lands at 0, 0.
    w.rect.x = (X == CW_USEDEFAULT && popup) ? 0 : X;
    w.rect.y = (X == CW_USEDEFAULT && popup) ? 0 : Y;
    w.rect.cx = (nWidth == CW_USEDEFAULT && popup) ? 0 : nWidth;
    w.rect.cy = (nWidth == CW_USEDEFAULT && popup) ? 0 : nHeight;
    HWND hwnd = host::NewWindow(std::move(w));
    host::Trace("create %s \"%s\"", host::Label(hwnd).c_str(), lpWindowName ? lpWindowName : "");
    CREATESTRUCTA cs = {lpParam, hInstance, hMenu, hWndParent, nHeight, nWidth, Y, X,
                        (LONG)dwStyle, lpWindowName, lpClassName, dwExStyle};
    // A result of -1 from WM_CREATE refuses the window. It is still taken down through Destroy, so
    // the procedure also sees WM_DESTROY and WM_NCDESTROY.
    if (host::CallProc(hwnd, WM_CREATE, 0, (LPARAM)&cs) == -1) {
        host::Destroy(hwnd);
        return nullptr;
    }
    // The WM_CREATE handler may have destroyed the window, so it is looked up again. The visible
    // flag is set only now, so the handler still finds the window hidden.
    if (host::Window *created = Find(hwnd)) {
        if (dwStyle & WS_VISIBLE) created->visible = true;
        return hwnd;
    }
    return nullptr;
}

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    switch (Msg) {
    case WM_CLOSE:
        DestroyWindow(hWnd);
        return 0;
    case WM_SETTEXT:
        if (host::Window *w = Find(hWnd)) {
            w->text = lParam ? (const char *)lParam : "";
            return TRUE;
        }
        return FALSE;
    case WM_DEVICECHANGE:
        return TRUE;
    default:
        return 0;
    }
}

// Another program's window cannot be destroyed from here: that fails with ERROR_ACCESS_DENIED,
// while an unknown handle gives ERROR_INVALID_WINDOW_HANDLE.
BOOL WINAPI DestroyWindow(HWND hWnd) {
    host::Window *w = Find(hWnd);
    if (!w || w->foreign) {
        SetLastError(w ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    host::Destroy(hWnd);
    return TRUE;
}

// The result is the earlier visibility, not success: showing a hidden window returns FALSE.
BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
    host::Window *w = Find(hWnd);
    if (!w) return FALSE;
    BOOL wasVisible = w->visible;
    w->visible = nCmdShow != SW_HIDE;
    host::Trace("show %s %d", host::Label(hWnd).c_str(), nCmdShow);
    return wasVisible;
}

BOOL WINAPI IsWindow(HWND hWnd) { return hWnd && Find(hWnd) != nullptr; }

// The window and each of its ancestors must be visible, so a visible control in a hidden dialog
// gives FALSE. The owner has no say.
BOOL WINAPI IsWindowVisible(HWND hWnd) {
    for (host::Window *w = Find(hWnd); w; w = Find(w->parent)) {
        if (!w->visible) return FALSE;
        if (!w->parent) return TRUE;
    }
    return FALSE;
}

BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString) {
    if (host::Faulted("SetWindowTextA", ERROR_NOT_ENOUGH_MEMORY)) return FALSE;
    host::Window *w = Find(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    host::Trace("text %s \"%s\"", host::Label(hWnd).c_str(), lpString ? lpString : "");
    // Another program's window takes the text as its default handling would.
    if (w->foreign) return DefWindowProcA(hWnd, WM_SETTEXT, 0, (LPARAM)lpString);
    // The text changes only if the window's procedure lets WM_SETTEXT through to DefWindowProcA,
    // which stores it.
    return (BOOL)host::CallProc(hWnd, WM_SETTEXT, 0, (LPARAM)lpString);
}

int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount) {
    host::Window *w = Find(hWnd);
    if (!w || nMaxCount <= 0) return 0;
    // The copy is cut to nMaxCount - 1 characters plus the terminating zero: "Hello" with a count
    // of 4 gives "Hel" and the result 3.
    lstrcpynA(lpString, w->text.c_str(), nMaxCount);
    return lstrlenA(lpString);
}

// A null argument matches anything. The class is compared without regard to case, the title
// exactly. Foreign windows are found too, and among several matches the lowest handle wins.
HWND WINAPI FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName) {
    for (auto &entry : U().windows) {
        const host::Window &w = entry.second;
        if (w.parent || w.destroying) continue;
        if (lpClassName && !host::SameText(w.className, lpClassName)) continue;
        if (lpWindowName && w.text != lpWindowName) continue;
        return entry.first;
    }
    return nullptr;
}

HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem) {
    if (!Find(hDlg)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    for (auto &entry : U().windows)
        if (entry.second.parent == hDlg && entry.second.id == nIDDlgItem) return entry.first;
    return nullptr;
}

// A null window is accepted and queues a message that DispatchMessageA later ignores. For a
// foreign window the message is only recorded, since no loop here would ever deliver it.
BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    MSG msg = {hWnd, Msg, wParam, lParam, host::Now(), {0, 0}};
    if (hWnd) {
        host::Window *w = Find(hWnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (w->foreign) {
            w->foreignMessages.push_back(msg);
            return TRUE;
        }
    }
    U().queue.push_back(msg);
    return TRUE;
}

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return host::CallProc(hWnd, Msg, wParam, lParam);
}

// Each pass tries the queue, then a pending quit, then a timer already due, then the next
// scheduled action. Only when none of these applies does the clock jump to the next timer. No real
// time passes.
BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    for (;;) {
        if (!U().queue.empty()) {
            *lpMsg = U().queue.front();
            U().queue.pop_front();
            return lpMsg->message != WM_QUIT;
        }
        // Quit is reported only once the queue is empty, so messages posted before or after
        // PostQuitMessage are still delivered first. Clearing the flag makes it reported once per
        // request.
        if (U().quitPosted) {
            U().quitPosted = false;
            *lpMsg = {nullptr, WM_QUIT, (WPARAM)U().quitCode, 0, host::Now(), {0, 0}};
            return FALSE;
        }
        host::Timer *timer = nullptr;
        host::NextTimer(&timer);
        if (timer && timer->due <= (long long)U().now) {
            *lpMsg = {timer->hwnd, WM_TIMER, timer->id, 0, host::Now(), {0, 0}};
            // Counted from the current time, not from the missed due time. A 100 ms timer due at
            // 100 but fetched at 250 is next due at 350, so late ticks merge into one.
            timer->due = (long long)U().now + timer->interval;  // periodic until killed
            timer->order = U().order++;
            return TRUE;
        }
        auto &scheduled = U().scheduled;
        auto first = std::min_element(scheduled.begin(), scheduled.end(),
                                      [](const host::Scheduled &a, const host::Scheduled &b) {
                                          return a.time != b.time ? a.time < b.time : a.order < b.order;
                                      });
        // With the clock at 400 and both an action and a timer set for 500, the action runs first.
        // The clock is then at 500, and the next pass looks at the queue before it delivers the
        // timer.
        if (first != scheduled.end() && (!timer || (long long)first->time <= timer->due)) {
            if (first->time > U().now) U().now = first->time;
            // Taken out of the list before it runs, because the action may schedule others, which
            // can move the vector's elements and invalidate the iterator.
            std::function<void()> action = std::move(first->action);
            scheduled.erase(first);
            action();
            continue;
        }
        // Nothing could ever wake the loop, so the wait ends in an exception instead of a hang.
        if (!timer) {
            throw host::Stall(host::Format("GetMessageA would wait forever at %u ms: no message queued, "
                                           "no timer armed, nothing scheduled",
                                           (unsigned)U().now));
        }
        U().now = (DWORD)timer->due;
    }
}

DWORD WINAPI GetTickCount(void) { return host::Now(); }

// Runs the actions that fall within the sleep, including those they add in turn. Timers do not
// fire here: one that comes due waits for the next GetMessageA.
void WINAPI Sleep(DWORD dwMilliseconds) {
    DWORD until = U().now + dwMilliseconds;
    for (;;) {
        auto &scheduled = U().scheduled;
        auto first = std::min_element(scheduled.begin(), scheduled.end(),
                                      [](const host::Scheduled &a, const host::Scheduled &b) {
                                          return a.time != b.time ? a.time < b.time : a.order < b.order;
                                      });
        if (first == scheduled.end() || first->time > until) break;
        if (first->time > U().now) U().now = first->time;
        std::function<void()> action = std::move(first->action);
        scheduled.erase(first);
        action();
    }
    U().now = until;
}

void WINAPI PostQuitMessage(int nExitCode) {
    U().quitPosted = true;
    U().quitCode = nExitCode;
}

// Reports whether the message is a key press; no character message is queued.
BOOL WINAPI TranslateMessage(const MSG *lpMsg) {
    ++U().translateCount;
    return lpMsg && (lpMsg->message == WM_KEYDOWN || lpMsg->message == WM_SYSKEYDOWN);
}

LRESULT WINAPI DispatchMessageA(const MSG *lpMsg) {
    if (!lpMsg || !lpMsg->hwnd) return 0;
    U().dispatched.push_back(lpMsg->hwnd);
    return host::CallProc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

// TRUE means the message has been delivered here, so the caller must not dispatch it again. Escape
// and Enter become IDCANCEL and IDOK commands to the dialog, and the control that had the key does
// not see it.
BOOL WINAPI IsDialogMessageA(HWND hDlg, LPMSG lpMsg) {
    if (!Find(hDlg) || !lpMsg || !host::IsInDialog(hDlg, lpMsg->hwnd)) return FALSE;
    if (lpMsg->message == WM_KEYDOWN && lpMsg->wParam == VK_ESCAPE) {
        SendMessageA(hDlg, WM_COMMAND, IDCANCEL, 0);
        return TRUE;
    }
    if (lpMsg->message == WM_KEYDOWN && lpMsg->wParam == VK_RETURN) {
        SendMessageA(hDlg, WM_COMMAND, IDOK, 0);
        return TRUE;
    }
    host::CallProc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
    return TRUE;
}

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
    if (host::Faulted("SetTimer", ERROR_NOT_ENOUGH_MEMORY)) return 0;
    if (!Find(hWnd) || lpTimerFunc) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    UINT interval = uElapse < host::kTimerMinimum ? host::kTimerMinimum
                    : uElapse > host::kTimerMaximum ? host::kTimerMaximum
                                                    : uElapse;
    // Setting a timer with the same window and ID replaces the old one and starts its interval
    // afresh, so a pair is armed at most once.
    KillTimer(hWnd, nIDEvent);
    U().timers.push_back({hWnd, nIDEvent, interval, (long long)U().now + interval, U().order++});
    host::Trace("set timer %u %u", (unsigned)nIDEvent, uElapse);
    return nIDEvent;
}

BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
    auto &timers = U().timers;
    for (auto it = timers.begin(); it != timers.end(); ++it)
        if (it->hwnd == hWnd && it->id == uIDEvent) {
            timers.erase(it);
            return TRUE;
        }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

HWND WINAPI CreateDialogParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent,
                               DLGPROC lpDialogFunc, LPARAM dwInitParam) {
    const host::DialogTemplate *tpl =
        (hInstance == host::ModuleHandle() && IS_INTRESOURCE(lpTemplateName))
            ? host::ResourceDialog((int)(ULONG_PTR)lpTemplateName)
            : nullptr;
    if (host::Faulted("CreateDialogParamA", ERROR_NOT_ENOUGH_MEMORY)) return nullptr;
    if (!tpl || (hWndParent && !IsWindow(hWndParent))) {
        SetLastError(tpl ? ERROR_INVALID_WINDOW_HANDLE : 1814 /* ERROR_RESOURCE_NAME_NOT_FOUND */);
        return nullptr;
    }
    host::Window dialog;
    dialog.className = host::kDialogClass;
    dialog.text = tpl->caption;
    dialog.style = tpl->style;
    dialog.proc = host::DialogProc;
    dialog.dlgProc = lpDialogFunc;
    dialog.owner = hWndParent;
    HWND hDlg = host::NewWindow(std::move(dialog));
    host::Trace("create dialog %d", (int)(ULONG_PTR)lpTemplateName);
    for (const host::ControlTemplate &ct : tpl->controls) {
        host::Window control;
        control.className = "STATIC";
        control.style = ct.style;
        control.proc = host::StaticProc;
        control.parent = hDlg;
        control.id = ct.id;
        control.visible = (ct.style & WS_VISIBLE) != 0;
        host::NewWindow(std::move(control));
    }
    // The controls already exist at this point, so the handler can reach them through GetDlgItem.
    // It may also destroy the dialog, hence the new lookup and the null result.
    host::CallProc(hDlg, WM_INITDIALOG, 0, dwInitParam);
    if (host::Window *w = Find(hDlg)) {
        if (tpl->style & WS_VISIBLE) w->visible = true;
        return hDlg;
    }
    return nullptr;
}


