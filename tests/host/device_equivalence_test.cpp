// The checks against the reference walk, the literal rules of the installing
// check, the installed check and the removal, on a generated table of
// configurations and device sets: the same answers, the same device actions
// on the same devices in the same order, each class opened once per look
// (a look ends when a device is acted on), and profile reads that do not
// grow with the number of devices.  The checks differ from the literal
// rules on purpose in two ways only, named in ApplyExceptions; any other
// difference fails.
#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>

#include "device_fixture.h"
#include "reference_walk.h"
#include "tools/probe/probe.h"

namespace devtest {
namespace {

using host::DeviceState;

// A small deterministic generator, so that a failing case can be named by
// its seed and rebuilt.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<uint32_t>(state_ >> 11);
    }
    int Below(int n) { return n <= 0 ? 0 : static_cast<int>(Next() % static_cast<uint32_t>(n)); }
    bool Chance(int percent) { return Below(100) < percent; }
    template <typename T>
    const T &Pick(const std::vector<T> &items) { return items[Below(static_cast<int>(items.size()))]; }

private:
    uint64_t state_;
};

const GUID *const kClasses[] = {&kUsb, &kHid, &kKeyboard, &kMouse};
const char *const kClassPrefixes[] = {"USB", "HID", "KBD", "MOU"};

// How a staged device reports its hardware IDs.
enum class Ids { Readable, NoProperty, OneByte, ReadFails };

struct GenDevice {
    int parent = -1;  // index of the parent among the case's devices, or -1
    int cls;
    std::vector<std::string> ids;
    Ids kind;
    bool disabled;
    bool paramsFail;
};

struct GenCase {
    uint64_t seed;
    std::string config;  // empty: no file
    std::vector<GenDevice> devices;
    std::vector<int> unopenable;
    std::vector<std::pair<int, int>> enumFails;  // class, member index
    bool failParamsAll;
};

std::string Describe(const GenCase &c) {
    std::ostringstream out;
    out << "seed " << c.seed << "\n--- configuration ---\n" << (c.config.empty() ? "(no file)\n" : c.config)
        << "--- devices ---\n";
    for (const GenDevice &d : c.devices) {
        out << kClassPrefixes[d.cls] << " [";
        for (size_t i = 0; i < d.ids.size(); ++i) out << (i ? "," : "") << d.ids[i];
        out << "]" << (d.kind == Ids::NoProperty ? " no-property" : d.kind == Ids::OneByte ? " one-byte"
                       : d.kind == Ids::ReadFails ? " read-fails" : "")
            << (d.disabled ? " disabled" : "") << (d.paramsFail ? " params-fail" : "");
        if (d.parent >= 0) out << " child of " << d.parent;
        out << "\n";
    }
    for (int cls : c.unopenable) out << "unopenable " << kClassPrefixes[cls] << "\n";
    for (const auto &e : c.enumFails) out << "enumeration fails " << kClassPrefixes[e.first] << " at " << e.second << "\n";
    if (c.failParamsAll) out << "install params fail for all\n";
    return out.str();
}

// A letter-case variant of the text, as a configuration may spell it.
std::string Recase(Random &random, const std::string &text) {
    std::string result = text;
    int mode = random.Below(3);
    for (char &ch : result) {
        if (mode == 1) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        if (mode == 2 && random.Chance(50)) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    }
    return result;
}

std::string Joined(const std::vector<std::string> &ids) {
    std::string text;
    for (size_t i = 0; i < ids.size(); ++i) text += (i ? "," : "") + ids[i];
    return text;
}

// One value of a hardware-ID list: mostly the whole text of a staged device
// (of any class), sometimes one ID of a longer text, a text nobody has, or
// an empty value.
std::string ListValue(Random &random, const std::vector<GenDevice> &devices) {
    int kind = random.Below(10);
    if (!devices.empty() && kind < 6) {
        const GenDevice &d = devices[random.Below(static_cast<int>(devices.size()))];
        if (d.ids.size() > 1 && kind == 0) return d.ids[random.Below(static_cast<int>(d.ids.size()))];
        return Recase(random, Joined(d.ids));
    }
    if (kind < 9) return "ABSENT\\ID_" + std::to_string(random.Below(4));
    return "";
}

