// The replay of a recorded plug: its reader, its agreement with the real
// workflow (WinMain on the virtual clock) over generated plugs, the
// verdicts of check --plug and the proposal of learn --from.
#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "app/app.h"
#include "config/config.h"
#include "device/device.h"
#include "fixture.h"
#include "probe_run.h"
#include "platform/host/setupapi_control.h"
#include "tools/probe/probe.h"
#include "tools/probe/replay.h"
#include "workflow/workflow.h"

namespace {

// ---- The reader

struct LineCase {
    const char *line;
    bool ok;
    bool known;
    const char *expect;  // what was read, or the error's text
};

std::string Describe(const PlugEvent &e) {
    static const char *ops[] = {"present", "arrive", "depart", "notify"};
    if (e.op == PLUG_NOTIFY)
        return "notify t=" + std::to_string(e.t) + " event=" + std::to_string(e.event) +
               (e.deviceType == PLUG_NO_DEVICE_TYPE ? "" : " type=" + std::to_string(e.deviceType));
    return std::string(ops[e.op]) + " t=" + std::to_string(e.t) + " " + e.className + " [" + e.text + "] [" +
           e.name + "] [" + e.instance + "]";
}

TEST(PlugFile, ReadsEachLineOrSaysWhatIsWrongWithIt) {
    const LineCase cases[] = {
        {R"({"op":"arrive","t":1234,"class":"HID","text":"HID\\VID_1&PID_2","name":"Keypad","instance":"HID\\X\\1"})",
         true, true, "arrive t=1234 HID [HID\\VID_1&PID_2] [Keypad] [HID\\X\\1]"},
        {R"( { "op" : "present" , "t" : 0 , "class" : "USB" , "text" : "A\"B" , "name" : null } )", true, true,
         "present t=0 USB [A\"B] [] []"},
        // The bytes of an ANSI text come back from their \u00XX form.
        {R"({"op":"depart","t":5,"class":"HID","text":"caf\u00e9\u0001","extra":{"a":[1,2,{"b":null}]}})", true,
         true, "depart t=5 HID [caf\xE9\x01] [] []"},
        {R"({"op":"notify","t":1240,"event":32768,"devicetype":5})", true, true,
         "notify t=1240 event=32768 type=5"},
        {R"({"op":"notify","t":1236,"event":7})", true, true, "notify t=1236 event=7"},
        {R"({"op":"start","t":0,"version":"1.0.0","computer":"PC1"})", true, false, ""},
        {R"({"op":"arrive","t":1,"text":"X"})", false, false, "a device without \"class\""},
        {R"({"op":"arrive","t":-1,"class":"HID"})", false, false, "\"t\" is not a whole number"},
        {R"({"op":"arrive","t":99999999999,"class":"HID"})", false, false, "\"t\" is not a whole number"},
        {R"({"op":"arrive","class":"HID"})", false, false, "no \"t\""},
        {R"({"op":"notify","t":3})", false, false, "a notification without \"event\""},
        {R"({"t":3})", false, false, "no \"op\""},
        {R"({"op":"arrive","t":1,"class":"HID"} x)", false, false, "text after the object"},
        {R"({"op":"arrive","t":1,"class":"HID")", false, false, "no ',' or '}' after \"class\""},
        {R"({"op":"arrive","t":1,"class":"H\q"})", false, false, "\"class\" is not a string"},
        {R"(["op"])", false, false, "not a JSON object"},
    };
    for (const LineCase &c : cases) {
        PlugEvent event;
        bool known = true;
        std::string error;
        SCOPED_TRACE(c.line);
        ASSERT_EQ(ParsePlugLine(c.line, &event, &known, &error) != FALSE, c.ok) << error;
        EXPECT_EQ(known, c.known);
        EXPECT_EQ(c.ok ? (known ? Describe(event) : std::string()) : error, c.expect);
    }
}

class PlugFileTest : public HostTest {};

TEST_F(PlugFileTest, ABadLineFailsTheWholeFileWithItsNumber) {
    Plug plug;
    std::string error;
    std::string good = WriteFile("good.json",
                                 "{\"op\":\"start\",\"t\":0}\n\n{\"op\":\"present\",\"t\":0,\"class\":\"USB\"}\r\n"
                                 "{\"op\":\"notify\",\"t\":9,\"event\":7}");
    ASSERT_TRUE(ReadPlugFile(good.c_str(), &plug, &error)) << error;
    EXPECT_EQ(plug.size(), 2u);
    std::string bad = WriteFile("bad.json", "{\"op\":\"present\",\"t\":0,\"class\":\"USB\"}\n\n{\"op\":\"notify\",\"event\":7}\n");
    EXPECT_FALSE(ReadPlugFile(bad.c_str(), &plug, &error));
    EXPECT_EQ(error, "line 3: no \"t\"");
    EXPECT_TRUE(plug.empty());
    EXPECT_FALSE(ReadPlugFile((TempDir() + "/none.json").c_str(), &plug, &error));
    EXPECT_EQ(error, "it cannot be opened");
}

