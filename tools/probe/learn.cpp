// learn: a configuration proposed from a plug, recorded now or before.  The
// proposal names the forms that came and went as the installing form, the
// forms that stayed as the installed form, and every form the plug made
// appear as a commented HardwareID candidate; its Installing Device
// Interval comes from replays of this very plug.  It ends with two replays
// of the plug against the proposal: as written, and with the candidates
// taken in.
#include <stdio.h>

#include "config/config.h"
#include "tools/probe/replay.h"

#define LEARN_QUIET_MS 5000
#define LEARN_MAX_MS 120000

namespace {

struct Form {
    ReplayDevice device;
    bool bCameAndWent;
    bool bStayed;
};

struct ClassForms {
    std::string className;
    std::vector<Form> forms;  // distinct texts, in the order they appeared
};

std::string FormComment(const Form &form)
{
    std::string comment = "; " + (form.bCameAndWent && form.bStayed ? std::string("came, went and came back to stay")
                                                                    : LifeWords(form.device));
    comment += "; instance " + (form.device.instance.empty() ? std::string("(unknown)") : form.device.instance);
    if (!form.device.name.empty()) comment += "; " + form.device.name;
    return comment;
}

// The devices that appeared during the plug, by class; a class outside the
// table, or a text too long for a value, cannot be written.
void GatherForms(const ReplayResult &result, std::vector<ClassForms> *pClasses)
{
    for (const ReplayDevice &device : result.devices) {
        if (device.arrive < 0 || device.pClassGuid == NULL || device.text.size() >= CFG_TEXT_SIZE) continue;
        ClassForms *pClass = NULL;
        for (ClassForms &known : *pClasses)
            if (lstrcmpiA(known.className.c_str(), device.className.c_str()) == 0) pClass = &known;
        if (pClass == NULL) {
            pClasses->push_back(ClassForms());
            pClass = &pClasses->back();
            pClass->className = GetDeviceClassName(GetDeviceClassRow(device.pClassGuid));
        }
        Form *pForm = NULL;
        for (Form &known : pClass->forms)
            if (lstrcmpiA(known.device.text.c_str(), device.text.c_str()) == 0) pForm = &known;
        if (pForm == NULL) {
            pClass->forms.push_back({device, false, false});
            pForm = &pClass->forms.back();
        }
        if (device.depart >= 0) {
            pForm->bCameAndWent = true;
        } else {
            pForm->bStayed = true;
        }
    }
}

std::string SectionName(const ClassForms &forms) { return "Keypad " + forms.className; }

// The proposal's lines; bCandidates takes the HardwareID candidates in.
std::vector<std::string> ProposalLines(const std::string &plugPath, const std::vector<ClassForms> &classes,
                                       const REPLAY_INTERVALS &intervals, const std::string &intervalNote,
                                       bool bAnyCameAndWent, bool bCandidates)
{
    std::vector<std::string> lines;
    lines.push_back("; Quorvel.CFG proposed by QuorvelProbe learn from " + plugPath);
    lines.push_back("; Check it with: QuorvelProbe check --plug <the recording> <this file>");
    lines.push_back("");
    lines.push_back("[System]");
    lines.push_back("Show Window=0");
    lines.push_back("; " + intervalNote);
    lines.push_back("Installing Device Interval=" + Number((int)intervals.uInstalling));
    lines.push_back("Remove Device Interval=" + Number((int)intervals.uRemove));
    lines.push_back("Close Info Dialog Interval=" + Number((int)intervals.uClose));
    lines.push_back("");
    lines.push_back("[Remove Device]");
    int n = 0;
    for (const ClassForms &forms : classes) {
        if (IsKeyboardClass(forms.className.c_str())) {
            lines.push_back("; Not listed: a Class=Keyboard section would take every keyboard-class device as the");
            lines.push_back("; installing form and remove every one, the PC's own keyboard too.");
            lines.push_back(";Device " + Number(n + 1) + "=" + SectionName(forms));
            continue;
        }
        lines.push_back("Device " + Number(++n) + "=" + SectionName(forms));
    }
    for (const ClassForms &forms : classes) {
        int nInstalling = 0;
        int nInstalled = 0;
        int nCandidate = 0;
        lines.push_back("");
        lines.push_back("[" + SectionName(forms) + "]");
        lines.push_back("Class=" + forms.className);
        for (size_t k = 0; k < forms.forms.size(); k++) {
            const Form &form = forms.forms[k];
            // A form that stays would be seen again at every later change;
            // without any form that came and went, the first form that
            // appeared is what the first check sees.
            if ((form.bCameAndWent && !form.bStayed) || (!bAnyCameAndWent && k == 0)) {
                lines.push_back(FormComment(form));
                lines.push_back("Installing HardwareID " + Number(++nInstalling) + "=" + form.device.text);
            }
        }
        for (const Form &form : forms.forms) {
            if (form.bStayed) {
                lines.push_back(FormComment(form));
                lines.push_back("Installed HardwareID " + Number(++nInstalled) + "=" + form.device.text);
            }
        }
        lines.push_back("; Which devices to remove depends on the keypad: every device the plug made appear in");
        lines.push_back("; this class is a candidate below.  Take the semicolon away from the interface that is");
        lines.push_back("; not wanted (see the manual, \"Which device to remove\"), then check again.  Each is");
        lines.push_back("; written as HardwareID 1; to keep more than one, number them 1, 2, ... without a gap.");
        for (const Form &form : forms.forms) {
            lines.push_back(FormComment(form));
            lines.push_back(std::string(bCandidates ? "" : ";") + "HardwareID " +
                            Number(bCandidates ? ++nCandidate : 1) + "=" + form.device.text);
        }
        lines.push_back("Disable Device=0");
    }
    return lines;
}

bool WriteLines(LPCSTR lpPath, const std::vector<std::string> &lines)
{
    FILE *file = fopen(lpPath, "wb");
    bool bWritten = file != NULL;
    for (const std::string &line : lines) {
        if (bWritten && (fputs(line.c_str(), file) < 0 || fputs("\r\n", file) < 0)) bWritten = false;
    }
    if (file != NULL && fclose(file) != 0) bWritten = false;
    return bWritten;
}

// Replays the plug against the lines, written to the file; FALSE when the
// file cannot be written or read whole.
bool ReplayLines(LPCSTR lpPath, const std::vector<std::string> &lines, const Plug &plug,
                 const REPLAY_INTERVALS &intervals, DEVICE_SECTIONS *pSections, ReplayResult *pResult)
{
    InitDeviceSections(pSections);
    if (!WriteLines(lpPath, lines)) return false;
    lstrcpyA(gszCfgFile, lpPath);
    if (!ReadDeviceSections(pSections, READ_CHECKS)) return false;
    ReplayPlug(plug, intervals, pSections, pResult);
    return true;
}

}  // namespace