// A numbered list with up to five entries; now and then a number is
// skipped, which ends the list there for every reader.
void WriteList(Random &random, std::ostringstream &out, const char *format, const std::vector<GenDevice> &devices) {
    int count = random.Below(6);
    int number = 1;
    char key[64];
    for (int i = 0; i < count; ++i) {
        if (random.Chance(12)) ++number;
        snprintf(key, sizeof key, format, number++);
        out << key << "=" << ListValue(random, devices) << "\n";
    }
}

const std::vector<std::string> kClassValues = {"USB", "usb", "HID", "Keyboard", "keyboard", "KEYBOARD", "KeyBoard",
                                               "Mouse", "Keyboards", "Monitor", ""};

GenCase Generate(uint64_t seed) {
    Random random(seed);
    GenCase c;
    c.seed = seed;
    c.failParamsAll = random.Chance(5);

    // Devices: a few texts per class, with duplicates; some without a
    // readable text; some disabled already.
    // Now and then more devices than a view first makes room for.
    bool many = random.Chance(10);
    int count = many ? 20 + random.Below(30) : random.Below(9);
    int crowded = random.Below(4);
    for (int i = 0; i < count; ++i) {
        GenDevice d;
        d.cls = many && random.Chance(75) ? crowded : random.Below(4);
        int ids = 1 + random.Below(2);
        for (int k = 0; k < ids; ++k) {
            d.ids.push_back(std::string(kClassPrefixes[d.cls]) + "\\DEV_" + std::to_string(random.Below(4)) +
                            (k ? "&GEN" : ""));
        }
        if (!c.devices.empty() && random.Chance(20)) d = c.devices[random.Below(static_cast<int>(c.devices.size()))];
        int kind = random.Below(20);
        d.kind = kind == 0 ? Ids::NoProperty : kind == 1 ? Ids::OneByte : kind == 2 ? Ids::ReadFails : Ids::Readable;
        d.disabled = random.Chance(10);
        d.paramsFail = random.Chance(10);
        // Now and then the child of an earlier device, which goes with it
        // when that device is removed.
        d.parent = !c.devices.empty() && random.Chance(20) ? random.Below(static_cast<int>(c.devices.size())) : -1;
        c.devices.push_back(d);
    }
    for (int cls = 0; cls < 4; ++cls) {
        if (random.Chance(8)) c.unopenable.push_back(cls);
    }

    if (random.Chance(4)) return c;  // no configuration file

    // Sections: a pool of names, of which Device N picks (so two entries may
    // name one section), a name without a section now and then, and gaps.
    int sections = random.Below(5);
    std::vector<std::string> names;
    for (int i = 0; i < sections; ++i) names.push_back("Section " + std::string(1, static_cast<char>('A' + i)));
    std::ostringstream out;
    out << "[Remove Device]\n";
    int entries = random.Below(6);
    int number = random.Chance(5) ? 2 : 1;
    for (int i = 0; i < entries; ++i) {
        if (random.Chance(6)) ++number;
        std::string name = names.empty() || random.Chance(8) ? std::string("Nowhere") : random.Pick(names);
        out << "Device " << number++ << "=" << (random.Chance(3) ? std::string() : name) << "\n";
    }
    bool everyOneDisables = true;
    for (const std::string &name : names) {
        out << "[" << name << "]\n";
        if (!random.Chance(10)) out << "Class=" << random.Pick(kClassValues) << "\n";
        WriteList(random, out, "Installing HardwareID %d", c.devices);
        WriteList(random, out, "Installed HardwareID %d", c.devices);
        WriteList(random, out, "HardwareID %d", c.devices);
        int disable = random.Below(5);
        if (disable == 1) out << "Disable Device=0\n";
        if (disable >= 2) out << "Disable Device=" << (disable == 4 ? 2 : 1) << "\n";
        everyOneDisables = everyOneDisables && disable >= 2;
    }
    c.config = out.str();

    // An enumeration that fails in the middle of a set ends every scan of
    // the class at the same member index.  After a removal a scan of the
    // class has one member fewer, so the same index lands on another device:
    // the checks agree only because they, too, look anew after a removal.
    if (random.Chance(everyOneDisables ? 30 : 10)) c.enumFails.push_back({random.Below(4), random.Below(4)});
    return c;
}