// ---- The replay against the real workflow

const char *const kTexts[] = {
    "HID\\VID_1A2C&PID_0021&MI_00",  // installing forms
    "HID\\VID_1A2C&PID_0021&MI_02",
    "HID\\VID_1A2C&PID_0021&MI_01",  // installed forms
    "HID\\VID_1A2C&PID_0021&COL02",
    "HID\\VID_046D&PID_C31C",        // another device
    "HID\\VID_1A2C&PID_0021&MI_03",  // listed as installed, never comes
};

const char *const kUsbTexts[] = {
    "USB\\VID_1A2C&PID_0021&REV_0110",  // installing form
    "USB\\VID_1A2C&PID_0021&MI_00",     // installed form
    "USB\\VID_046D&PID_C52B",           // another device
};

struct Generated {
    std::string config;
    REPLAY_INTERVALS intervals;
    Plug plug;
};

PlugEvent Device(PlugOp op, unsigned long t, const std::string &text, const std::string &instance,
                 const char *className = "HID") {
    PlugEvent e;
    e.op = op;
    e.t = t;
    e.className = className;
    e.text = text;
    e.instance = instance;
    e.event = 0;
    e.deviceType = PLUG_NO_DEVICE_TYPE;
    return e;
}

PlugEvent Notice(unsigned long t, unsigned event, unsigned type = PLUG_NO_DEVICE_TYPE) {
    PlugEvent e = Device(PLUG_NOTIFY, t, "", "");
    e.className.clear();
    e.event = event;
    e.deviceType = type;
    return e;
}

// A plug of bursts of arrivals, each device with its own lifetime, forms
// that come back, and (in some files) an installed value that never comes.
Generated Generate(unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Generated g;
    const UINT scales[] = {10, 100, 1000, 4000};
    g.intervals.uInstalling = (UINT)pick(5, scales[pick(0, 3)]);
    g.intervals.uRemove = (UINT)pick(5, scales[pick(0, 3)]);
    g.intervals.uClose = (UINT)pick(5, scales[pick(0, 3)]);

    bool never = pick(0, 4) == 0;
    bool disable = pick(0, 3) == 0;
    g.config = "[System]\r\nShow Window=1\r\nInstalling Device Interval=" + std::to_string(g.intervals.uInstalling) +
               "\r\nRemove Device Interval=" + std::to_string(g.intervals.uRemove) +
               "\r\nClose Info Dialog Interval=" + std::to_string(g.intervals.uClose) +
               "\r\n[Remove Device]\r\nDevice 1=Keypad\r\n[Keypad]\r\nClass=HID\r\n"
               "Installing HardwareID 1=" + kTexts[0] + "\r\nInstalling HardwareID 2=" + kTexts[1] +
               "\r\nInstalled HardwareID 1=" + kTexts[2] + "\r\n" +
               (pick(0, 1) ? std::string("Installed HardwareID 2=") + kTexts[3] + "\r\n" : "") +
               (never ? std::string("Installed HardwareID 3=") + kTexts[5] + "\r\n" : "") +
               "HardwareID 1=" + kTexts[pick(0, 4)] + "\r\nHardwareID 2=" + kTexts[pick(0, 4)] + "\r\n" +
               "Disable Device=" + (disable ? "1" : "0") + "\r\n";
    // Sometimes a second section, of another class, which the other
    // class's devices must not answer for, though some have its texts.
    bool usb = pick(0, 2) == 0;
    auto usbText = [&] { return pick(0, 1) ? kUsbTexts[pick(0, 2)] : kTexts[pick(0, 4)]; };
    if (usb) {
        g.config += std::string("[Keypad USB]\r\nClass=USB\r\nInstalling HardwareID 1=") + usbText() +
                    "\r\nInstalled HardwareID 1=" + usbText() + "\r\nHardwareID 1=" + usbText() +
                    "\r\nDisable Device=" + (pick(0, 1) ? "1" : "0") + "\r\n";
        g.config.insert(g.config.find("[Keypad]"), "Device 2=Keypad USB\r\n");
    }

    bool recorded = pick(0, 2) != 0;  // else none, as under Wine
    int next = 1;
    std::vector<std::pair<unsigned long, PlugEvent>> changes;
    auto instance = [&] { return "HID\\GEN\\" + std::to_string(next++); };
    for (int k = pick(0, 2); k > 0; k--) g.plug.push_back(Device(PLUG_PRESENT, 0, kTexts[pick(2, 4)], instance()));
    if (pick(0, 5) == 0) g.plug.push_back(Device(PLUG_PRESENT, 0, kTexts[0], instance()));
    // A device present at the start may go during the plug.
    for (const PlugEvent &present : std::vector<PlugEvent>(g.plug))
        if (pick(0, 3) == 0) {
            unsigned long gone = (unsigned long)pick(0, 6000);
            changes.push_back({gone, Device(PLUG_DEPART, gone, present.text, present.instance)});
        }
    unsigned long t = (unsigned long)pick(0, 3000);
    for (int burst = pick(1, 5); burst > 0; burst--) {
        for (int k = pick(1, 4); k > 0; k--) {
            bool inUsb = usb && pick(0, 2) == 0;
            const char *className = inUsb ? "USB" : "HID";
            std::string text = inUsb ? usbText() : kTexts[pick(0, 4)];
            std::string id = instance();
            changes.push_back({t, Device(PLUG_ARRIVE, t, text, id, className)});
            if (pick(0, 2)) {
                unsigned long life = (unsigned long)pick(1, scales[pick(0, 3)]);
                changes.push_back({t + life, Device(PLUG_DEPART, t + life, text, id, className)});
                if (pick(0, 3) == 0) {  // the form comes back, to stay
                    unsigned long back = t + life + (unsigned long)pick(0, 2000);
                    changes.push_back({back, Device(PLUG_ARRIVE, back, text, instance(), className)});
                }
            }
            t += (unsigned long)pick(0, 60);
        }
        t += (unsigned long)pick(0, 8000);
    }
    std::stable_sort(changes.begin(), changes.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &change : changes) {
        g.plug.push_back(change.second);
        if (recorded) {
            unsigned long at = change.first + (unsigned long)pick(0, 3);
            g.plug.push_back(Notice(at, DBT_DEVNODES_CHANGED));
            if (pick(0, 2) == 0) g.plug.push_back(Notice(at, DBT_DEVICEARRIVAL, (unsigned)pick(0, 6)));
            if (pick(0, 5) == 0) g.plug.push_back(Notice(at, DBT_DEVICEARRIVAL));
        }
    }
    std::stable_sort(g.plug.begin(), g.plug.end(), [](const PlugEvent &a, const PlugEvent &b) { return a.t < b.t; });
    return g;
}

