// QuorvelProbe's report over the host device model: the listing of the
// present devices, the verdicts of the check for a configuration, and that
// the probe never acts on a device.  Also the sample configuration shipped
// in docs/, read through the system's own readers.
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "device_fixture.h"
#include "tools/probe/probe.h"

// The host's answer for a file given to the probe: the name as it is, and
// whether a regular file of that name exists.
BOOL ProbeLocateFile(LPCSTR lpName, LPSTR lpPath) {
    snprintf(lpPath, CFG_TEXT_SIZE, "%s", lpName);
    struct stat info;
    return stat(lpName, &info) == 0 && S_ISREG(info.st_mode);
}

namespace devtest {
namespace {

using Lines = std::vector<std::string>;

void Collect(LPCSTR lpLine, void *pContext) { static_cast<Lines *>(pContext)->push_back(lpLine); }

class ProbeTest : public DeviceTest {
protected:
    // Runs the probe with the words after the program name; checks that it
    // made no device operation whatever it printed.
    int Probe(const Lines &words) {
        std::vector<std::string> storage = {"QuorvelProbe"};
        storage.insert(storage.end(), words.begin(), words.end());
        std::vector<char *> argv;
        for (std::string &word : storage) argv.push_back(&word[0]);
        out_.clear();
        int code = RunProbe(static_cast<int>(argv.size()), argv.data(), Collect, &out_);
        EXPECT_EQ(Actions(), Lines{});
        EXPECT_EQ(host::SetupApiCallCount("CallClassInstaller"), 0);
        EXPECT_EQ(host::SetupApiCallCount("SetClassInstallParams"), 0);
        EXPECT_EQ(host::SetupApiCallCount("ChangeState"), 0);
        return code;
    }

    int Check(const std::string &config) {
        Config(config);
        return Probe({"check", path_});
    }

    // The report lines of the device sections: without the file line, and
    // up to the blank line before the two answers.
    Lines Sections() const {
        Lines result;
        for (const std::string &line : out_) {
            if (line.empty()) break;
            if (line.rfind("Configuration file", 0) == 0) continue;
            result.push_back(line);
        }
        return result;
    }

    // The report up to the two answers: the part that comes from the
    // system's own checks.
    Lines Verdicts() const {
        Lines result;
        for (const std::string &line : out_) {
            result.push_back(line);
            if (line.rfind("IsDeviceInstalled: ", 0) == 0) break;
        }
        return result;
    }

    // The lines behind the two answers: notes, warnings and the exit code.
    Lines Tail() const {
        Lines result;
        bool behind = false;
        for (const std::string &line : out_) {
            if (behind && !line.empty()) result.push_back(line);
            if (line.rfind("IsDeviceInstalled: ", 0) == 0) behind = true;
        }
        return result;
    }

    // The overall answers, as "<installing><installed>", such as "10".
    std::string Answers() const {
        std::string result;
        for (const std::string &line : out_) {
            if (line.rfind("IsDeviceInstalling: ", 0) == 0) result += line.substr(20, 1);
            if (line.rfind("IsDeviceInstalled: ", 0) == 0) result += line.substr(19, 1);
        }
        return result;
    }