// What one run of the three checks did.
struct Outcome {
    int installing = -1;
    int installed = -1;
    std::vector<std::string> actions;  // device operations, without set names
    std::vector<std::string> trace;
    std::vector<DeviceState> states;
};

bool operator==(const Outcome &a, const Outcome &b) {
    return a.installing == b.installing && a.installed == b.installed && a.actions == b.actions &&
           a.trace == b.trace && a.states == b.states;
}

std::ostream &operator<<(std::ostream &out, const Outcome &o) {
    out << "installing=" << o.installing << " installed=" << o.installed << "\n";
    for (const std::string &a : o.actions) out << "  " << a << "\n";
    return out;
}

// "CallClassInstaller DIF_REMOVE set3 dev=2 -> TRUE" without " set3": the
// sets are numbered differently when there are fewer of them.
std::string WithoutSet(const std::string &line) {
    std::istringstream in(line);
    std::string word, result;
    while (in >> word) {
        if (word.rfind("set", 0) == 0 && word.size() > 3 && isdigit(static_cast<unsigned char>(word[3]))) continue;
        result += (result.empty() ? "" : " ") + word;
    }
    return result;
}

class Equivalence : public DeviceTest {
protected:
    // A fresh platform with the case's world; each device staged `copies`
    // times in a row.
    std::vector<DWORD> Stage(const GenCase &c, int copies = 1) {
        EXPECT_EQ(host::LedgerOutstanding(), "");
        host::ResetAll();
        if (c.config.empty()) {
            NoConfigFile();
        } else {
            Config(c.config);
        }
        std::vector<DWORD> staged;
        for (const GenDevice &d : c.devices) {
            for (int k = 0; k < copies; ++k) {
                const GUID &cls = *kClasses[d.cls];
                DWORD dev = d.kind == Ids::NoProperty ? host::AddDeviceWithoutHardwareId(cls)
                            : d.kind == Ids::OneByte   ? host::AddDevice(cls, std::string("X", 1))
                                                       : host::AddDevice(cls, host::MultiSz(d.ids));
                if (d.kind == Ids::ReadFails) host::FailEveryCall("SetupDiGetDeviceRegistryPropertyA", host::DeviceSubject(dev));
                if (d.disabled) host::SetDeviceState(dev, DeviceState::Disabled);
                if (d.paramsFail) host::FailEveryCall("SetupDiSetClassInstallParamsA", host::DeviceSubject(dev));
                staged.push_back(dev);
            }
        }
        for (size_t i = 0; i < c.devices.size(); ++i) {
            for (int k = 0; k < copies && c.devices[i].parent >= 0; ++k) {
                host::SetDeviceParent(staged[i * copies + k], staged[c.devices[i].parent * copies + k]);
            }
        }
        for (int cls : c.unopenable) host::FailEveryCall("SetupDiGetClassDevsA", host::ClassName(*kClasses[cls]));
        for (const auto &e : c.enumFails)
            host::FailEveryCall("SetupDiEnumDeviceInfo", host::ClassName(*kClasses[e.first]) + " index=" + std::to_string(e.second));
        if (c.failParamsAll) host::FailEveryCall("SetupDiSetClassInstallParamsA");
        return staged;
    }

