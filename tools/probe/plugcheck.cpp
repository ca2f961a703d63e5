// check --plug: the replay of a recorded plug against a file, told as a
// timeline and a verdict, as lines or (--json) under "replay".
#include <set>

#include "config/config.h"
#include "tools/probe/json_writer.h"
#include "tools/probe/lint.h"
#include "tools/probe/replay.h"
#include "workflow/workflow.h"

// Splits the milliseconds into whole seconds and a rest of three digits, so 1234 becomes "+1.234"
// and 50 becomes "+0.050". The largest 32-bit time, "+4294967.295", fits the buffer.
static std::string ReplayTime(unsigned long t)
{
    char sz[32];
    wsprintfA(sz, "+%lu.%03lu", t / 1000, t % 1000);
    return sz;
}

static std::string EventName(unsigned int event)
{
    switch (event) {
    case DBT_DEVNODES_CHANGED: return "DBT_DEVNODES_CHANGED";
    case DBT_DEVICEARRIVAL: return "DBT_DEVICEARRIVAL";
    case DBT_DEVICEREMOVECOMPLETE: return "DBT_DEVICEREMOVECOMPLETE";
    // An event without a case keeps its number, so a recording with an unfamiliar wParam still
    // gives a readable line.
    default: return "event " + Number((int)event);
    }
}

static std::string DeviceWords(const ReplayDevice &device)
{
    std::string words = device.className + " " + device.text;
    if (!device.name.empty()) words += " (" + device.name + ")";
    return words;
}

// A negative arrive marks a device that was there when the recording began, a negative depart one
// still there at its end. A length is given only when both times are known: arrive 1234 and depart
// 1573 hand 339 ms to SecondsText.
std::string LifeWords(const ReplayDevice &device)
{
    if (device.arrive < 0) return device.depart < 0 ? "present throughout" : "present at the start";
    if (device.depart < 0) return "arrived at " + ReplayTime(device.arrive) + " and stayed";
    return "lived " + SecondsText((unsigned long)(device.depart - device.arrive));
}

// Asks the matching code about this one device: a list of a single entry, marked present whatever
// its recorded times say, is wrapped in a view, so a yes can come from no other device. The entry
// borrows the text of the device, which has to stay unchanged until the view is released.
static bool IsInstallingForm(const DEVICE_SECTIONS *pSections, const ReplayDevice &device)
{
    LISTED_DEVICE_ENTRY entry = {device.pClassGuid, device.text.c_str(), TRUE};
    DEVICE_LIST list = {&entry, 1};
    DEVICE_VIEW view;
    int nAnswer;

    InitListedDeviceView(&view, &list);
    nAnswer = IsDeviceInstallingInView(pSections, &view, NULL);
    ReleaseDeviceView(&view);
    return nAnswer != 0;
}

// One installing check with a non-zero answer is enough; whether the repair then completes is not
// asked here. SuggestInterval applies that stricter test.
static bool SeesInstallingForm(const ReplayResult &result)
{
    for (const ReplayStep &step : result.steps) {
        if (step.kind == REPLAY_INSTALLING_TICK && step.nAnswer) return true;
    }
    return false;
}