    Lines out_;
};

TEST_F(ProbeTest, ListShowsEveryClassWithTheExactTexts) {
    Add(kUsb, {"USB\\VID_AAAA&PID_0001&REV_0100", "USB\\VID_AAAA&PID_0001"});
    Add(kHid, {"HID\\VID_AAAA&PID_0001&MI_00"});
    Add(kUsb, {"USB\\ROOT_HUB20"});
    host::AddDeviceWithoutHardwareId(kKeyboard);
    Add(kKeyboard, {"ACPI\\PNP0303", "*PNP0303"});
    host::AddDevice(kKeyboard, std::string("KBD\\TRAILING\0\0\0", 16));
    host::FailOpenClass(kMouse);

    EXPECT_EQ(Probe({"list"}), PROBE_EXIT_CLEAN);
    const Lines expected = {
        "; Present devices by class.  Each line under [<class>] is the hardware-ID",
        "; text of one device, exactly as a HardwareID value of the configuration",
        "; must spell it.",
        "[USB]",
        "USB\\VID_AAAA&PID_0001&REV_0100,USB\\VID_AAAA&PID_0001",
        "USB\\ROOT_HUB20",
        "[1394]",
        "; no present device",
        "[HID]",
        "HID\\VID_AAAA&PID_0001&MI_00",
        "[Display]",
        "; no present device",
        "[Keyboard]",
        "ACPI\\PNP0303,*PNP0303",
        "KBD\\TRAILING",
        "[Mouse]",
        "; the device set of this class could not be opened",
        "[Printer]",
        "; no present device",
        "[Media]",
        "; no present device",
        "[Net]",
        "; no present device",
        "[Unknown]",
        "; no present device",
    };
    EXPECT_EQ(out_, expected);
}

const char kKeypad[] =
    "[Remove Device]\nDevice 1=Keypad\n"
    "[Keypad]\nClass=usb\n"
    "Installing HardwareID 1=USB\\PAD&REV_0100,USB\\PAD\n"
    "Installed HardwareID 1=usb\\pad&mi_00\n"
    "Installed HardwareID 2=USB\\PAD&MI_01\n"
    "HardwareID 1=USB\\OTHER\n"
    "HardwareID 2=USB\\PAD&MI_01\n";

TEST_F(ProbeTest, CheckReportsEachVerdictOfATypicalKeypad) {
    Add(kUsb, {"USB\\PAD&REV_0100", "USB\\PAD"});
    Add(kUsb, {"USB\\PAD&MI_00"});
    Add(kUsb, {"USB\\PAD&MI_01"});
    Add(kUsb, {"USB\\ROOT_HUB"});
    Add(kHid, {"USB\\PAD&MI_01"});

    EXPECT_EQ(Check(kKeypad), PROBE_EXIT_CLEAN);
    const Lines expected = {
        "Configuration file: " + path_,
        "Device 1=Keypad",
        "  Class=usb: known class",
        "  Present devices of the class: 4",
        "  Installing form: seen: USB\\PAD&REV_0100,USB\\PAD = Installing HardwareID 1",
        "  Installed HardwareID 1=usb\\pad&mi_00: present",
        "  Installed HardwareID 2=USB\\PAD&MI_01: present",
        "  Would be removed: USB\\PAD&MI_01 = HardwareID 2",
        "",
        "IsDeviceInstalling: 1 (a configured device is in its installing form: the repair would start)",
        "IsDeviceInstalled: 1 (no Installed HardwareID value is missing: the removal would run)",
    };
    EXPECT_EQ(Verdicts(), expected);
    EXPECT_EQ(Tail(), (Lines{"No warnings: Windows reads this file as it is written.", "Exit code 0: clean"}));
}

TEST_F(ProbeTest, CheckOfTheKeypadBeforeItShowsUp) {
    Add(kUsb, {"USB\\PAD"});  // one ID of the installing text only
    Add(kUsb, {"USB\\PAD&MI_00"});

    EXPECT_EQ(Check(kKeypad), PROBE_EXIT_CLEAN);
    EXPECT_EQ(Sections(), (Lines{
                              "Device 1=Keypad",
                              "  Class=usb: known class",
                              "  Present devices of the class: 2",
                              "  Installing form: not seen",
                              "    Installing HardwareID 1=USB\\PAD&REV_0100,USB\\PAD: no present device of the "
                              "class has this text",
                              "  Installed HardwareID 1=usb\\pad&mi_00: present",
                              "  Installed HardwareID 2=USB\\PAD&MI_01: missing",
                              "  Would be removed or disabled: nothing (no present device is selected)",
                          }));
    EXPECT_EQ(Answers(), "00");
}

// One check case: the configuration, the devices, the report lines of the
// sections and the two answers.
struct ProbeCase {
    const char *name;
    std::string config;
    std::vector<Staged> devices;
    Lines sections;
    std::string answers;
    int exitCode;
};

void PrintTo(const ProbeCase &c, std::ostream *os) { *os << c.name; }

class ProbeCheck : public ProbeTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeCheck, ReportsTheVerdicts) {
    const ProbeCase &c = GetParam();
    for (const Staged &device : c.devices) Add(*device.cls, device.ids);
    EXPECT_EQ(Check(c.config), c.exitCode);
    EXPECT_EQ(Sections(), c.sections);
    EXPECT_EQ(Answers(), c.answers);
}

const ProbeCase kProbeCases[] = {
    {"keyboard rule takes every keyboard device",
     "[Remove Device]\nDevice 1=Keys\n[Keys]\nClass=KEYBOARD\nInstalling HardwareID 1=NOT\\THIS\n"
     "HardwareID 1=NOT\\THIS\nInstalled HardwareID 1=KBD\\PAD\n",
     {{&kKeyboard, {"KBD\\BUILTIN"}}, {&kKeyboard, {"KBD\\PAD", "KBD\\GENERIC"}}, {&kUsb, {"KBD\\PAD"}}},
     {"Device 1=Keys", "  Class=KEYBOARD: known class", "  Present devices of the class: 2",
      "  Installing form: seen: KBD\\BUILTIN (Keyboard: any device)",
      "  Installing form: seen: KBD\\PAD,KBD\\GENERIC (Keyboard: any device)",
      "  Installed HardwareID 1=KBD\\PAD: missing",
      "  Would be removed: KBD\\BUILTIN (Keyboard: every device of the class)",
      "  Would be removed: KBD\\PAD,KBD\\GENERIC (Keyboard: every device of the class)"},
     "10", PROBE_EXIT_WARNINGS},
    {"keyboard rule without a keyboard device",
     "[Remove Device]\nDevice 1=Keys\n[Keys]\nClass=Keyboard\n",
     {{&kUsb, {"KBD\\PAD"}}},
     {"Device 1=Keys", "  Class=Keyboard: known class", "  Present devices of the class: 0",
      "  Installing form: not seen", "    (Keyboard: any device of the class would do, and none is present)",
      "  Installed HardwareID: none listed (the section requires nothing)",
      "  Would be removed or disabled: nothing (no present device is selected)"},
     "01", PROBE_EXIT_CLEAN},
    {"disable device makes every selection a disabling",
     "[Remove Device]\nDevice 1=Pad\n[Pad]\nClass=HID\nHardwareID 1=HID\\A\nHardwareID 2=hid\\b\nDisable Device=2\n",
     {{&kHid, {"HID\\B"}}, {&kHid, {"HID\\C"}}, {&kHid, {"HID\\A"}}},
     {"Device 1=Pad", "  Class=HID: known class", "  Present devices of the class: 3",
      "  Installing form: not seen", "    (the section has no Installing HardwareID 1)",
      "  Installed HardwareID: none listed (the section requires nothing)",
      "  Would be disabled: HID\\B = HardwareID 2", "  Would be disabled: HID\\A = HardwareID 1"},
     "01", PROBE_EXIT_WARNINGS},
    {"only whole texts of the plain list select",
     "[Remove Device]\nDevice 1=Pad\n[Pad]\nClass=USB\nInstalling HardwareID 1=USB\\A\nInstalled HardwareID 1=USB\\A\n"
     "HardwareID 1=USB\\B\nHardwareID 3=USB\\A\nDisable Device=0\n",
     {{&kUsb, {"USB\\A"}}, {&kUsb, {"USB\\B", "USB\\B2"}}},
     {"Device 1=Pad", "  Class=USB: known class", "  Present devices of the class: 2",
      "  Installing form: seen: USB\\A = Installing HardwareID 1", "  Installed HardwareID 1=USB\\A: present",
      "  Would be removed or disabled: nothing (no present device is selected)"},
     "11", PROBE_EXIT_WARNINGS},
    {"unknown and absent classes are passed over",
     "[Remove Device]\nDevice 1=Bad\nDevice 2=NoClass\nDevice 3=Nowhere\nDevice 4=Good\n"
     "[Bad]\nClass=Keyboards\nInstalling HardwareID 1=USB\\A\nInstalled HardwareID 1=USB\\MISSING\n"
     "[NoClass]\nInstalled HardwareID 1=USB\\MISSING\n"
     "[Good]\nClass=Usb\nInstalled HardwareID 1=USB\\A\n",
     {{&kUsb, {"USB\\A"}}, {&kKeyboard, {"KBD"}}},
     {"Device 1=Bad", "  Class=Keyboards: unknown class; every check passes the section over",
      "Device 2=NoClass", "  Class: absent; every check passes the section over",
      "Device 3=Nowhere", "  Class: absent; every check passes the section over",
      "Device 4=Good", "  Class=Usb: known class", "  Present devices of the class: 1",
      "  Installing form: not seen", "    (the section has no Installing HardwareID 1)",
      "  Installed HardwareID 1=USB\\A: present",
      "  Would be removed or disabled: nothing (no present device is selected)"},
     "01", PROBE_EXIT_WARNINGS},
    {"device list ends at the first gap",
     "[Remove Device]\nDevice 2=Keys\n[Keys]\nClass=Keyboard\n",
     {{&kKeyboard, {"KBD"}}},
     {"The device list is empty: [Remove Device] has no Device 1; no check finds a device"},
     "00", PROBE_EXIT_CANNOT_WORK},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProbeCheck, ::testing::ValuesIn(kProbeCases),
                         [](const ::testing::TestParamInfo<ProbeCase> &info) { return CaseName(info.param.name); });

TEST_F(ProbeTest, CheckOfASetThatCannotBeOpened) {
    Add(kUsb, {"USB\\A"});
    host::FailOpenClass(kUsb);
    EXPECT_EQ(Check("[Remove Device]\nDevice 1=Pad\n[Pad]\nClass=USB\nInstalling HardwareID 1=USB\\A\n"
                    "Installed HardwareID 1=USB\\A\nHardwareID 1=USB\\A\n"),
              PROBE_EXIT_CLEAN);
    EXPECT_EQ(Sections(), (Lines{
                              "Device 1=Pad",
                              "  Class=USB: known class",
                              "  The device set of the class could not be opened: the installing check and the",
                              "  removal pass the section over, the installed check finds every value missing",
                              "  Installing form: not seen",
                              "    Installing HardwareID 1=USB\\A: no present device of the class has this text",
                              "  Installed HardwareID 1=USB\\A: missing",
                              "  Would be removed or disabled: nothing (no present device is selected)",
                          }));
    EXPECT_EQ(Answers(), "00");
}

TEST_F(ProbeTest, CheckFindsTheConfigurationBesideTheProbe) {
    host::SetModuleFileName(dir_ + "/QuorvelProbe.exe");
    Config("[Remove Device]\nDevice 1=Keys\n[Keys]\nClass=Keyboard\n");
    Add(kKeyboard, {"KBD"});

    EXPECT_EQ(Probe({"check"}), PROBE_EXIT_CLEAN);
    ASSERT_FALSE(out_.empty());
    EXPECT_EQ(out_[0], "Configuration file: " + path_);
    EXPECT_EQ(Answers(), "11");

    std::remove(path_.c_str());
    EXPECT_EQ(Probe({"check"}), PROBE_EXIT_CANNOT_WORK);
    EXPECT_EQ(out_, Lines{"Configuration file not found: " + path_});
}

TEST_F(ProbeTest, WrongCommandLinesPrintTheUsage) {
    const Lines cases[] = {{},           {"lists"},          {"list", "extra"}, {"check", "a.CFG", "b.CFG"},
                           {"Close"},    {"--json", "list"}, {"list", "--json", "--json"},
                           {"check", "--json", "a.CFG", "b.CFG"}};
    for (const Lines &words : cases) {
        EXPECT_EQ(Probe(words), PROBE_EXIT_USAGE);
        ASSERT_FALSE(out_.empty());
        EXPECT_EQ(out_[0], "Usage: QuorvelProbe list [--json]");
        // The usage tells a script what the exit codes mean.
        std::string all;
        for (const std::string &line : out_) all += line + "\n";
        EXPECT_NE(all.find("0 clean; 1 warnings only; 2 the configuration cannot work"), std::string::npos) << all;
        EXPECT_NE(all.find("ends with 3"), std::string::npos) << all;
    }
    Config("[Remove Device]\nDevice 1=Keys\n[Keys]\nClass=Keyboard\n");
    EXPECT_EQ(Probe({"CHECK", path_}), PROBE_EXIT_CLEAN);
    EXPECT_EQ(Probe({"List"}), PROBE_EXIT_CLEAN);
    EXPECT_EQ(Probe({"list", "--JSON"}), PROBE_EXIT_CLEAN);
    EXPECT_EQ(Probe({"check", "--json", path_}), PROBE_EXIT_CLEAN);
    EXPECT_EQ(Probe({"check", path_, "--json"}), PROBE_EXIT_CLEAN);
    ASSERT_EQ(out_.size(), 1u);
    EXPECT_EQ(out_[0].rfind("{\"command\":\"check\",", 0), 0u);
}

// ---- The sample configuration of docs/.

class SampleConfig : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        std::ifstream in(QUORVEL_DOCS_DIR "/Quorvel.CFG", std::ios::binary);
        ASSERT_TRUE(in.good());
        std::stringstream text;
        text << in.rdbuf();
        Config(text.str());
    }
};