// What the replay says, in the words of the workflow's trace below.
Lines ReplayedLines(const ReplayResult &result, unsigned long base) {
    Lines lines;
    for (const ReplayStep &step : result.steps) {
        std::string at = std::to_string(base + step.t) + " ";
        switch (step.kind) {
        case REPLAY_NOTIFY:
            if (step.bActedOn) lines.push_back(at + "notify");
            break;
        case REPLAY_INSTALLING_TICK:
            if (step.nAnswer && step.bDialog) lines.push_back(at + "create dialog");
            lines.push_back(at + "installing " + std::to_string(step.nAnswer) +
                            (step.nAnswer ? "" : " count=" + std::to_string(step.uCount)));
            break;
        case REPLAY_INSTALLED_TICK:
            lines.push_back(at + "installed " + std::to_string(step.nAnswer) +
                            (step.nAnswer ? "" : " count=" + std::to_string(step.uCount)));
            for (const ReplayAction &action : step.actions)
                lines.push_back(at + (action.bDisable ? "disable " : "remove ") +
                                result.devices[action.device].className + " " + result.devices[action.device].text);
            break;
        case REPLAY_CLOSE_TICK:
            if (step.bDialog) lines.push_back(at + "destroy dialog");
            break;
        default:
            break;
        }
    }
    return lines;
}