// Works backwards from the plug: it collects the intervals at which a check would fall just before
// a form departs or just before the next notification, then replays the plug with them from the
// largest down. The arithmetic only proposes; the first replay that sees a form decides. Returns 0
// when no candidate of 10 ms or more works.
UINT LargestCatchingInterval(const Plug &plug, const REPLAY_INTERVALS &intervals, const DEVICE_SECTIONS *pSections,
                             const ReplayResult &result)
{
    std::vector<unsigned long> notifications;
    std::set<UINT> candidates;

    // Only notifications acted on are collected, since an ignored one does not start the device
    // poll again and so moves no check.
    for (const ReplayStep &step : result.steps) {
        if (step.kind == REPLAY_NOTIFY && step.bActedOn) notifications.push_back(step.t);
    }
    // A tick at n + c*I catches a form living over [a, d) when it comes
    // before d and before the next notification; the largest such I is
    // where one of the two bounds is met.
    for (const ReplayDevice &device : result.devices) {
        if (!IsInstallingForm(pSections, device)) continue;
        for (size_t j = 0; j < notifications.size(); j++) {
            unsigned long n = notifications[j];
            // c says which check of the series does the catching. With a notification at 1236 and
            // a departure at 1573, the first check allows 336 ms (1236 + 336 = 1572) and the
            // second 168 ms (1236 + 2 * 168 = 1572).
            for (unsigned long c = 1; c <= CHECK_RETRY_LIMIT; c++) {
                // A form still present at the end has no departure to stay ahead of, and for one
                // that left at or before n the unsigned subtraction would wrap, so neither gives a
                // candidate here.
                if (device.depart >= 0 && (unsigned long)device.depart > n)
                    candidates.insert((UINT)(((unsigned long)device.depart - 1 - n) / c));
                // Two notifications in the same millisecond leave no room for a check between
                // them, and the strict comparison drops the pair before the subtraction could
                // wrap. With n at 1236 and the next at 1300, the first check allows 63 ms.
                if (j + 1 < notifications.size() && notifications[j + 1] > n)
                    candidates.insert((UINT)((notifications[j + 1] - 1 - n) / c));
            }
        }
    }
    // The set is sorted and holds no duplicates, so walking it from its end tries the intervals
    // once each, largest first. The first one below 10 ends the search, because the rest are
    // smaller still.
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        // Only the installing interval is varied; the other two stay as the caller gave them.
        REPLAY_INTERVALS tried = intervals;
        ReplayResult replay;
        if (*it < 10) break;
        tried.uInstalling = *it;
        ReplayPlug(plug, tried, pSections, &replay);
        if (SeesInstallingForm(replay)) return *it;
    }
    return 0;
}

// The part of the largest interval that catches the form which a
// suggestion takes, so that a plug whose form lives a little shorter is
// caught too; and the step by which it goes down until the replay completes.
#define SUGGESTION_NUMERATOR 3
#define SUGGESTION_DENOMINATOR 4
#define SUGGESTION_STEP_MS 10

// Being seen is not enough for a suggestion: the whole replay has to complete, so the installed
// poll matters too. Returns 0 when no interval tried gets that far.
UINT SuggestInterval(const Plug &plug, const REPLAY_INTERVALS &intervals, const DEVICE_SECTIONS *pSections,
                     UINT uLargest)
{
    // Integer arithmetic from left to right takes three quarters and rounds down to a full step:
    // 336 gives 1008, 252, 25 and at last 250. A largest interval of 12 ends at 0, so the loop
    // does not run and nothing is suggested.
    UINT uTry = uLargest * SUGGESTION_NUMERATOR / SUGGESTION_DENOMINATOR / SUGGESTION_STEP_MS * SUGGESTION_STEP_MS;

    // The bound also keeps the unsigned counter from wrapping: after 10 comes 0, which ends the
    // loop.
    for (; uTry >= SUGGESTION_STEP_MS; uTry -= SUGGESTION_STEP_MS) {
        REPLAY_INTERVALS tried = intervals;
        ReplayResult replay;
        tried.uInstalling = uTry;
        ReplayPlug(plug, tried, pSections, &replay);
        if (replay.nVerdict == REPLAY_COMPLETES) return uTry;
    }
    return 0;
}

// What the verdict says beside its kind.
struct VerdictFacts {
    // Indexes into the devices of the ReplayResult. vanishedBefore runs parallel to it, so an
    // entry added to one needs its entry in the other.
    std::vector<size_t> forms;          // the installing forms of the plug
    std::vector<long> vanishedBefore;   // by form: ms before the next check, -1: no check after it
    UINT uLargest = 0;                  // 0: no interval catches a form
    UINT uSuggested = 0;                // 0: none below it completes
    std::vector<size_t> staying;        // forms that stay past the plug's last change
    std::vector<std::string> missing;   // the last installed tick's missing values
    // The time of the first installing check that saw a form. Here and in ranOutAt, 0 means not
    // set.
    unsigned long openedAt = 0;
    // The time of the last installed check that still found a value missing.
    unsigned long ranOutAt = 0;
};