    static void Finish(Outcome *o, const std::vector<DWORD> &staged) {
        for (const std::string &line : Actions()) o->actions.push_back(WithoutSet(line));
        o->trace = host::TraceLines();
        for (DWORD dev : staged) o->states.push_back(host::GetDeviceState(dev));
    }

    Outcome RunReference(const GenCase &c) {
        std::vector<DWORD> staged = Stage(c);
        Outcome o;
        o.installing = reference::WalkIsDeviceInstalling();
        o.installed = reference::WalkIsDeviceInstalled();
        reference::WalkRemoveDevice();
        Finish(&o, staged);
        ApplyExceptions(&o);
        return o;
    }

    // The checks' deliberate differences from the literal rules, and no
    // others:
    // - a file that cannot be read whole, that changes while it is read, or
    //   whose device list is empty is no installed form (the literal
    //   installed check finds nothing missing there and says 1);
    // - a check, or the installed poll's tick, reads the file once, and
    //   decides only from a read shown complete; the literal walk reads each
    //   key as it reaches it.  The case's file never changes, so the reads
    //   give the same values: only their number differs, which is not
    //   compared here.
    static void ApplyExceptions(Outcome *o) {
        char szSection[CFG_TEXT_SIZE];
        if (!ReadConfigText("Remove Device", "Device 1", szSection)) o->installed = 0;
    }

    // The checks on their own, each with its own view.
    Outcome RunChecks(const GenCase &c) {
        std::vector<DWORD> staged = Stage(c);
        Outcome o;
        size_t opened = host::SetupApiCalls("GetClassDevs").size();
        o.installing = IsDeviceInstalling();
        ExpectEachClassOpenedOnce(opened, c, "IsDeviceInstalling");
        opened = host::SetupApiCalls("GetClassDevs").size();
        o.installed = IsDeviceInstalled();
        ExpectEachClassOpenedOnce(opened, c, "IsDeviceInstalled");
        opened = host::SetupApiCalls("GetClassDevs").size();
        RemoveDevice();
        ExpectEachClassOpenedOnce(opened, c, "RemoveDevice");
        Finish(&o, staged);
        return o;
    }

    // As the installed poll's tick runs them: one read of the file and one
    // view for the installed check and the removal.
    Outcome RunTick(const GenCase &c) {
        std::vector<DWORD> staged = Stage(c);
        Outcome o;
        o.installing = IsDeviceInstalling();
        size_t opened = host::SetupApiCalls("GetClassDevs").size();
        DEVICE_SECTIONS sections;
        DEVICE_VIEW view;
        InitDeviceView(&view);
        o.installed = ReadDeviceSections(&sections, READ_CHECKS) && IsDeviceInstalledInView(&sections, &view, nullptr);
        RemoveDeviceInView(&sections, &view, RepairDevice, nullptr);
        ReleaseDeviceView(&view);
        ReleaseDeviceSections(&sections);
        ExpectEachClassOpenedOnce(opened, c, "installed check and removal of one tick");
        Finish(&o, staged);
        return o;
    }

    // Once per look: a class is scanned again only after a device was
    // removed or disabled.
    static void ExpectEachClassOpenedOnce(size_t since, const GenCase &c, const char *what) {
        std::vector<std::string> calls = host::SetupApiCalls("GetClassDevs");
        std::map<std::string, int> perClass;
        int changed = 0;
        for (const std::string &line : host::SetupApiCalls()) {
            bool acted = line.rfind("CallClassInstaller", 0) == 0 || line.rfind("ChangeState", 0) == 0;
            changed += acted && line.size() > 7 && line.compare(line.size() - 7, 7, "-> TRUE") == 0;
        }
        for (size_t i = since; i < calls.size(); ++i) perClass[calls[i].substr(0, calls[i].find(" flags"))]++;
        for (const auto &entry : perClass) {
            EXPECT_GE(entry.second, 1) << what << ": " << entry.first << "\n" << Describe(c);
            EXPECT_LE(entry.second, 1 + changed) << what << ": " << entry.first << "\n" << Describe(c);
        }
        EXPECT_EQ(host::LedgerCount("devinfo"), 0) << what << " left a set open\n" << Describe(c);
    }
};