// What the workflow did from the time on: every tick's answer and counter
// (the status line), the dialog's opening and closing, the devices acted on.
Lines WorkflowLines(DWORD from, DWORD until) {
    const std::string title = "text KorvanQuorvel4ForwardWndClass \"";
    const std::pair<std::string, std::string> status[] = {
        {"IDT_DEVICE_CHANGE: guCheckDeviceInstallingCount=", "installing 0 count="},
        {"IDT_REMOVE_DEVICE: Start", "installing 1"},
        {"IDT_REMOVE_DEVICE: guCheckDeviceInstalledCount=", "installed 0 count="},
        {"RemoveDevice: Start", "installed 1"},
        {"OnDeviceChange: ", "notify"},
    };
    Lines lines;
    for (const host::TraceEntry &entry : host::TraceLog()) {
        if (entry.time < from || entry.time >= until) continue;
        std::string at = std::to_string(entry.time) + " ";
        const std::string &text = entry.text;
        if (text.rfind(title, 0) == 0) {
            std::string shown = text.substr(title.size(), text.size() - title.size() - 1);
            for (const auto &s : status)
                if (shown.rfind(s.first, 0) == 0)
                    lines.push_back(at + s.second +
                                    (s.second.back() == '=' ? shown.substr(s.first.size()) : std::string()));
        } else if (text == "create dialog 102" || text == "destroy dialog") {
            lines.push_back(at + (text == "destroy dialog" ? text : "create dialog"));
        } else if (text.rfind("remove ", 0) == 0 || text.rfind("disable ", 0) == 0) {
            lines.push_back(at + text);
        }
    }
    return lines;
}

// Plays the plug to the real workflow: Quorvel started long before, its
    // start-up series over, the devices present at the start staged after
    // it, then each recorded moment's changes and notifications together.
// The module's folder holds Quorvel.CFG.
void RunPlugInWorkflow(const Generated &g, unsigned long base, unsigned long until) {
        {
            char module[CFG_TEXT_SIZE];
            GetModuleFileNameA(NULL, module, sizeof module);
            std::string folder(module);
            std::ofstream(folder.substr(0, folder.rfind('/')) + "/Quorvel.CFG", std::ios::binary) << g.config;
        }
        auto devices = std::make_shared<std::map<std::string, DWORD>>();
        std::map<unsigned long, std::vector<PlugEvent>> moments;
        for (const PlugEvent &e : g.plug) {
            if (e.op == PLUG_PRESENT)
                host::At(base - 2, [=] {
                    (*devices)[e.instance] = host::AddDevice(*GetDeviceClassGuid(e.className.c_str()), host::MultiSz({e.text}));
                });
            else
                moments[e.t].push_back(e);
        }
        bool recorded = std::any_of(g.plug.begin(), g.plug.end(), [](const PlugEvent &e) { return e.op == PLUG_NOTIFY; });
        for (const auto &moment : moments) {
            std::vector<PlugEvent> events = moment.second;
            host::At(base + moment.first, [=] {
                for (const PlugEvent &e : events) {
                    if (e.op == PLUG_ARRIVE) {
                        (*devices)[e.instance] =
                            host::AddDevice(*GetDeviceClassGuid(e.className.c_str()), host::MultiSz({e.text}));
                    } else if (e.op == PLUG_DEPART) {
                        if (host::GetDeviceState((*devices)[e.instance]) != host::DeviceState::Removed)
                            host::SetDeviceState((*devices)[e.instance], host::DeviceState::Removed);
                    } else if (e.deviceType == PLUG_NO_DEVICE_TYPE) {
                        host::BroadcastDeviceChange(e.event, 0);
                    } else {
                        DEV_BROADCAST_HDR header = {sizeof(header), e.deviceType, 0};
                        host::BroadcastDeviceChange(e.event, (LPARAM)&header);
                    }
                    if (!recorded && e.op != PLUG_NOTIFY) host::BroadcastDeviceChange(DBT_DEVNODES_CHANGED, 0);
                }
            });
        }
        host::At(until, [] { PostMessageA(FindWindowA(MAIN_WINDOW_CLASS, NULL), WM_CLOSE, 0, 0); });
        char tail[] = "";
        EXPECT_EQ(WinMain(host::ModuleHandle(), NULL, tail, SW_SHOWDEFAULT), EXIT_CODE_CLOSED);
}

class ReplayAgreementTest : public HostTest {
protected:
    Lines RunWorkflow(const Generated &g, unsigned long base, unsigned long until) {
        host::SetModuleFileName(TempDir() + "/Quorvel.exe");
        RunPlugInWorkflow(g, base, until);
        return WorkflowLines(base, until);
    }
};