// Reads the steps once for facts that serve the verdicts, then, for a missed plug alone, goes
// through the devices and searches for intervals, which replays the plug again for each interval
// tried. The result must come from the same plug, intervals and sections, or the searches would
// answer for a different replay.
static void GatherFacts(const Plug &plug, const REPLAY_INTERVALS &intervals, const DEVICE_SECTIONS *pSections,
                        const ReplayResult &result, VerdictFacts *pFacts)
{
    unsigned long lastNotify = 0;
    for (const ReplayStep &step : result.steps) {
        if (step.kind == REPLAY_NOTIFY && step.bActedOn) lastNotify = step.t;
        // The test for zero keeps the first sighting; a later one, which may only bring the open
        // dialog to the front, does not move it.
        if (step.kind == REPLAY_INSTALLING_TICK && step.nAnswer && pFacts->openedAt == 0) pFacts->openedAt = step.t;
        if (step.kind == REPLAY_INSTALLED_TICK && !step.nAnswer) {
            // Overwritten by each failed check, so what remains describes the last one: the values
            // still missing when the poll ran out.
            pFacts->missing = step.missing;
            pFacts->ranOutAt = step.t;
        }
    }
    if (result.nVerdict != REPLAY_MISSED) return;
    for (size_t i = 0; i < result.devices.size(); i++) {
        const ReplayDevice &device = result.devices[i];
        if (IsInstallingForm(pSections, device)) {
            long before = -1;
            for (const ReplayStep &step : result.steps) {
                // The first check at or after the departure tells how narrowly the form was
                // missed: a departure at 1573 and a check at 2236 give 663 ms. Without such a
                // check, or for a form that did not depart, before stays -1. The sign of depart is
                // tested ahead of the cast, which would turn a negative time into a huge one.
                if (step.kind == REPLAY_INSTALLING_TICK && device.depart >= 0 && step.t >= (unsigned long)device.depart) {
                    before = (long)step.t - device.depart;
                    break;
                }
            }
            pFacts->forms.push_back(i);
            pFacts->vanishedBefore.push_back(before);
        } else if (device.arrive >= 0 && (device.depart < 0 || (unsigned long)device.depart > lastNotify + 10)) {
            // These are forms the plug itself brought, so devices present from the start are left
            // out. The 10 ms equal the smallest interval the search accepts: after a last
            // notification at 2000, a form leaving at 2010 does not count and one leaving at 2011
            // does.
            pFacts->staying.push_back(i);
        }
    }
    pFacts->uLargest = LargestCatchingInterval(plug, intervals, pSections, result);
    // Without a largest interval there is no point to start a suggestion from, and uSuggested
    // keeps its 0.
    if (pFacts->uLargest) pFacts->uSuggested = SuggestInterval(plug, intervals, pSections, pFacts->uLargest);
}

// Returns the main line of the step and puts the details into pMore, one string a line, for the
// caller to indent beneath it. What bDialog says depends on the kind: for an installing check,
// that the dialog opens now rather than being open already; for an installed check, that one is
// open to show the result; for a closing check, that one closes.
static std::string TickLine(const ReplayResult &result, const ReplayStep &step, std::vector<std::string> *pMore)
{
    switch (step.kind) {
    case REPLAY_ARRIVE:
        return "+ " + DeviceWords(result.devices[step.device]) + "  instance " + result.devices[step.device].instance;
    case REPLAY_DEPART:
        return "- " + DeviceWords(result.devices[step.device]) + "  " + LifeWords(result.devices[step.device]);
    case REPLAY_NOTIFY:
        return "notification " + EventName(step.event) + (step.bActedOn ? ": the device poll starts again" : ": ignored");
    case REPLAY_INSTALLING_TICK:
        if (step.nAnswer) {
            for (size_t k : step.seen) pMore->push_back("  seen: " + DeviceWords(result.devices[k]));
            // The leading std::string is needed: the choice after it is between two character
            // pointers, which cannot be added to a literal.
            return std::string("installing check: the installing form is present: ") +
                   (step.bDialog ? "the dialog opens, \"" INFO_WAITING_TEXT "\"" : "the open dialog comes to the front") +
                   "; the installed poll starts";
        }
        return "installing check: not seen (guCheckDeviceInstallingCount=" + Number((int)step.uCount) +
               (step.bSeriesEnded ? "; the device poll ends" : "") + ")";
    case REPLAY_INSTALLED_TICK:
        if (step.nAnswer) {
            for (const ReplayAction &action : step.actions)
                pMore->push_back(std::string("  would be ") + (action.bDisable ? "disabled: " : "removed: ") +
                                 DeviceWords(result.devices[action.device]) + "  instance " +
                                 result.devices[action.device].instance);
            // An installed check can succeed with nothing selected for removal. That is said in
            // words, so that the missing list does not look like an error.
            if (step.actions.empty()) pMore->push_back("  the removal acts on nothing (no present device is selected)");
            pMore->push_back(step.bDialog ? "  the dialog says \"" INFO_INSTALLED_TEXT "\""
                                          : "  no dialog is open to say it is done");
            return "installed poll: every Installed HardwareID is present: the removal runs";
        }
        for (const std::string &value : step.missing) pMore->push_back("  missing: " + value);
        return "installed poll: a value is missing (guCheckDeviceInstalledCount=" + Number((int)step.uCount) +
               (step.bSeriesEnded ? "; the installed poll ends, the dialog stays open" : "") + ")";
    case REPLAY_CLOSE_TICK:
        return step.bDialog ? "the dialog closes" : "closing delay over: no dialog is open";
    }
    return std::string();
}

