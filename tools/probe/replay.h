// The replay of a recorded plug (tools/probe/plug.h): what Quorvel would do
// with the plug, tick by tick, and the proposal that learn makes from one.
#ifndef QUORVEL_PROBE_REPLAY_H
#define QUORVEL_PROBE_REPLAY_H

#include <string>
#include <vector>

#include "device/device.h"
#include "tools/probe/plug.h"
#include "tools/probe/probe_report.h"

// Reads a recording, one JSON object a line; unknown ops and fields are
// skipped.  FALSE, with the line and what is wrong with it in *pError, when
// the file cannot be read or a line is not a plug event.
BOOL ReadPlugFile(LPCSTR lpPath, Plug *pPlug, std::string *pError);
// The recording named on the command line, located (its full path into
// lpPath, CFG_TEXT_SIZE bytes) and read; FALSE with the line that says
// which file and why in *pReason.
BOOL LoadPlugFile(LPCSTR lpName, LPSTR lpPath, Plug *pPlug, std::string *pReason);
// One line of the file, into *pEvent; FALSE with *pError when it is not a
// plug event.  *pbKnown is false for an op a reader skips.
BOOL ParsePlugLine(const std::string &line, PlugEvent *pEvent, bool *pbKnown, std::string *pError);

typedef struct REPLAY_INTERVALS {
    UINT uInstalling;
    UINT uRemove;
    UINT uClose;
} REPLAY_INTERVALS;

// The three intervals of [System] of gszCfgFile, as Quorvel loads them.
void ReadReplayIntervals(REPLAY_INTERVALS *pIntervals);

// A device of the plug, from its arrival (or the start) to its departure.
struct ReplayDevice {
    std::string className;
    std::string text;
    std::string name;
    std::string instance;
    const GUID *pClassGuid;  // null: a class outside the table
    long arrive;             // ms; -1: present when the recording started
    long depart;             // ms; -1: still present when it ended
};

enum ReplayStepKind {
    REPLAY_ARRIVE,
    REPLAY_DEPART,
    REPLAY_NOTIFY,
    REPLAY_INSTALLING_TICK,
    REPLAY_INSTALLED_TICK,
    REPLAY_CLOSE_TICK
};

struct ReplayAction {
    size_t device;
    bool bDisable;
};

struct ReplayStep {
    unsigned long t;
    ReplayStepKind kind;
    size_t device = 0;             // arrive, depart
    unsigned int event = 0;        // notify: wParam
    bool bActedOn = false;         // notify: the device poll starts again
    int nAnswer = 0;               // ticks of the two polls
    UINT uCount = 0;               // the poll's counter after the tick
    bool bSeriesEnded = false;     // a failed tick that was the series' last
    bool bDialog = false;          // installing: the dialog opens; installed:
                                   // it shows the completion; close: it closes
    std::vector<size_t> seen;      // installing tick: the installing forms seen
    std::vector<std::string> missing;  // installed tick: the values missing
    std::vector<ReplayAction> actions; // installed tick: what the removal acts on
};

#define REPLAY_COMPLETES 0
#define REPLAY_MISSED 1    // the installing form is never seen
#define REPLAY_RUNS_OUT 2  // the dialog opens, the installed poll runs out

struct ReplayResult {
    std::vector<ReplayDevice> devices;
    std::vector<ReplayStep> steps;
    bool bSynthesized = false;  // no notification recorded: one made for each change
    int nVerdict = REPLAY_MISSED;
    unsigned long completedAt = 0;
    unsigned long lastChange = 0;  // the plug's last arrival or departure
};

// Replays the plug against the read: Quorvel running idle when the
// recording starts (no timer armed, no dialog, both counters at 10), the
// recorded notifications (or, where there are none, one for every change)
// and at every tick the system's checks over the devices present then.
void ReplayPlug(const Plug &plug, const REPLAY_INTERVALS &intervals, const DEVICE_SECTIONS *pSections,
                ReplayResult *pResult);

// check --plug: the timeline and the verdict of the plug against the file;
// exit 0 completes, 1 completes with warnings about the file, 2 does not.
int CheckPlug(PROBE *pProbe, LPCSTR lpPlug, LPCSTR lpName);
// What check --plug and learn both tell of a replay: how long a device of
// the plug lived ("lived 0.40 s", "arrived at +1.500 and stayed"); the
// largest Installing Device Interval at which a replay sees an installing
// form, 0 when none does; the interval below it, with a margin, at which
// the replay completes, 0 when none does; and the timeline and verdict as
// lines.
std::string LifeWords(const ReplayDevice &device);
UINT LargestCatchingInterval(const Plug &plug, const REPLAY_INTERVALS &intervals, const DEVICE_SECTIONS *pSections,
                             const ReplayResult &result);
UINT SuggestInterval(const Plug &plug, const REPLAY_INTERVALS &intervals, const DEVICE_SECTIONS *pSections,
                     UINT uLargest);
void EmitReplay(PROBE *pProbe, const REPLAY_INTERVALS &intervals, const ReplayResult &result, const Plug &plug,
                const DEVICE_SECTIONS *pSections);

// learn: records a plug (or takes one already recorded, lpFrom) and
// proposes a file for it, to lpOut when given.
int LearnPlug(PROBE *pProbe, LPCSTR lpFrom, LPCSTR lpOut);

#endif