TEST_F(ReplayAgreementTest, ReplayAndWorkflowAgreeOnEveryTickTheDialogAndTheRemoval) {
    const unsigned kPlugs = 600;
    int verdicts[3] = {0, 0, 0};
    for (unsigned seed = 1; seed <= kPlugs; seed++) {
        Generated g = Generate(seed);
        SCOPED_TRACE("plug " + std::to_string(seed) + "\n" + g.config);
        host::ResetAll();
        ResetSystemState();

        std::string path = WriteFile("Replay.CFG", g.config);
        lstrcpyA(gszCfgFile, path.c_str());
        REPLAY_INTERVALS intervals;
        ReadReplayIntervals(&intervals);
        EXPECT_EQ(intervals.uInstalling, g.intervals.uInstalling < 1 ? 2000u : g.intervals.uInstalling);
        DEVICE_SECTIONS sections;
        ASSERT_TRUE(ReadDeviceSections(&sections, READ_CHECKS));
        ReplayResult result;
        ReplayPlug(g.plug, intervals, &sections, &result);
        ReleaseDeviceSections(&sections);
        gszCfgFile[0] = 0;
        verdicts[result.nVerdict]++;

        unsigned long base = 10ul * std::max(10u, intervals.uInstalling) + 10;
        unsigned long last = result.steps.empty() ? 0 : result.steps.back().t;
        unsigned long until = base + last + 20ul * 10000 + 1;
        Lines expected = ReplayedLines(result, base);
        host::ResetAll();
        ResetSystemState();
        Lines actual = RunWorkflow(g, base, until);
        ASSERT_EQ(actual, expected);
        host::ResetAll();
        ResetSystemState();
    }
    // The generated plugs reach each of the three verdicts.
    EXPECT_GT(verdicts[REPLAY_COMPLETES], 50);
    EXPECT_GT(verdicts[REPLAY_MISSED], 50);
    EXPECT_GT(verdicts[REPLAY_RUNS_OUT], 20);
}

// ---- check --plug and learn --from

const char kBlink[] =
    "{\"op\":\"start\",\"t\":0,\"version\":\"1.0.0\"}\n"
    "{\"op\":\"present\",\"t\":0,\"class\":\"HID\",\"text\":\"HID\\\\VID_046D&PID_C31C\",\"name\":\"Mouse\","
    "\"instance\":\"HID\\\\M\\\\1\"}\n"
    "{\"op\":\"arrive\",\"t\":1000,\"class\":\"HID\",\"text\":\"HID\\\\VID_1A2C&PID_0021&MI_00\",\"name\":\"Keypad "
    "setup\",\"instance\":\"HID\\\\K\\\\1\"}\n"
    "{\"op\":\"notify\",\"t\":1000,\"event\":7}\n"
    "{\"op\":\"depart\",\"t\":1400,\"class\":\"HID\",\"text\":\"HID\\\\VID_1A2C&PID_0021&MI_00\",\"name\":\"Keypad "
    "setup\",\"instance\":\"HID\\\\K\\\\1\"}\n"
    "{\"op\":\"notify\",\"t\":1400,\"event\":7}\n"
    "{\"op\":\"arrive\",\"t\":1500,\"class\":\"HID\",\"text\":\"HID\\\\VID_1A2C&PID_0021&MI_01\",\"name\":\"Keypad\","
    "\"instance\":\"HID\\\\K\\\\2\"}\n"
    "{\"op\":\"notify\",\"t\":1500,\"event\":7}\n"
    "{\"op\":\"arrive\",\"t\":1520,\"class\":\"HID\",\"text\":\"HID\\\\VID_1A2C&PID_0021&COL02\",\"name\":\"Keypad "
    "extra\",\"instance\":\"HID\\\\K\\\\3\"}\n"
    "{\"op\":\"notify\",\"t\":1520,\"event\":32768,\"devicetype\":5}\n";

std::string KeypadFile(const std::string &system, const std::string &installed = "") {
    return "[System]\r\n" + system + "[Remove Device]\r\nDevice 1=Keypad\r\n[Keypad]\r\nClass=HID\r\n"
           "Installing HardwareID 1=HID\\VID_1A2C&PID_0021&MI_00\r\n"
           "Installed HardwareID 1=HID\\VID_1A2C&PID_0021&MI_01\r\n" + installed +
           "HardwareID 1=HID\\VID_1A2C&PID_0021&COL02\r\n";
}

class PlugProbeTest : public HostTest {
protected:
    int Probe(const Lines &words) {
        int code = RunProbeWords(words, &out_);
        EXPECT_EQ(host::SetupApiCallCount("CallClassInstaller"), 0);
        return code;
    }
    int CheckPlug(const std::string &config, const std::string &plug = kBlink, bool json = false) {
        std::string cfg = WriteFile("Keypad.CFG", config);
        std::string recording = WriteFile("plug.json", plug);
        Lines words = {"check", "--plug", recording, cfg};
        if (json) words.insert(words.begin() + 1, "--json");
        return Probe(words);
    }
    bool Has(const std::string &line) const { return std::find(out_.begin(), out_.end(), line) != out_.end(); }
    std::string Out() const {
        std::string all;
        for (const std::string &line : out_) all += line + "\n";
        return all;
    }
    Lines out_;
};