static std::string StepOp(ReplayStepKind kind)
{
    // Indexed by the kind, so the names have to stand in the order of the values of
    // ReplayStepKind. A new kind needs its name at the matching place, or the lookup gives a wrong
    // word or reads past the end. The words are the "op" values of the JSON timeline.
    static const char *names[] = {"arrive", "depart", "notify", "installing", "installed", "close"};
    return names[kind];
}

// A device of the plug as JSON: its class, text and instance ID; the object
// stays open for a caller's further members.
static void JsonDeviceMembers(JsonWriter *pJson, const ReplayDevice &device)
{
    pJson->BeginObject().Key("class").String(device.className).Key("text").String(device.text);
    pJson->Key("instance").String(device.instance);
}

// Closes each object that JsonDeviceMembers leaves open. An empty list gives an empty array, not
// null.
static void JsonDevices(JsonWriter *pJson, const ReplayResult &result, const std::vector<size_t> &devices)
{
    pJson->BeginArray();
    for (size_t i : devices) {
        JsonDeviceMembers(pJson, result.devices[i]);
        pJson->EndObject();
    }
    pJson->EndArray();
}

// Writes null where the facts hold a marker, such as 0 for no interval or -1 for no check, so that
// a reader cannot take the marker for a measurement. The key has to be written first.
static void JsonOptionalNumber(JsonWriter *pJson, bool bKnown, long long n)
{
    if (bKnown) {
        pJson->Number(n);
    } else {
        pJson->Null();
    }
}

static LPCSTR VerdictName(int nVerdict)
{
    // Whatever is neither of the first two verdicts reads as "runs out", so a further kind would
    // need its own branch.
    return nVerdict == REPLAY_COMPLETES ? "completes" : nVerdict == REPLAY_MISSED ? "missed" : "runs out";
}