const int kCases = 600;

TEST_F(Equivalence, SameDecisionsAndActionsAsTheReferenceWalk) {
    int removing = 0, disabling = 0, installing = 0, installed = 0;
    for (int seed = 1; seed <= kCases; ++seed) {
        GenCase c = Generate(static_cast<uint64_t>(seed));
        Outcome expected = RunReference(c);
        Outcome checks = RunChecks(c);
        Outcome tick = RunTick(c);
        ASSERT_EQ(checks, expected) << "each check on its own\n" << Describe(c);
        ASSERT_EQ(tick, expected) << "the installed check and the removal of one tick\n" << Describe(c);
        installing += expected.installing;
        installed += expected.installed;
        for (const std::string &a : expected.actions) {
            removing += a.rfind("CallClassInstaller", 0) == 0;
            disabling += a.rfind("ChangeState", 0) == 0;
        }
    }
    // The table reaches both answers of both checks and both kinds of action.
    EXPECT_GT(installing, kCases / 10);
    EXPECT_LT(installing, kCases - kCases / 10);
    EXPECT_GT(installed, kCases / 10);
    EXPECT_LT(installed, kCases - kCases / 10);
    EXPECT_GT(removing, kCases / 10);
    EXPECT_GT(disabling, kCases / 20);
}

// The profile reads of every check with each device staged once, four and
// sixteen times: the same number each time.
TEST_F(Equivalence, ProfileReadsDoNotGrowWithTheDevices) {
    int compared = 0;
    for (int seed = 1; seed <= 120; ++seed) {
        GenCase c = Generate(static_cast<uint64_t>(seed));
        if (c.devices.empty() || c.config.empty() || !c.enumFails.empty()) continue;
        std::vector<int> reads[3];
        for (int copies : {1, 4, 16}) {
            Stage(c, copies);
            host::ClearProfileReads();
            IsDeviceInstalling();
            reads[0].push_back(host::ProfileReadCount());
            host::ClearProfileReads();
            IsDeviceInstalled();
            reads[1].push_back(host::ProfileReadCount());
            host::ClearProfileReads();
            RemoveDevice();
            reads[2].push_back(host::ProfileReadCount());
        }
        for (int check = 0; check < 3; ++check) {
            EXPECT_EQ(reads[check][0], reads[check][1]) << "check " << check << "\n" << Describe(c);
            EXPECT_EQ(reads[check][0], reads[check][2]) << "check " << check << "\n" << Describe(c);
        }
        ++compared;
    }
    EXPECT_GT(compared, 60);
}

// The reference's reads do grow with the devices, so the comparison above
// can tell the two apart.
TEST_F(Equivalence, TheReferenceWalkReadsMoreWithMoreDevices) {
    Config("[Remove Device]\nDevice 1=Pad\n[Pad]\nClass=USB\nInstalling HardwareID 1=NONE\n"
           "Installing HardwareID 2=USB\\PAD\nHardwareID 1=USB\\PAD\nDisable Device=1\n");
    std::vector<int> walk, checks;
    for (int copies : {1, 8}) {
        host::ResetAll();
        for (int k = 0; k < copies; ++k) Add(kUsb, {"USB\\OTHER"});
        Add(kUsb, {"USB\\PAD"});
        host::ClearProfileReads();
        reference::WalkIsDeviceInstalling();
        reference::WalkRemoveDevice();
        walk.push_back(host::ProfileReadCount());
        host::ResetAll();
        for (int k = 0; k < copies; ++k) Add(kUsb, {"USB\\OTHER"});
        Add(kUsb, {"USB\\PAD"});
        host::ClearProfileReads();
        IsDeviceInstalling();
        RemoveDevice();
        checks.push_back(host::ProfileReadCount());
    }
    EXPECT_LT(walk[0], walk[1]);
    EXPECT_EQ(checks[0], checks[1]);
}

}  // namespace
}  // namespace devtest