TEST_F(PlugProbeTest, AFormGoneBeforeTheCheckIsMissedWithTheIntervalThatCatchesIt) {
    EXPECT_EQ(CheckPlug(KeypadFile("")), PROBE_EXIT_CANNOT_WORK) << Out();
    EXPECT_TRUE(Has("  +3.520  installing check: not seen (guCheckDeviceInstallingCount=9)")) << Out();
    EXPECT_TRUE(Has("Verdict: Quorvel never sees the installing form.")) << Out();
    EXPECT_TRUE(Has("  HID HID\\VID_1A2C&PID_0021&MI_00 (Keypad setup): lived 0.40 s; it vanished 2120 ms before the "
                    "check.")) << Out();
    // One interval after the form's arrival, before it vanishes and before
    // the next notification at +1.400 starts the interval again.
    EXPECT_TRUE(Has("  The largest Installing Device Interval that catches it: 399 ms.")) << Out();
    EXPECT_TRUE(Has("  Suggested, with a margin: Installing Device Interval=290 (the repair of this plug then "
                    "completes).")) << Out();
    EXPECT_EQ(out_.back(), "Exit code 2: the repair does not complete");
}

TEST_F(PlugProbeTest, WithTheSuggestedIntervalTheRepairCompletes) {
    EXPECT_EQ(CheckPlug(KeypadFile("Installing Device Interval=399\r\n")), PROBE_EXIT_CLEAN) << Out();
    Lines expected = {
        "  +1.399  installing check: the installing form is present: the dialog opens, \"Please wait a monment "
        "....\"; the installed poll starts",
        "            seen: HID HID\\VID_1A2C&PID_0021&MI_00 (Keypad setup)",
    };
    auto at = std::find(out_.begin(), out_.end(), expected[0]);
    ASSERT_NE(at, out_.end()) << Out();
    EXPECT_EQ(*(at + 1), expected[1]);
    EXPECT_TRUE(Has("            would be removed: HID HID\\VID_1A2C&PID_0021&COL02 (Keypad extra)  instance HID\\K\\3"))
        << Out();
    EXPECT_TRUE(Has("  +8.399  the dialog closes")) << Out();
    EXPECT_TRUE(Has("Verdict: the repair completes at +5.399 s.")) << Out();
    EXPECT_EQ(out_.back(), "Exit code 0: the repair completes");
}

TEST_F(PlugProbeTest, AnInstalledValueThatNeverComesLeavesTheDialogOpen) {
    std::string never = "Installed HardwareID 2=HID\\VID_1A2C&PID_0021&MI_09\r\n";
    EXPECT_EQ(CheckPlug(KeypadFile("Installing Device Interval=300\r\nRemove Device Interval=100\r\n", never)),
              PROBE_EXIT_CANNOT_WORK) << Out();
    EXPECT_TRUE(Has("Verdict: the dialog opens at +1.300 s and stays open: the installed poll runs out at +2.300 s, "
                    "with these Installed HardwareID values missing:")) << Out();
    EXPECT_TRUE(Has("  HID\\VID_1A2C&PID_0021&MI_09")) << Out();
    EXPECT_FALSE(Has("  HID\\VID_1A2C&PID_0021&MI_01"));
}

TEST_F(PlugProbeTest, AFormThatNoIntervalCatchesNamesTheFormsThatStay) {
    // The form lives 8 ms within a burst: the next change comes before
    // any timer could run.
    std::string plug =
        "{\"op\":\"arrive\",\"t\":1000,\"class\":\"HID\",\"text\":\"HID\\\\VID_1A2C&PID_0021&MI_00\",\"instance\":\"a\"}\n"
        "{\"op\":\"depart\",\"t\":1008,\"class\":\"HID\",\"text\":\"HID\\\\VID_1A2C&PID_0021&MI_00\",\"instance\":\"a\"}\n"
        "{\"op\":\"arrive\",\"t\":1009,\"class\":\"HID\",\"text\":\"HID\\\\VID_1A2C&PID_0021&MI_01\",\"instance\":\"b\"}\n";
    EXPECT_EQ(CheckPlug(KeypadFile(""), plug), PROBE_EXIT_CANNOT_WORK) << Out();
    EXPECT_TRUE(Has("The recording holds no notification (as under Wine): one DBT_DEVNODES_CHANGED is taken for")) << Out();
    // Rounded to the hundredth, as the watch that recorded it said it.
    EXPECT_TRUE(Has("  +1.008  - HID HID\\VID_1A2C&PID_0021&MI_00  lived 0.01 s")) << Out();
    EXPECT_TRUE(Has("  No Installing Device Interval catches it: it vanishes before the plug's last change (+1.009 s), "
                    "and every change starts the interval again.")) << Out();
    EXPECT_TRUE(Has("  Stays long enough: HID HID\\VID_1A2C&PID_0021&MI_01  arrived at +1.009 and stayed")) << Out();
}