// Writes one object whose last members depend on the verdict: forms and intervals for a missed
// plug, the opening of the dialog and the missing values for one that runs out, nothing more for
// one that completes. It gathers its own facts, so the caller passes just the replay and what it
// was made from.
static void JsonReplay(JsonWriter *pJson, const std::string &plugPath, const REPLAY_INTERVALS &intervals,
                       const ReplayResult &result, const Plug &plug, const DEVICE_SECTIONS *pSections)
{
    VerdictFacts facts;
    GatherFacts(plug, intervals, pSections, result, &facts);
    pJson->BeginObject().Key("plug").String(plugPath).Key("intervals").BeginObject();
    pJson->Key("installing").Number(intervals.uInstalling).Key("remove").Number(intervals.uRemove);
    pJson->Key("close").Number(intervals.uClose).EndObject();
    pJson->Key("notificationsMade").Bool(result.bSynthesized).Key("timeline").BeginArray();
    for (const ReplayStep &step : result.steps) {
        pJson->BeginObject().Key("t").Number(step.t).Key("op").String(StepOp(step.kind));
        if (step.kind == REPLAY_ARRIVE || step.kind == REPLAY_DEPART) {
            pJson->Key("device");
            JsonDeviceMembers(pJson, result.devices[step.device]);
            pJson->EndObject();
        } else if (step.kind == REPLAY_NOTIFY) {
            pJson->Key("event").Number(step.event).Key("actedOn").Bool(step.bActedOn);
        } else if (step.kind == REPLAY_CLOSE_TICK) {
            pJson->Key("dialogClosed").Bool(step.bDialog);
        } else {
            // Both polls share these members; the installing check then adds what it saw, the
            // installed check what was missing and what it acted on.
            pJson->Key("answer").Number(step.nAnswer).Key("count").Number(step.uCount);
            pJson->Key("seriesEnded").Bool(step.bSeriesEnded);
            if (step.kind == REPLAY_INSTALLING_TICK) {
                // A check that saw nothing reports false here, whatever bDialog holds.
                pJson->Key("dialogOpens").Bool(step.bDialog && step.nAnswer).Key("seen");
                JsonDevices(pJson, result, step.seen);
            } else {
                std::vector<size_t> acted;
                // The actions are reduced to device indexes for JsonDevices, so whether a device
                // would be disabled or removed is told in the printed timeline but not here.
                for (const ReplayAction &action : step.actions) acted.push_back(action.device);
                pJson->Key("missing").Strings(step.missing).Key("actedOn");
                JsonDevices(pJson, result, acted);
            }
        }
        pJson->EndObject();
    }
    pJson->EndArray().Key("verdict").String(VerdictName(result.nVerdict)).Key("completedAt");
    JsonOptionalNumber(pJson, result.nVerdict == REPLAY_COMPLETES, result.completedAt);
    if (result.nVerdict == REPLAY_MISSED) {
        pJson->Key("installingForms").BeginArray();
        for (size_t k = 0; k < facts.forms.size(); k++) {
            JsonDeviceMembers(pJson, result.devices[facts.forms[k]]);
            pJson->Key("vanishedBeforeCheck");
            JsonOptionalNumber(pJson, facts.vanishedBefore[k] >= 0, facts.vanishedBefore[k]);
            pJson->EndObject();
        }
        pJson->EndArray().Key("largestInterval");
        JsonOptionalNumber(pJson, facts.uLargest != 0, facts.uLargest);
        pJson->Key("suggestedInterval");
        JsonOptionalNumber(pJson, facts.uSuggested != 0, facts.uSuggested);
        pJson->Key("formsThatStay");
        JsonDevices(pJson, result, facts.staying);
    } else if (result.nVerdict == REPLAY_RUNS_OUT) {
        pJson->Key("dialogOpensAt").Number(facts.openedAt).Key("missing").Strings(facts.missing);
    }
    pJson->EndObject();
}