namespace devtest {
// ---- The probe's report against the product, on the same table.

// The probe's check --json as one line.
std::string ProbeJson(const std::string &path) {
    std::vector<std::string> storage = {"QuorvelProbe", "check", "--json", path};
    std::vector<char *> argv;
    for (std::string &word : storage) argv.push_back(&word[0]);
    std::vector<std::string> lines;
    RunProbe(static_cast<int>(argv.size()), argv.data(),
             [](LPCSTR lpLine, void *pContext) { static_cast<std::vector<std::string> *>(pContext)->push_back(lpLine); },
             &lines);
    return lines.size() == 1 ? lines[0] : std::string();
}

// The number behind "<key>": in the document, or -1.
int JsonNumber(const std::string &json, const std::string &key) {
    size_t at = json.rfind("\"" + key + "\":");
    return at == std::string::npos ? -1 : atoi(json.c_str() + at + key.size() + 3);
}

// The instance IDs of the devices the report's removals list, in the order
// of the document, each with its action.
std::vector<std::string> ReportedRemovals(const std::string &json) {
    std::vector<std::string> result;
    for (size_t at = json.find("\"removal\":{\"action\":\""); at != std::string::npos;
         at = json.find("\"removal\":{\"action\":\"", at + 1)) {
        size_t actionAt = at + 21;
        std::string action = json.substr(actionAt, json.find('"', actionAt) - actionAt);
        size_t end = json.find("]}", at);
        for (size_t id = json.find("\"instanceId\":\"", at); id != std::string::npos && id < end;
             id = json.find("\"instanceId\":\"", id + 1)) {
            std::string text;
            for (size_t i = id + 14; i < json.size() && json[i] != '"'; ++i) {
                if (json[i] == '\\') ++i;
                text += json[i];
            }
            result.push_back(action + " " + text);
        }
    }
    return result;
}

// The devices RemoveDevice acted on, in order: a removal request, or the
// parameters that begin a disabling.
std::vector<std::string> ActedOn(const std::vector<std::string> &actions) {
    std::vector<std::string> result;
    for (const std::string &line : actions) {
        bool remove = line.rfind("CallClassInstaller", 0) == 0;
        if (!remove && line.rfind("SetClassInstallParams", 0) != 0) continue;
        size_t dev = line.find(" dev=");
        result.push_back(std::string(remove ? "remove " : "disable ") +
                         host::DeviceInstanceId(static_cast<DWORD>(atoi(line.c_str() + dev + 5))));
    }
    return result;
}

// The devices that the probe's report lists as removed or disabled are
// exactly those RemoveDevice acts on, in order, and its two answers are
// the checks' answers; the probe itself acts on nothing.
TEST_F(Equivalence, TheProbeReportsWhatTheProductDoes) {
    int listed = 0, answered = 0;
    for (int seed = 1; seed <= kCases; ++seed) {
        GenCase c = Generate(static_cast<uint64_t>(seed));
        if (c.config.empty()) continue;  // no file: the probe has nothing to report on
        // The probe acts on nothing, so it cannot see the children that go
        // with a removed device: its report is the removal as if none did,
        // and it is compared on the case without children.
        for (GenDevice &d : c.devices) d.parent = -1;
        Stage(c);
        std::string json = ProbeJson(path_);
        ASSERT_FALSE(json.empty()) << Describe(c);
        ASSERT_EQ(Actions(), std::vector<std::string>{}) << "the probe acted\n" << Describe(c);
        std::vector<std::string> reported = ReportedRemovals(json);
        int installing = JsonNumber(json, "isDeviceInstalling");
        int installed = JsonNumber(json, "isDeviceInstalled");
        EXPECT_EQ(host::LedgerOutstanding(), "") << Describe(c);

        Stage(c);
        EXPECT_EQ(installing, IsDeviceInstalling()) << Describe(c);
        EXPECT_EQ(installed, IsDeviceInstalled()) << Describe(c);
        RemoveDevice();
        ASSERT_EQ(reported, ActedOn(Actions())) << json << "\n" << Describe(c);
        listed += !reported.empty();
        answered += installing + installed;
    }
    // The table reaches reports with devices to act on, and both answers.
    EXPECT_GT(listed, kCases / 10);
    EXPECT_GT(answered, kCases / 10);
}

namespace {

// When the memory for a class's devices cannot be had, at the first block
// or at a later growth, the class is passed over as if its set could not be
// opened: no decision rests on part of its devices, and the set and every
// block are released.
TEST_F(DeviceTest, AClassWhoseDevicesCannotBeHeldIsPassedOver) {
    Config("[Remove Device]\nDevice 1=Pad\n[Pad]\nClass=USB\nInstalling HardwareID 1=USB\\PAD\n"
           "Installed HardwareID 1=USB\\PAD\nHardwareID 1=USB\\PAD\n");
    for (int failing : {1, 2, 3, 4}) {
        SCOPED_TRACE(failing);
        host::ResetAll();
        for (int i = 0; i < 19; ++i) Add(kUsb, {"USB\\OTHER" + std::to_string(i)});
        DWORD pad = Add(kUsb, {"USB\\PAD"});

        host::ClearFaults();
        host::FailCall("LocalAlloc", failing);
        EXPECT_EQ(IsDeviceInstalling(), 0);
        host::ClearFaults();
        host::FailCall("LocalAlloc", failing);
        EXPECT_EQ(IsDeviceInstalled(), 0);
        host::ClearFaults();
        host::FailCall("LocalAlloc", failing);
        RemoveDevice();
        EXPECT_EQ(host::GetDeviceState(pad), host::DeviceState::Present);
        EXPECT_EQ(host::LedgerOutstanding(), "");

        // With the memory there, the same world is repaired.
        host::ClearFaults();
        EXPECT_EQ(IsDeviceInstalling(), 1);
        EXPECT_EQ(IsDeviceInstalled(), 1);
        RemoveDevice();
        EXPECT_EQ(host::GetDeviceState(pad), host::DeviceState::Removed);
    }
}

}  // namespace
}  // namespace devtest