TEST_F(PlugProbeTest, WarningsAboutTheFileMakeACompletedReplayExitOne) {
    EXPECT_EQ(CheckPlug(KeypadFile("Installing Device Interval=399\r\nShow Windw=1\r\n")), PROBE_EXIT_WARNINGS) << Out();
    EXPECT_EQ(out_.back(), "Exit code 1: the repair completes; warnings about the file");
}

TEST_F(PlugProbeTest, JsonTellsTheSameUnderReplay) {
    EXPECT_EQ(CheckPlug(KeypadFile(""), kBlink, true), PROBE_EXIT_CANNOT_WORK);
    ASSERT_EQ(out_.size(), 1u);
    for (const char *part : {"\"replay\":{\"plug\":", "\"intervals\":{\"installing\":2000,\"remove\":4000,\"close\":3000}",
                             "{\"t\":3520,\"op\":\"installing\",\"answer\":0,\"count\":9,\"seriesEnded\":false",
                             "\"verdict\":\"missed\",\"completedAt\":null", "\"vanishedBeforeCheck\":2120}",
                             "\"largestInterval\":399,\"suggestedInterval\":290", "\"exitCode\":2,\"reason\":null"})
        EXPECT_NE(out_[0].find(part), std::string::npos) << part << "\n" << out_[0];
    EXPECT_EQ(CheckPlug(KeypadFile("Installing Device Interval=399\r\n"), kBlink, true), PROBE_EXIT_CLEAN);
    EXPECT_NE(out_[0].find("\"verdict\":\"completes\",\"completedAt\":5399"), std::string::npos) << out_[0];
}

TEST_F(PlugProbeTest, ARecordingThatCannotBeReadEndsWithTwoAndSaysWhere) {
    EXPECT_EQ(CheckPlug(KeypadFile(""), std::string(kBlink) + "{\"op\":\"arrive\",\"class\":\"HID\"}\n"), PROBE_EXIT_CANNOT_WORK);
    ASSERT_FALSE(out_.empty());
    EXPECT_NE(out_.back().find("cannot be read: line 11: no \"t\""), std::string::npos) << Out();
    EXPECT_EQ(Probe({"check", "--plug", TempDir() + "/none.json", WriteFile("K.CFG", KeypadFile(""))}),
              PROBE_EXIT_CANNOT_WORK);
    EXPECT_NE(out_.back().find("cannot be read: it was not found"), std::string::npos) << Out();
}

TEST_F(PlugProbeTest, APlugWithoutTheInstallingFormOrAFileThatIsMissingEndsWithTwo) {
    std::string plug =
        "{\"op\":\"arrive\",\"t\":10,\"class\":\"HID\",\"text\":\"HID\\\\VID_1A2C&PID_0021&MI_01\",\"instance\":\"b\"}\n";
    EXPECT_EQ(CheckPlug(KeypadFile(""), plug), PROBE_EXIT_CANNOT_WORK) << Out();
    EXPECT_TRUE(Has("  No recorded device has a text of Installing HardwareID N in its section's class.")) << Out();
    std::string recording = WriteFile("plug.json", kBlink);
    EXPECT_EQ(Probe({"check", "--plug", recording, TempDir() + "/none.CFG"}), PROBE_EXIT_CANNOT_WORK);
    EXPECT_EQ(out_.back(), "Exit code 2: the configuration file was not found: " + TempDir() + "/none.CFG");
}

TEST_F(PlugProbeTest, LearnWithNothingToProposeEndsWithTwo) {
    std::string present = WriteFile(
        "present.json", "{\"op\":\"present\",\"t\":0,\"class\":\"HID\",\"text\":\"HID\\\\VID_046D&PID_C31C\"}\n");
    EXPECT_EQ(Probe({"learn", "--from", present}), PROBE_EXIT_CANNOT_WORK);
    EXPECT_TRUE(Has("The recording shows no device appearing: nothing to propose.  Plug the keypad in while")) << Out();
    std::string bad = WriteFile("bad.json", "{\"op\":\"arrive\"}\n");
    EXPECT_EQ(Probe({"learn", "--from", bad}), PROBE_EXIT_CANNOT_WORK);
    EXPECT_NE(out_.back().find("cannot be read: line 1: a device without \"class\""), std::string::npos) << Out();
}