TEST_F(SampleConfig, SystemSectionHoldsEveryKeyWithItsDefault) {
    struct Key {
        const char *name;
        UINT value;
    };
    const Key keys[] = {{"Show Window", 0},
                        {"Installing Device Interval", DEFAULT_INSTALLING_DEVICE_INTERVAL},
                        {"Remove Device Interval", DEFAULT_REMOVE_DEVICE_INTERVAL},
                        {"Close Info Dialog Interval", DEFAULT_CLOSE_INFO_DIALOG_INTERVAL}};
    for (const Key &key : keys) {
        SCOPED_TRACE(key.name);
        // A default no key holds shows that the key is written in the file.
        EXPECT_EQ(ReadConfigInt("System", key.name, 12345), key.value);
    }
}

TEST_F(SampleConfig, DeviceListAndSectionsReadAsDocumented) {
    char value[CFG_TEXT_SIZE];
    ASSERT_TRUE(ReadDeviceSectionName(1, value));
    EXPECT_STREQ(value, "Keypad");
    ASSERT_TRUE(ReadDeviceSectionName(2, value));
    EXPECT_STREQ(value, "Keypad HID");
    EXPECT_FALSE(ReadDeviceSectionName(3, value));

    ASSERT_TRUE(ReadConfigText("Keypad", "Class", value));
    EXPECT_STREQ(value, "USB");
    ASSERT_TRUE(ReadConfigText("Keypad HID", "Class", value));
    EXPECT_STREQ(value, "HID");
    EXPECT_EQ(ReadConfigInt("Keypad", "Disable Device", 7), 0u);
    EXPECT_EQ(ReadConfigInt("Keypad HID", "Disable Device", 7), 1u);

    ASSERT_TRUE(ReadConfigListEntry("Keypad", "Installing HardwareID %d", 1, value));
    EXPECT_STREQ(value, "USB\\VID_1234&PID_5678&REV_0100,USB\\VID_1234&PID_5678");
    EXPECT_FALSE(ReadConfigListEntry("Keypad", "Installing HardwareID %d", 2, value));
    EXPECT_FALSE(ReadConfigListEntry("Keypad HID", "Installing HardwareID %d", 1, value));
    ASSERT_TRUE(ReadConfigListEntry("Keypad", "Installed HardwareID %d", 2, value));
    EXPECT_STREQ(value, "USB\\VID_1234&PID_5678&REV_0100&MI_01,USB\\VID_1234&PID_5678&MI_01");
    EXPECT_FALSE(ReadConfigListEntry("Keypad", "Installed HardwareID %d", 3, value));
    EXPECT_FALSE(ReadConfigListEntry("Keypad", "HardwareID %d", 2, value));
}