// Prints the intervals, the timeline and the verdict. The verdicts for a completed repair and for
// a poll that runs out return early, so everything after them is about a missed plug.
void EmitReplay(PROBE *pProbe, const REPLAY_INTERVALS &intervals, const ReplayResult &result, const Plug &plug,
                const DEVICE_SECTIONS *pSections)
{
    VerdictFacts facts;
    GatherFacts(plug, intervals, pSections, result, &facts);
    Emit(pProbe, "Intervals: Installing Device Interval=" + Number((int)intervals.uInstalling) +
                     ", Remove Device Interval=" + Number((int)intervals.uRemove) +
                     ", Close Info Dialog Interval=" + Number((int)intervals.uClose));
    if (result.bSynthesized) {
        Emit(pProbe, "The recording holds no notification (as under Wine): one DBT_DEVNODES_CHANGED is taken for");
        Emit(pProbe, "every recorded change.");
    }
    Emit(pProbe, "Timeline (seconds from the start of the recording):");
    for (const ReplayDevice &device : result.devices) {
        // A device present at the start has no arrival time, so it is listed ahead of the steps
        // under time zero.
        if (device.arrive < 0) Emit(pProbe, "  +0.000  present: " + DeviceWords(device));
    }
    for (const ReplayStep &step : result.steps) {
        std::vector<std::string> more;
        std::string line = TickLine(result, step, &more);
        // Notifications that were made up for the replay are left out here, where they would look
        // recorded. The JSON timeline keeps them and says so in "notificationsMade".
        if (step.kind == REPLAY_NOTIFY && result.bSynthesized) continue;
        Emit(pProbe, "  " + ReplayTime(step.t) + "  " + line);
        for (const std::string &extra : more) Emit(pProbe, "          " + extra);
    }
    if (result.nVerdict == REPLAY_COMPLETES) {
        Emit(pProbe, "Verdict: the repair completes at " + ReplayTime(result.completedAt) + " s.");
        return;
    }
    if (result.nVerdict == REPLAY_RUNS_OUT) {
        Emit(pProbe, "Verdict: the dialog opens at " + ReplayTime(facts.openedAt) +
                         " s and stays open: the installed poll runs out at " + ReplayTime(facts.ranOutAt) +
                         " s, with these Installed HardwareID values missing:");
        for (const std::string &value : facts.missing) Emit(pProbe, "  " + value);
        return;
    }
    Emit(pProbe, "Verdict: Quorvel never sees the installing form.");
    if (facts.forms.empty()) {
        Emit(pProbe, "  No recorded device has a text of Installing HardwareID N in its section's class.");
    }
    for (size_t k = 0; k < facts.forms.size(); k++) {
        const ReplayDevice &device = result.devices[facts.forms[k]];
        // Three cases: a check came after the departure and the gap is known; the form left and no
        // check followed; or the form stayed to the end of the recording and still met no check.
        std::string why = facts.vanishedBefore[k] >= 0
                              ? "it vanished " + Number((int)facts.vanishedBefore[k]) + " ms before the check"
                          : device.depart >= 0 ? std::string("it vanished, and no check came while it was present")
                                               : std::string("no check came while it was present");
        Emit(pProbe, "  " + DeviceWords(device) + ": " + LifeWords(device) + "; " + why + ".");
    }
    // The value is found for the plug as a whole, so with several installing forms it is an
    // interval that catches at least one of them.
    if (facts.uLargest) {
        Emit(pProbe, "  The largest Installing Device Interval that catches it: " + Number((int)facts.uLargest) + " ms.");
        if (facts.uSuggested) {
            Emit(pProbe, "  Suggested, with a margin: Installing Device Interval=" + Number((int)facts.uSuggested) +
                             " (the repair of this plug then completes).");
        } else {
            Emit(pProbe, "  With no interval below it does the repair of this plug complete.");
        }
    } else if (!facts.forms.empty()) {
        Emit(pProbe, "  No Installing Device Interval catches it: it vanishes before the plug's last change (" +
                         ReplayTime(result.lastChange) + " s), and every change starts the interval again.");
        for (size_t i : facts.staying) {
            Emit(pProbe, "  Stays long enough: " + DeviceWords(result.devices[i]) + "  " + LifeWords(result.devices[i]));
        }
        if (facts.staying.empty()) Emit(pProbe, "  No recorded form stays long enough.");
    }
}

