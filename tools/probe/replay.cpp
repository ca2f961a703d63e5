// The replay of a recorded plug: Quorvel's device poll, installed poll and
// closing delay on the plug's own clock, with the system's checks run over
// the devices present at each tick and the removal only recorded.  The timers follow the
// workflow's rules: every tick stops its own timer, a failed check counts
// down and arms its timer again, arming a timer replaces it, and an acted-on
// notification sets the device poll's counter to 10 and restarts its
// interval.  Recorded changes at a moment come before a tick due then, in
// the order recorded; ticks due together come in the order their timers
// were armed.
#include <algorithm>

#include "config/config.h"
#include "tools/probe/replay.h"
#include "workflow/workflow.h"

// The interval a window timer runs with (USER_TIMER_MINIMUM and
// USER_TIMER_MAXIMUM).
#define TIMER_MINIMUM 10u
#define TIMER_MAXIMUM 0x7FFFFFFFu

void ReadReplayIntervals(REPLAY_INTERVALS *pIntervals)
{
    pIntervals->uInstalling = ReadConfigInt(CFG_SECTION_SYSTEM, CFG_KEY_INSTALLING_DEVICE_INTERVAL, DEFAULT_INSTALLING_DEVICE_INTERVAL);
    if (pIntervals->uInstalling == 0) pIntervals->uInstalling = DEFAULT_INSTALLING_DEVICE_INTERVAL;
    pIntervals->uRemove = ReadConfigInt(CFG_SECTION_SYSTEM, CFG_KEY_REMOVE_DEVICE_INTERVAL, DEFAULT_REMOVE_DEVICE_INTERVAL);
    if (pIntervals->uRemove == 0) pIntervals->uRemove = DEFAULT_REMOVE_DEVICE_INTERVAL;
    pIntervals->uClose = ReadConfigInt(CFG_SECTION_SYSTEM, CFG_KEY_CLOSE_INFO_DIALOG_INTERVAL, DEFAULT_CLOSE_INFO_DIALOG_INTERVAL);
    if (pIntervals->uClose == 0) pIntervals->uClose = DEFAULT_CLOSE_INFO_DIALOG_INTERVAL;
}