// A file a technician may have edited by hand is never written over: learn
// says which file is in the way and proposes nothing.
TEST_F(PlugProbeTest, LearnLeavesAnExistingFileAsItIs) {
    std::string recording = WriteFile("plug.json", kBlink);
    const std::string edited = "[System]\r\n; edited by hand\r\nShow Window=1\r\n";
    std::string out = WriteFile("Quorvel.CFG", edited);
    EXPECT_EQ(Probe({"learn", "--from", recording, "--out", out}), PROBE_EXIT_CANNOT_WORK) << Out();
    std::ifstream file(out, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), edited);
    ASSERT_FALSE(out_.empty());
    EXPECT_EQ(out_.back(), "Exit code 2: " + out + " exists already; learn writes no file over it: name a new "
                           "file with --out, or move that one away") << Out();
    EXPECT_FALSE(Has("Replay of the plug against the proposal as written:")) << Out();
}

TEST_F(PlugProbeTest, ThePlugOptionsBelongToTheirCommands) {
    const Lines wrong[] = {{"check", "--plug"}, {"list", "--plug", "x"}, {"learn", "--plug", "x"},
                           {"check", "--from", "x"}, {"watch", "--out", "x"}, {"check", "--plug", "a", "--plug", "b"}};
    for (const Lines &words : wrong) {
        SCOPED_TRACE(words[0] + " " + words[1]);
        EXPECT_EQ(Probe(words), PROBE_EXIT_USAGE);
    }
}

TEST_F(PlugProbeTest, LearnProposesAFileWithWhichTheReplayAndTheWorkflowComplete) {
    std::string recording = WriteFile("plug.json", kBlink);
    std::string out = TempDir() + "/Quorvel.CFG";
    EXPECT_EQ(Probe({"learn", "--from", recording, "--out", out}), PROBE_EXIT_CLEAN) << Out();
    std::ifstream file(out);
    std::stringstream text;
    text << file.rdbuf();
    std::string proposal = text.str();
    for (const char *part : {
             "Installing Device Interval=290\r\n",
             "[Remove Device]\r\nDevice 1=Keypad HID\r\n",
             "[Keypad HID]\r\nClass=HID\r\n; lived 0.40 s; instance HID\\K\\1; Keypad setup\r\n"
             "Installing HardwareID 1=HID\\VID_1A2C&PID_0021&MI_00\r\n",
             "; arrived at +1.500 and stayed; instance HID\\K\\2; Keypad\r\n"
             "Installed HardwareID 1=HID\\VID_1A2C&PID_0021&MI_01\r\n",
             "Installed HardwareID 2=HID\\VID_1A2C&PID_0021&COL02\r\n",
             ";HardwareID 1=HID\\VID_1A2C&PID_0021&MI_00\r\n",
             ";HardwareID 1=HID\\VID_1A2C&PID_0021&COL02\r\n"})
        EXPECT_NE(proposal.find(part), std::string::npos) << part << "\n" << proposal;
    EXPECT_EQ(proposal.find("VID_046D"), std::string::npos) << "a device present before the plug is no candidate";
    EXPECT_TRUE(Has("Replay of the plug against the proposal as written:")) << Out();
    EXPECT_TRUE(Has("Verdict: the repair completes at +5.290 s.")) << Out();
    EXPECT_TRUE(Has("            would be removed: HID HID\\VID_1A2C&PID_0021&COL02 (Keypad extra)  instance HID\\K\\3"))
        << Out();

    // The real workflow, given that file with the candidate of the
    // interface that is not wanted taken in, repairs the same plug.
    host::ResetAll();
    ResetSystemState();
    Generated g;
    std::string candidate = ";HardwareID 1=HID\\VID_1A2C&PID_0021&COL02";
    g.config = proposal.replace(proposal.find(candidate), candidate.size(), candidate.substr(1));
    std::string error;
    ASSERT_TRUE(ReadPlugFile(recording.c_str(), &g.plug, &error));
    host::SetModuleFileName(TempDir() + "/Quorvel.exe");
    RunPlugInWorkflow(g, 20000, 40000);
    Lines seen;
    for (const host::TraceEntry &entry : host::TraceLog())
        if (entry.text == "create dialog 102" || entry.text == "destroy dialog" ||
            entry.text.find("have installed") != std::string::npos || entry.text.rfind("remove ", 0) == 0)
            seen.push_back(std::to_string(entry.time) + " " + entry.text);
    EXPECT_EQ(seen, (Lines{"21290 create dialog 102", "25290 remove HID HID\\VID_1A2C&PID_0021&COL02",
                           "25290 text dialog/1000 \"USB keypad device have installed.\"", "28290 destroy dialog"}));
}

}  // namespace