// Loads the plug and the configuration, replays and lints, then reports. The string reason doubles
// as the error flag: while it is empty everything so far has worked, and the later branches test
// it before they use the replay.
int CheckPlug(PROBE *pProbe, LPCSTR lpPlug, LPCSTR lpName)
{
    char szDefault[CFG_TEXT_SIZE];
    char szPath[CFG_TEXT_SIZE];
    char szPlug[CFG_TEXT_SIZE];
    std::vector<char> bytes;
    std::string reason;
    DEVICE_SECTIONS sections;
    REPLAY_INTERVALS intervals;
    ReplayResult result;
    LintResult lint;
    Plug plug;
    int nExitCode;

    // Emptied first because ProbeLocateFile may not be reached; the message below then falls back
    // to the name as it was given.
    szPath[0] = 0;
    if (lpName == NULL) {
        lpName = GetDefaultConfigName(szDefault) ? szDefault : "";
    }
    // The order matters: LoadPlugFile sets reason itself when it fails, and the short circuit then
    // keeps the message about the configuration from replacing it.
    if (LoadPlugFile(lpPlug, szPlug, &plug, &reason) &&
        (lstrlenA(lpName) >= CFG_TEXT_SIZE || !ProbeLocateFile(lpName, szPath) || !ReadConfigBytes(szPath, &bytes))) {
        reason = std::string("the configuration file was not found: ") + (szPath[0] ? szPath : lpName);
    }
    if (!reason.empty()) {
        if (pProbe->bJson) {
            JsonWriter json;
            json.BeginObject().Key("command").String("check").Key("replay").Null();
            json.Key("exitCode").Number(PROBE_EXIT_CANNOT_WORK).Key("reason").String(reason).EndObject();
            Emit(pProbe, json.Text());
        } else {
            Emit(pProbe, "Exit code " + Number(PROBE_EXIT_CANNOT_WORK) + ": " + reason);
        }
        // Nothing has been read into sections yet, so there is nothing to release on this way out.
        return PROBE_EXIT_CANNOT_WORK;
    }
    // ReadReplayIntervals and ReadDeviceSections take no path, so the global has to name the
    // checked file before either is called.
    lstrcpyA(gszCfgFile, szPath);
    ReadReplayIntervals(&intervals);
    if (!ReadDeviceSections(&sections, READ_CHECKS)) {
        reason = "the file could not be read whole: another program holds it, or it changed while it was read";
    } else {
        ReplayPlug(plug, intervals, &sections, &result);
        // The file's warnings, with the devices present at the recording's end.
        std::vector<LISTED_DEVICE_ENTRY> entries;
        DEVICE_LIST list;
        DEVICE_VIEW view;
        // Only a device without a departure is marked present. The entries borrow the texts of
        // result.devices, so result must not change until the view is released.
        for (const ReplayDevice &device : result.devices)
            entries.push_back({device.pClassGuid, device.text.c_str(), device.depart < 0});
        // Taken after the last push_back, since growth of the vector can move its storage and
        // would leave the list pointing at freed memory.
        list.pEntries = entries.data();
        list.dwCount = (DWORD)entries.size();
        InitListedDeviceView(&view, &list);
        LintConfig(bytes, &view, &lint);
        ReleaseDeviceView(&view);
    }
    // The reason is tested first, because without the sections no replay ran and nVerdict says
    // nothing. A repair that does not complete gives the same code as a failure to read; warnings
    // decide the code only when the repair completes.
    nExitCode = !reason.empty() || result.nVerdict != REPLAY_COMPLETES ? PROBE_EXIT_CANNOT_WORK
                : lint.WarningCount() > 0                               ? PROBE_EXIT_WARNINGS
                                                                        : PROBE_EXIT_CLEAN;
    if (pProbe->bJson) {
        JsonWriter json;
        json.BeginObject().Key("command").String("check").Key("file").String(gszCfgFile).Key("replay");
        if (reason.empty()) {
            JsonReplay(&json, szPlug, intervals, result, plug, &sections);
        } else {
            json.Null();
        }
        json.Key("warningCount").Number(lint.WarningCount()).Key("exitCode").Number(nExitCode);
        json.Key("reason").OptionalString(reason).EndObject();
        Emit(pProbe, json.Text());
    } else {
        Emit(pProbe, std::string("Configuration file: ") + gszCfgFile);
        Emit(pProbe, std::string("Plug: ") + szPlug);
        if (reason.empty()) EmitReplay(pProbe, intervals, result, plug, &sections);
        if (lint.WarningCount() > 0) {
            Emit(pProbe, "Warnings about the file: " + Number(lint.WarningCount()) + " (QuorvelProbe check shows them)");
        }
        // The words follow the same order of tests as the exit code above, so a change to one
        // needs the same change in the other.
        Emit(pProbe, "Exit code " + Number(nExitCode) + ": " +
                         (!reason.empty()                         ? reason
                          : result.nVerdict != REPLAY_COMPLETES   ? std::string("the repair does not complete")
                          : nExitCode == PROBE_EXIT_WARNINGS      ? std::string("the repair completes; warnings about the file")
                                                                  : std::string("the repair completes")));
    }
    // Released only after the report, because GatherFacts, called while reporting, matches devices
    // and replays the plug with these sections again.
    ReleaseDeviceSections(&sections);
    return nExitCode;
}