namespace {

struct Timer {
    bool bArmed = false;
    unsigned long long due = 0;
    unsigned long long order = 0;
};

struct Model {
    ReplayResult *pResult;
    std::vector<bool> present;   // by device: arrived, not departed, not removed
    unsigned long long now = 0;
    unsigned long long order = 0;
    Timer timers[3];             // device poll, installed poll, closing delay
    UINT uInstallingCount = CHECK_RETRY_LIMIT;
    UINT uInstalledCount = CHECK_RETRY_LIMIT;
    bool bDialog = false;
    UINT auInterval[3];
};

UINT TimerInterval(UINT uInterval)
{
    return uInterval < TIMER_MINIMUM ? TIMER_MINIMUM : uInterval > TIMER_MAXIMUM ? TIMER_MAXIMUM : uInterval;
}

void Arm(Model *pModel, int nTimer)
{
    pModel->timers[nTimer].bArmed = true;
    pModel->timers[nTimer].due = pModel->now + TimerInterval(pModel->auInterval[nTimer]);
    pModel->timers[nTimer].order = pModel->order++;
}

// What the checks of a tick tell their observer, and what the removal
// would act on, kept in the tick's step.
int OnTickValue(void *pContext, int nCheck, int m, LPCSTR lpValue, BOOL bPresent)
{
    ReplayStep *pStep = (ReplayStep *)pContext;
    if (nCheck == CHECK_INSTALLED && !bPresent) {
        pStep->missing.push_back(lpValue);
    }
    return SCAN_CONTINUE;
}

int OnTickDevice(void *pContext, int nCheck, int m, HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData,
                 LPCSTR lpHardwareIdText)
{
    ReplayStep *pStep = (ReplayStep *)pContext;
    size_t device = pDevInfoData->DevInst;
    if (std::find(pStep->seen.begin(), pStep->seen.end(), device) == pStep->seen.end()) {
        pStep->seen.push_back(device);
    }
    return SCAN_CONTINUE;
}

// The removal's action in the replay: the device is recorded, not touched,
// and counts as done, so that the sections behind see what they would see
// after Quorvel's removal.
BOOL RecordTickAction(void *pContext, DWORD n, const DEVICE_SECTION *pSection, int m, HDEVINFO hDevInfo,
                      SP_DEVINFO_DATA *pDevInfoData, LPCSTR lpHardwareIdText)
{
    ReplayStep *pStep = (ReplayStep *)pContext;
    pStep->actions.push_back({(size_t)pDevInfoData->DevInst, pSection->bDisable != FALSE});
    return TRUE;
}

// The one place the replay runs the system's checks: over a view of the
// devices present now, the installing check, or the installed check and,
// when it passes, the removal, with what they decide told to the step.
int RunTickChecks(Model *pModel, const DEVICE_SECTIONS *pSections, ReplayStep *pStep)
{
    std::vector<LISTED_DEVICE_ENTRY> entries;
    DEVICE_LIST list;
    CHECK_OBSERVER observer;
    DEVICE_VIEW view;
    int nAnswer;

    for (size_t i = 0; i < pModel->pResult->devices.size(); i++) {
        const ReplayDevice &device = pModel->pResult->devices[i];
        entries.push_back({device.pClassGuid, device.text.c_str(), pModel->present[i] ? TRUE : FALSE});
    }
    list.pEntries = entries.data();
    list.dwCount = (DWORD)entries.size();
    observer.pContext = pStep;
    observer.OnSection = NULL;
    observer.OnValue = OnTickValue;
    observer.OnDevice = OnTickDevice;
    InitListedDeviceView(&view, &list);
    if (pStep->kind == REPLAY_INSTALLING_TICK) {
        nAnswer = IsDeviceInstallingInView(pSections, &view, &observer);
    } else {
        nAnswer = IsDeviceInstalledInView(pSections, &view, &observer);
        if (nAnswer) {
            RemoveDeviceInView(pSections, &view, RecordTickAction, pStep);
        }
    }
    ReleaseDeviceView(&view);
    return nAnswer;
}

// After a failed check: one poll fewer; the series ends when none is left.
void CountDown(Model *pModel, UINT *puCount, int nTimer, ReplayStep *pStep)
{
    if (CountDownRetries(puCount)) {
        pStep->bSeriesEnded = true;
    } else {
        Arm(pModel, nTimer);
    }
    pStep->uCount = *puCount;
}

void Tick(Model *pModel, int nTimer, const DEVICE_SECTIONS *pSections)
{
    ReplayResult *pResult = pModel->pResult;
    ReplayStep step;

    pModel->timers[nTimer].bArmed = false;
    step.t = (unsigned long)pModel->now;
    if (nTimer == 2) {
        step.kind = REPLAY_CLOSE_TICK;
        step.bDialog = pModel->bDialog;
        pModel->bDialog = false;
        pResult->steps.push_back(step);
        return;
    }
    step.kind = nTimer == 0 ? REPLAY_INSTALLING_TICK : REPLAY_INSTALLED_TICK;
    step.nAnswer = RunTickChecks(pModel, pSections, &step);
    if (nTimer == 0) {
        step.uCount = pModel->uInstallingCount;
        if (step.nAnswer) {
            step.bDialog = !pModel->bDialog;
            pModel->bDialog = true;
            Arm(pModel, 1);
        } else {
            CountDown(pModel, &pModel->uInstallingCount, 0, &step);
        }
    } else {
        step.uCount = pModel->uInstalledCount;
        if (step.nAnswer) {
            for (const ReplayAction &action : step.actions) {
                if (!action.bDisable) {
                    pModel->present[action.device] = false;
                }
            }
            step.bDialog = pModel->bDialog;
            Arm(pModel, 2);
            if (pResult->nVerdict != REPLAY_COMPLETES) {
                pResult->nVerdict = REPLAY_COMPLETES;
                pResult->completedAt = step.t;
            }
        } else {
            CountDown(pModel, &pModel->uInstalledCount, 1, &step);
            step.missing.erase(std::unique(step.missing.begin(), step.missing.end()), step.missing.end());
        }
    }
    pResult->steps.push_back(step);
}

bool IsActedOn(const PlugEvent &event)
{
    if (event.event == DBT_DEVNODES_CHANGED) {
        return true;
    }
    if (event.event == DBT_DEVICEARRIVAL || event.event == DBT_DEVICEREMOVECOMPLETE) {
        return event.deviceType != PLUG_NO_DEVICE_TYPE && event.deviceType != DBT_DEVTYP_VOLUME &&
               event.deviceType != DBT_DEVTYP_PORT && event.deviceType != DBT_DEVTYP_NET;
    }
    return false;
}

// The device that departs: the latest arrived one still present with the
// same instance ID (or, without one, the same text) and class.
long FindDeparting(const ReplayResult *pResult, const std::vector<bool> &recorded, const PlugEvent &event)
{
    for (size_t k = pResult->devices.size(); k-- > 0;) {
        const ReplayDevice &device = pResult->devices[k];
        if (!recorded[k] || lstrcmpiA(device.className.c_str(), event.className.c_str()) != 0) continue;
        if (!event.instance.empty() ? lstrcmpiA(device.instance.c_str(), event.instance.c_str()) == 0
                                    : lstrcmpiA(device.text.c_str(), event.text.c_str()) == 0) {
            return (long)k;
        }
    }
    return -1;
}

}  // namespace