int LearnPlug(PROBE *pProbe, LPCSTR lpFrom, LPCSTR lpOut)
{
    char szPlug[CFG_TEXT_SIZE];
    char szWork[CFG_TEXT_SIZE];
    char szOut[CFG_TEXT_SIZE];
    std::string reason;
    Plug plug;
    ReplayResult recorded;
    std::vector<ClassForms> classes;
    REPLAY_INTERVALS intervals = {DEFAULT_INSTALLING_DEVICE_INTERVAL, DEFAULT_REMOVE_DEVICE_INTERVAL,
                                  DEFAULT_CLOSE_INFO_DIALOG_INTERVAL};
    DEVICE_SECTIONS sections;
    ReplayResult result;
    bool bAnyCameAndWent = false;
    int nExitCode = PROBE_EXIT_CANNOT_WORK;

    szPlug[0] = 0;
    szOut[0] = 0;
    // The proposal goes to a new file only: one that exists may hold a
    // technician's edits.  That is said before any plug is recorded.
    if (lpOut != NULL) {
        BOOL bExists = lstrlenA(lpOut) < CFG_TEXT_SIZE - 16 && ProbeLocateFile(lpOut, szOut);
        if (szOut[0] == 0) {
            Emit(pProbe, "Exit code 2: the proposal cannot be written to " + std::string(lpOut));
            return PROBE_EXIT_CANNOT_WORK;
        }
        if (bExists) {
            Emit(pProbe, "Exit code 2: " + std::string(szOut) + " exists already; learn writes no file over it: " +
                             "name a new file with --out, or move that one away");
            return PROBE_EXIT_CANNOT_WORK;
        }
    }
    if (lpFrom == NULL) {
        // The recording is kept beside the proposal, for check --plug.
        Emit(pProbe, "Plug the keypad in now.");
        Emit(pProbe, "Recording until " + Number(LEARN_QUIET_MS / 1000) + " s pass without a change (at most " +
                         Number(LEARN_MAX_MS / 1000) + " s; Ctrl+C ends it).");
        BOOL bRecordWritten = FALSE;
        if (szOut[0]) {
            lstrcpyA(szPlug, szOut);
            lstrcatA(szPlug, ".plug.json");
        }
        if (!RecordPlug(pProbe, LEARN_QUIET_MS, LEARN_MAX_MS, szOut[0] ? szPlug : NULL, &bRecordWritten, &plug)) {
            Emit(pProbe, "Exit code 2: the devices cannot be looked at, so no plug was recorded");
            return PROBE_EXIT_CANNOT_WORK;
        }
        if (szOut[0] && !bRecordWritten) {
            Emit(pProbe, "The recording could not be written to " + std::string(szPlug));
        }
        if (!bRecordWritten) lstrcpyA(szPlug, "the plug recorded now");
    } else if (!LoadPlugFile(lpFrom, szPlug, &plug, &reason)) {
        Emit(pProbe, "Exit code 2: " + reason);
        return PROBE_EXIT_CANNOT_WORK;
    }
    if (!ProbeTempFile(szWork)) {
        Emit(pProbe, "Exit code 2: no file of the probe's own can be made for the replays");
        return PROBE_EXIT_CANNOT_WORK;
    }

    // The plug's devices, as a replay against nothing sees them.
    InitDeviceSections(&sections);
    ReplayPlug(plug, intervals, &sections, &recorded);
    GatherForms(recorded, &classes);
    for (const ClassForms &forms : classes)
        for (const Form &form : forms.forms) bAnyCameAndWent = bAnyCameAndWent || (form.bCameAndWent && !form.bStayed);
    if (classes.empty()) {
        Emit(pProbe, "The recording shows no device appearing: nothing to propose.  Plug the keypad in while");
        Emit(pProbe, "the recording runs.");
        remove(szWork);
        return PROBE_EXIT_CANNOT_WORK;
    }

    // The default interval unless this plug needs a shorter one: the
    // largest that catches the form, less a margin (check --plug suggests
    // the same).
    std::string note = "The default: the replay of the plug completes with it.";
    std::vector<std::string> lines = ProposalLines(szPlug, classes, intervals, note, bAnyCameAndWent, false);
    bool bReplayed = ReplayLines(szWork, lines, plug, intervals, &sections, &result);
    if (bReplayed && result.nVerdict != REPLAY_COMPLETES) {
        UINT uLargest = LargestCatchingInterval(plug, intervals, &sections, result);
        UINT uSuggested = uLargest != 0 ? SuggestInterval(plug, intervals, &sections, uLargest) : 0;
        ReleaseDeviceSections(&sections);
        if (uSuggested != 0) {
            intervals.uInstalling = uSuggested;
            note = "The largest interval that catches the installing form of this plug is " + Number((int)uLargest) +
                   " ms; this one leaves a margin.";
        }
        lines = ProposalLines(szPlug, classes, intervals, note, bAnyCameAndWent, false);
        bReplayed = ReplayLines(szWork, lines, plug, intervals, &sections, &result);
    }

    Emit(pProbe, "Plug: " + std::string(szPlug));
    Emit(pProbe, "Proposal" + (szOut[0] ? " (written to " + std::string(szOut) + ")" : std::string()) + ":");
    for (const std::string &line : lines) Emit(pProbe, "  " + line);
    if (szOut[0] && !WriteLines(szOut, lines)) {
        Emit(pProbe, "The proposal could not be written to " + std::string(szOut));
        szOut[0] = 0;
    }
    if (!bReplayed) {
        Emit(pProbe, "Exit code 2: the proposal could not be replayed (its file cannot be written or read)");
        ReleaseDeviceSections(&sections);
        remove(szWork);
        return PROBE_EXIT_CANNOT_WORK;
    }
    Emit(pProbe, "");
    Emit(pProbe, "Replay of the plug against the proposal as written:");
    EmitReplay(pProbe, intervals, result, plug, &sections);
    nExitCode = result.nVerdict == REPLAY_COMPLETES ? PROBE_EXIT_CLEAN : PROBE_EXIT_CANNOT_WORK;
    ReleaseDeviceSections(&sections);

    Emit(pProbe, "");
    Emit(pProbe, "Replay with every HardwareID candidate taken in (what the removal would act on):");
    lines = ProposalLines(szPlug, classes, intervals, note, bAnyCameAndWent, true);
    if (ReplayLines(szWork, lines, plug, intervals, &sections, &result)) {
        EmitReplay(pProbe, intervals, result, plug, &sections);
    }
    ReleaseDeviceSections(&sections);
    remove(szWork);
    gszCfgFile[0] = 0;
    Emit(pProbe, "Exit code " + Number(nExitCode) + ": " +
                     (nExitCode == PROBE_EXIT_CLEAN ? "the replay of the plug against the proposal completes"
                                                    : "the replay of the plug against the proposal does not complete"));
    return nExitCode;
}