namespace devtest {
namespace {

// Nothing of a check survives it: a change to the device sections, or to
// the devices, counts at the very next check.
TEST_F(DeviceTest, EveryCheckReadsTheFileAndTheDevicesAnew) {
    const std::string head = "[Remove Device]\nDevice 1=Pad\n[Pad]\nClass=USB\n";
    DWORD pad = Add(kUsb, {"USB\\PAD"});
    Config(head + "Installing HardwareID 1=USB\\OTHER\nInstalled HardwareID 1=USB\\OTHER\nHardwareID 1=USB\\OTHER\n");
    EXPECT_EQ(IsDeviceInstalling(), 0);
    EXPECT_EQ(IsDeviceInstalled(), 0);
    RemoveDevice();
    EXPECT_EQ(host::GetDeviceState(pad), DeviceState::Present);

    Config(head + "Installing HardwareID 1=USB\\PAD\nInstalled HardwareID 1=USB\\PAD\nHardwareID 1=USB\\PAD\n");
    EXPECT_EQ(IsDeviceInstalling(), 1);
    EXPECT_EQ(IsDeviceInstalled(), 1);
    RemoveDevice();
    EXPECT_EQ(host::GetDeviceState(pad), DeviceState::Removed);

    EXPECT_EQ(IsDeviceInstalling(), 0);
    EXPECT_EQ(IsDeviceInstalled(), 0);
    Add(kUsb, {"usb\\pad"});
    EXPECT_EQ(IsDeviceInstalling(), 1);
    EXPECT_EQ(IsDeviceInstalled(), 1);
}

}  // namespace
}  // namespace devtest