TEST_F(SampleConfig, RepairsTheKeypadItDescribes) {
    const std::string usb = "USB\\VID_1234&PID_5678";
    const std::string hid = "HID\\VID_1234&PID_5678";
    DWORD builtin = Add(kKeyboard, {"ACPI\\PNP0303"});
    DWORD installing = Add(kUsb, {usb + "&REV_0100", usb});
    EXPECT_EQ(IsDeviceInstalling(), 1);
    EXPECT_EQ(IsDeviceInstalled(), 0);

    DWORD first = Add(kUsb, {usb + "&REV_0100&MI_00", usb + "&MI_00"});
    DWORD second = Add(kUsb, {usb + "&REV_0100&MI_01", usb + "&MI_01"});
    EXPECT_EQ(IsDeviceInstalled(), 0);
    DWORD hidDevice = Add(kHid, {hid + "&REV_0100&MI_01", hid + "&MI_01"});
    EXPECT_EQ(IsDeviceInstalled(), 1);

    RemoveDevice();
    EXPECT_EQ(host::GetDeviceState(second), host::DeviceState::Removed);
    EXPECT_EQ(host::GetDeviceState(hidDevice), host::DeviceState::Disabled);
    for (DWORD untouched : {builtin, installing, first}) {
        EXPECT_EQ(host::GetDeviceState(untouched), host::DeviceState::Present);
    }
}

}  // namespace
}  // namespace devtest