void ReplayPlug(const Plug &plug, const REPLAY_INTERVALS &intervals, const DEVICE_SECTIONS *pSections,
                ReplayResult *pResult)
{
    Model model;
    std::vector<PlugEvent> events;
    std::vector<bool> recorded;  // by device: present in the recording now
    bool bNotifications = false;

    *pResult = ReplayResult();
    model.pResult = pResult;
    model.auInterval[0] = intervals.uInstalling;
    model.auInterval[1] = intervals.uRemove;
    model.auInterval[2] = intervals.uClose;
    for (const PlugEvent &event : plug) {
        bNotifications = bNotifications || event.op == PLUG_NOTIFY;
    }
    pResult->bSynthesized = !bNotifications;
    for (const PlugEvent &event : plug) {
        if (event.op == PLUG_PRESENT) {
            pResult->devices.push_back({event.className, event.text, event.name, event.instance,
                                        GetDeviceClassGuid(event.className.c_str()), -1, -1});
            recorded.push_back(true);
            model.present.push_back(true);
            continue;
        }
        events.push_back(event);
        if (!bNotifications && event.op != PLUG_NOTIFY) {
            PlugEvent notify = event;
            notify.op = PLUG_NOTIFY;
            notify.event = DBT_DEVNODES_CHANGED;
            notify.deviceType = PLUG_NO_DEVICE_TYPE;
            events.push_back(notify);
        }
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const PlugEvent &a, const PlugEvent &b) { return a.t < b.t; });

    size_t next = 0;
    for (;;) {
        Timer *pNext = NULL;
        int nTimer = -1;
        for (int k = 0; k < 3; k++) {
            Timer *pTimer = &model.timers[k];
            if (pTimer->bArmed && (pNext == NULL || pTimer->due < pNext->due ||
                                   (pTimer->due == pNext->due && pTimer->order < pNext->order))) {
                pNext = pTimer;
                nTimer = k;
            }
        }
        if (next < events.size() && (pNext == NULL || events[next].t <= pNext->due)) {
            const PlugEvent &event = events[next++];
            ReplayStep step;
            if (event.t > model.now) model.now = event.t;
            step.t = (unsigned long)model.now;
            if (event.op == PLUG_ARRIVE) {
                step.kind = REPLAY_ARRIVE;
                step.device = pResult->devices.size();
                pResult->devices.push_back({event.className, event.text, event.name, event.instance,
                                            GetDeviceClassGuid(event.className.c_str()), (long)event.t, -1});
                recorded.push_back(true);
                model.present.push_back(true);
                pResult->lastChange = event.t;
            } else if (event.op == PLUG_DEPART) {
                long k = FindDeparting(pResult, recorded, event);
                pResult->lastChange = event.t;
                if (k < 0) continue;
                step.kind = REPLAY_DEPART;
                step.device = (size_t)k;
                pResult->devices[k].depart = (long)event.t;
                recorded[k] = false;
                model.present[k] = false;
            } else {
                step.kind = REPLAY_NOTIFY;
                step.event = event.event;
                step.bActedOn = IsActedOn(event);
                if (step.bActedOn) {
                    model.uInstallingCount = CHECK_RETRY_LIMIT;
                    Arm(&model, 0);
                }
            }
            pResult->steps.push_back(step);
            continue;
        }
        if (pNext == NULL) {
            break;
        }
        model.now = pNext->due;
        Tick(&model, nTimer, pSections);
    }
    if (pResult->nVerdict != REPLAY_COMPLETES) {
        bool bOpened = false;
        for (const ReplayStep &step : pResult->steps) {
            bOpened = bOpened || (step.kind == REPLAY_INSTALLING_TICK && step.nAnswer);
        }
        pResult->nVerdict = bOpened ? REPLAY_RUNS_OUT : REPLAY_MISSED;
    }
}
