// QuorvelProbe instance: whether a copy of Quorvel runs, by the two marks a
// copy leaves in the session, its main window's class and the session's
// start mutex.  Any program of the session can take either mark, and a
// mark held by another program keeps Quorvel from starting, silently.
#include <string>

#include "app/app.h"
#include "config/config.h"
#include "tools/probe/json_writer.h"
#include "tools/probe/probe_report.h"

// The start mutex as an open by name finds it.
enum InstanceMutex { MUTEX_FREE, MUTEX_HELD, MUTEX_DENIED };

typedef struct INSTANCE_REPORT {
    BOOL bWindow;
    std::string title;  // the window's title, when there is one
    InstanceMutex mutex;
    FLEET_FIELDS fleet;
} INSTANCE_REPORT;

// A copy runs when its window is there and the mutex is taken, by this user
// or another.
static BOOL IsInstanceRunning(const INSTANCE_REPORT *pReport)
{
    return pReport->bWindow && pReport->mutex != MUTEX_FREE;
}

static void GatherInstance(INSTANCE_REPORT *pReport)
{
    HWND hWnd = FindWindowA(MAIN_WINDOW_CLASS, NULL);
    HANDLE hMutex = OpenMutexA(SYNCHRONIZE, FALSE, START_MUTEX_NAME);
    DWORD dwError = hMutex == NULL ? GetLastError() : ERROR_SUCCESS;
    char szTitle[CFG_TEXT_SIZE];

    if (hMutex != NULL) {
        CloseHandle(hMutex);
    }
    pReport->mutex = hMutex != NULL                  ? MUTEX_HELD
                     : dwError == ERROR_ACCESS_DENIED ? MUTEX_DENIED
                                                      : MUTEX_FREE;
    pReport->bWindow = hWnd != NULL;
    szTitle[0] = 0;
    if (hWnd != NULL) {
        GetWindowTextA(hWnd, szTitle, CFG_TEXT_SIZE);
    }
    pReport->title = szTitle;
    ReadFleetFields(&pReport->fleet);
}

static void PrintInstanceText(PROBE *pProbe, const INSTANCE_REPORT *pReport)
{
    if (pReport->bWindow) {
        Emit(pProbe, "Window " MAIN_WINDOW_CLASS ": present, title \"" + pReport->title + "\"");
    } else {
        Emit(pProbe, "Window " MAIN_WINDOW_CLASS ": none");
    }
    if (pReport->mutex == MUTEX_HELD) {
        Emit(pProbe, "Mutex " START_MUTEX_NAME ": held");
    } else if (pReport->mutex == MUTEX_DENIED) {
        Emit(pProbe, "Mutex " START_MUTEX_NAME ": held by a program of another user (access denied)");
    } else {
        Emit(pProbe, "Mutex " START_MUTEX_NAME ": free");
    }

    if (IsInstanceRunning(pReport)) {
        Emit(pProbe, "A copy of Quorvel runs (or another program holds both names): a start ends at once, "
                     "'Quorvel.exe Close' closes that window.");
    } else if (pReport->bWindow) {
        Emit(pProbe, "A window of Quorvel's class without the mutex: another program made it, or an older Quorvel "
                     "runs; a start ends at once and 'Quorvel.exe Close' goes to that window.");
    } else if (pReport->mutex != MUTEX_FREE) {
        Emit(pProbe, "The mutex without a window: a copy is starting or ending, or another program holds the name. "
                     "While it stays held, a start ends at once.");
    } else {
        Emit(pProbe, "Neither is held: Quorvel can start.");
    }
}

static void PrintInstanceJson(PROBE *pProbe, const INSTANCE_REPORT *pReport)
{
    static const char *const kMutex[] = {"free", "held", "denied"};
    JsonWriter json;

    json.BeginObject();
    json.Key("command").String("instance");
    json.Key("computer").String(pReport->fleet.computer);
    json.Key("time").String(pReport->fleet.time);
    json.Key("window").BeginObject().Key("present").Bool(pReport->bWindow != FALSE).Key("title");
    if (pReport->bWindow) {
        json.String(pReport->title);
    } else {
        json.Null();
    }
    json.EndObject();
    json.Key("mutex").String(kMutex[pReport->mutex]);
    json.Key("running").Bool(IsInstanceRunning(pReport) != FALSE);
    json.EndObject();
    Emit(pProbe, json.Text());
}

int ProbeInstance(PROBE *pProbe)
{
    INSTANCE_REPORT report;

    GatherInstance(&report);
    if (pProbe->bJson) {
        PrintInstanceJson(pProbe, &report);
    } else {
        PrintInstanceText(pProbe, &report);
    }
    return PROBE_EXIT_CLEAN;
}
