// QuorvelProbe's report over the host device model: the listing of the
// present devices, the verdicts of the check for a configuration, and that
// the probe never acts on a device.  Also the sample configuration shipped
// in docs/, read through the system's own readers.
#include <sys/stat.h>

#include <fstream>
#include <random>
#include <sstream>

#include "device_fixture.h"
#include "probe_run.h"
#include "app/app.h"
#include "tools/probe/lint.h"
#include "tools/probe/plug.h"
#include "tools/probe/probe.h"
#include "tools/probe/probe_report.h"

// The host's answer for a file given to the probe: the name as it is, and
// whether a regular file of that name exists.
BOOL ProbeLocateFile(LPCSTR lpName, LPSTR lpPath) {
    // The name goes into lpPath before the file is looked for, so the buffer is filled for a FALSE
    // answer too. The copy is cut at CFG_TEXT_SIZE bytes with its terminator, so a caller has to
    // pass a buffer of at least that size.
    snprintf(lpPath, CFG_TEXT_SIZE, "%s", lpName);
    struct stat info;
    // stat follows a link, so a link to a regular file counts. A folder of that name fails S_ISREG
    // and gives FALSE, like a name that does not exist.
    return stat(lpName, &info) == 0 && S_ISREG(info.st_mode);
}

// Whether the build's temporary file can be made; a test that clears it
// sets it back.
static bool gbProbeTempFileWorks = true;

// A new file in the system's temporary folder.
BOOL ProbeTempFile(LPSTR lpPath) {
    // Answers like a system without a usable temporary folder. lpPath is left as it was, so its
    // content means something after TRUE alone.
    if (!gbProbeTempFileWorks) return FALSE;
    // mkstemp writes the unique part over the six X in place, so this has to be a writable array
    // and not a pointer to a literal.
    char name[] = "/tmp/quorvel-probe-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return FALSE;
    // mkstemp has both made the file and opened it. The name alone is handed on, so the descriptor
    // is closed here, while the empty file stays in the folder under that name; nothing in this
    // function deletes it.
    close(fd);
    snprintf(lpPath, CFG_TEXT_SIZE, "%s", name);
    return TRUE;
}

// The virtual clock, as milliseconds since the platform's reset.
void ProbeClockText(LPSTR lpText) { snprintf(lpText, 32, "t=%u", static_cast<unsigned>(GetTickCount())); }

namespace devtest {
namespace {

// Runs the probe inside the test process against the host's devices and keeps the report in out_,
// from which the helpers cut the part a test compares. Sections, Verdicts, Tail and Answers find
// their parts by blank lines and by how lines begin, so a change of the report's layout has to be
// followed in them.
class ProbeTest : public DeviceTest {
protected:
    // Runs the probe with the words after the program name; checks that it
    // made no device operation whatever it printed.
    int Probe(const Lines &words) {
        // RunProbeWords empties out_ first, so a second run replaces the first report. A test that
        // needs both copies out_ in between, as JsonAndRecordGiveTheSameLines does.
        int code = RunProbeWords(words, &out_);
        EXPECT_EQ(Actions(), Lines{});
        // The counts add up over the whole test and do not start anew with this run, so a test
        // that acts on a device through the system first and runs the probe afterwards fails here.
        // These are EXPECTs because GoogleTest's ASSERTs return without a value and do not compile
        // in a function that returns one.
        EXPECT_EQ(host::SetupApiCallCount("CallClassInstaller"), 0);
        EXPECT_EQ(host::SetupApiCallCount("SetClassInstallParams"), 0);
        EXPECT_EQ(host::SetupApiCallCount("ChangeState"), 0);
        return code;
    }

    // Passes the file by its path, so the search for a configuration beside the probe plays no
    // part here. The devices have to be added before the call, since the verdicts are about what
    // is present while it runs.
    int Check(const std::string &config) {
        Config(config);
        return Probe({"check", path_});
    }

    // The report lines of the device sections: without the file line, and
    // up to the blank line before the two answers.
    Lines Sections() const {
        // Sections gives the device lines of a report made of file line, device lines, blank line
        // and answers. A report without a blank line is taken to its end.
        Lines result;
        for (const std::string &line : out_) {
            if (line.empty()) break;
            // rfind with position 0 can match at the very beginning alone, so this asks whether
            // the line starts with the text and does not search the rest of it. The other helpers
            // use the same test.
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
            // Added before the test for the end, so the IsDeviceInstalled line itself is the last
            // line of the result. The blank line in front of the answers is kept as well.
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
            // Tested before the flag is set below, so the IsDeviceInstalled line is left out and
            // the result begins with the line after it. Blank lines are dropped, so a test lists
            // the texts alone.
            if (behind && !line.empty()) result.push_back(line);
            if (line.rfind("IsDeviceInstalled: ", 0) == 0) behind = true;
        }
        return result;
    }

    // The overall answers, as "<installing><installed>", such as "10".
    std::string Answers() const {
        // Collects one digit per answer line in the order of the report. A report that has neither
        // line, such as the one for a file that was not found, gives an empty string.
        std::string result;
        for (const std::string &line : out_) {
            // "IsDeviceInstalling: " has 20 characters and "IsDeviceInstalled: " has 19, so the
            // character at that place is the digit: "IsDeviceInstalling: 1 (a configured..." adds
            // "1". The two beginnings differ before either ends, so a line can match one of them
            // at most.
            if (line.rfind("IsDeviceInstalling: ", 0) == 0) result += line.substr(20, 1);
            if (line.rfind("IsDeviceInstalled: ", 0) == 0) result += line.substr(19, 1);
        }
        return result;
    }

    // The lines of the last run. The watch and recording tests also hand it out as the target of
    // the line callback, so it has to live as long as the run.
    Lines out_;
};

// The host numbers devices in the order they are added, over all classes, which gives the instance
// IDs below: 0001 and 0003 are USB, 0002 is HID. The fourth device has no hardware ID, so 0004
// appears nowhere in the listing, not even as a line without a text.
TEST_F(ProbeTest, ListShowsEveryClassWithTheExactTexts) {
    Add(kUsb, {"USB\\VID_AAAA&PID_0001&REV_0100", "USB\\VID_AAAA&PID_0001"});
    Add(kHid, {"HID\\VID_AAAA&PID_0001&MI_00"});
    Add(kUsb, {"USB\\ROOT_HUB20"});
    host::AddDeviceWithoutHardwareId(kKeyboard);
    Add(kKeyboard, {"ACPI\\PNP0303", "*PNP0303"});
    // The length 16 counts the 12 visible characters, the three NULs written out and the literal's
    // own terminator. Without the length the string would end at the first NUL. The listing must
    // show KBD\TRAILING with no commas for the empty entries behind it.
    host::AddDevice(kKeyboard, std::string("KBD\\TRAILING\0\0\0", 16));
    // One class that cannot be opened gets a comment of its own, different from the one for a
    // class without devices. The classes after it are still listed and the exit code stays clean.
    host::FailEveryCall("SetupDiGetClassDevsA", host::ClassName(kMouse));

    EXPECT_EQ(Probe({"list"}), PROBE_EXIT_CLEAN);
    const Lines expected = {
        "; Present devices by class.  Each line under [<class>] is the hardware-ID",
        "; text of one device, exactly as a HardwareID value of the configuration",
        "; must spell it; the comment below it gives the device's name, its",
        "; instance ID and its state.",
        "[USB]",
        "USB\\VID_AAAA&PID_0001&REV_0100,USB\\VID_AAAA&PID_0001",
        "; (no name); instance ROOT\\HOST\\0001; working",
        "USB\\ROOT_HUB20",
        "; (no name); instance ROOT\\HOST\\0003; working",
        "[1394]",
        "; no present device",
        "[HID]",
        "HID\\VID_AAAA&PID_0001&MI_00",
        "; (no name); instance ROOT\\HOST\\0002; working",
        "[Display]",
        "; no present device",
        "[Keyboard]",
        "ACPI\\PNP0303,*PNP0303",
        "; (no name); instance ROOT\\HOST\\0005; working",
        "KBD\\TRAILING",
        "; (no name); instance ROOT\\HOST\\0006; working",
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
    // The whole report is compared, so the order of the ten classes, the comment block at the top
    // and the absence of further lines are all fixed here.
    EXPECT_EQ(out_, expected);
}

// Class=usb and usb\pad&mi_00 are matched without regard to case, yet the report repeats them as
// the file spells them. The Installing value is one text made of both IDs joined by a comma, as
// the listing prints it.
const char kKeypad[] =
    "[Remove Device]\nDevice 1=Keypad\n"
    "[Keypad]\nClass=usb\n"
    "Installing HardwareID 1=USB\\PAD&REV_0100,USB\\PAD\n"
    "Installed HardwareID 1=usb\\pad&mi_00\n"
    "Installed HardwareID 2=USB\\PAD&MI_01\n"
    "HardwareID 1=USB\\OTHER\n"
    "HardwareID 2=USB\\PAD&MI_01\n";

// Four of the five devices are of class USB, hence the count 4. The HID device has the same text
// as HardwareID 2 but belongs to another class, so one removal line is expected and not two.
// HardwareID 1 names no present device and gets no line at all.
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
    // Tail drops the blank lines, so these two lines follow each other here even if the report has
    // space between them.
    EXPECT_EQ(Tail(), (Lines{"No warnings: Windows reads this file as it is written.", "Exit code 0: clean"}));
}

// A value must equal the whole text of a device. USB\PAD is one of the two IDs in Installing
// HardwareID 1, but not "USB\PAD&REV_0100,USB\PAD", so the installing form counts as not seen.
// With the second Installed value absent too, both answers are 0.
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
    // The text shown for a failing case and, passed through CaseName, the last part of the test's
    // name, so two cases need different names.
    const char *name;
    std::string config;
    // Added in this order, which is also the order in which the report lists the devices it would
    // remove or disable.
    std::vector<Staged> devices;
    // Compared in full through Sections(), so these lines leave out the file line and the two
    // answers.
    Lines sections;
    // The installing answer first and the installed answer second: "10" is a keypad in its
    // installing form with an installed value still absent.
    std::string answers;
    int exitCode;
};

// GoogleTest finds this overload by the argument's namespace, so it has to stand in the same one
// as ProbeCase. It makes a failure show the case's name, where the default would dump the bytes of
// the struct.
void PrintTo(const ProbeCase &c, std::ostream *os) { *os << c.name; }

// Takes the report helpers from ProbeTest and the case from WithParamInterface, so TEST_P bodies
// can use Check, Sections and GetParam together.
class ProbeCheck : public ProbeTest, public ::testing::WithParamInterface<ProbeCase> {};

// One body serves the whole table: it stages the devices, runs the check and compares exit code,
// sections and answers. These are EXPECTs, so a wrong exit code does not hide what the sections
// and answers were.
TEST_P(ProbeCheck, ReportsTheVerdicts) {
    const ProbeCase &c = GetParam();
    for (const Staged &device : c.devices) Add(*device.cls, device.ids);
    EXPECT_EQ(Check(c.config), c.exitCode);
    EXPECT_EQ(Sections(), c.sections);
    EXPECT_EQ(Answers(), c.answers);
}

// In the first case the keyboard rule ignores the section's Installing and HardwareID values, so
// both keyboards are selected, while the installed value KBD\PAD still needs a whole match with
// "KBD\PAD,KBD\GENERIC" and is missing: "10". Disabling lists HID\B before HID\A because the
// devices are walked in their own order, not in that of the HardwareID keys. A section without
// installed values requires nothing and answers 1, but an empty device list answers 0.
const ProbeCase kProbeCases[] = {
    {"keyboard rule takes every keyboard device",
     "[Remove Device]\nDevice 1=Keys\n[Keys]\nClass=KEYBOARD\nInstalling HardwareID 1=NOT\\THIS\n"
     "HardwareID 1=NOT\\THIS\nInstalled HardwareID 1=KBD\\PAD\n",
     {{&kKeyboard, {"KBD\\BUILTIN"}}, {&kKeyboard, {"KBD\\PAD", "KBD\\GENERIC"}}, {&kUsb, {"KBD\\PAD"}}},
     {"Device 1=Keys", "  Class=KEYBOARD: known class", "  Present devices of the class: 2",
      "  Installing form: seen: KBD\\BUILTIN (Keyboard: any device)",
      "  Installing form: seen: KBD\\PAD,KBD\\GENERIC (Keyboard: any device)",
      "  Installed HardwareID 1=KBD\\PAD: missing",
      "  Would be removed once every Installed HardwareID is present: KBD\\BUILTIN (Keyboard: every device of "
      "the class)",
      "  Would be removed once every Installed HardwareID is present: KBD\\PAD,KBD\\GENERIC (Keyboard: every "
      "device of the class)"},
     "10", PROBE_EXIT_WARNINGS},
    {"keyboard rule without a keyboard device",
     "[Remove Device]\nDevice 1=Keys\n[Keys]\nClass=Keyboard\n",
     {{&kUsb, {"KBD\\PAD"}}},
     {"Device 1=Keys", "  Class=Keyboard: known class", "  Present devices of the class: 0",
      "  Installing form: not seen", "    (Keyboard: any device of the class would do, and none is present)",
      "  Installed HardwareID: none listed (the section requires nothing)",
      "  Would be removed or disabled: nothing (no present device is selected)"},
     "01", PROBE_EXIT_WARNINGS},
    {"disable device makes every selection a disabling",
     "[Remove Device]\nDevice 1=Pad\n[Pad]\nClass=HID\nHardwareID 1=HID\\A\nHardwareID 2=hid\\b\nDisable Device=2\n",
     {{&kHid, {"HID\\B"}}, {&kHid, {"HID\\C"}}, {&kHid, {"HID\\A"}}},
     {"Device 1=Pad", "  Class=HID: known class", "  Present devices of the class: 3",
      "  Installing form: not seen", "    (the section has no Installing HardwareID 1)",
      "  Installed HardwareID: none listed (the section requires nothing)",
      "  Would be disabled: HID\\B = HardwareID 2", "  Would be disabled: HID\\A = HardwareID 1"},
     "01", PROBE_EXIT_WARNINGS},
    {"a selection waits for a missing installed value of another section",
     "[Remove Device]\nDevice 1=Pad\nDevice 2=Rest\n[Pad]\nClass=HID\nHardwareID 1=HID\\A\nDisable Device=1\n"
     "[Rest]\nClass=USB\nInstalled HardwareID 1=USB\\LATER\n",
     {{&kHid, {"HID\\A"}}},
     {"Device 1=Pad", "  Class=HID: known class", "  Present devices of the class: 1",
      "  Installing form: not seen", "    (the section has no Installing HardwareID 1)",
      "  Installed HardwareID: none listed (the section requires nothing)",
      "  Would be disabled once every Installed HardwareID is present: HID\\A = HardwareID 1",
      "Device 2=Rest", "  Class=USB: known class", "  Present devices of the class: 0",
      "  Installing form: not seen", "    (the section has no Installing HardwareID 1)",
      "  Installed HardwareID 1=USB\\LATER: missing",
      "  Would be removed or disabled: nothing (no present device is selected)"},
     "00", PROBE_EXIT_CLEAN},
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
     "[Remove Device]\nDevice 2=Keys\n[Keys]\nClass=USB\n",
     {{&kKeyboard, {"KBD"}}},
     {"The device list is empty: [Remove Device] has no Device 1; no check finds a device"},
     "00", PROBE_EXIT_CANNOT_WORK},
};

// GoogleTest takes letters, digits and underscores in the name of an instance, so the case texts
// with their blanks go through CaseName first.
INSTANTIATE_TEST_SUITE_P(Cases, ProbeCheck, ::testing::ValuesIn(kProbeCases),
                         [](const ::testing::TestParamInfo<ProbeCase> &info) { return CaseName(info.param.name); });

// The same file with a set that opens would answer 1 and 1, since all three lists name the device
// that is present. A set that fails must count as nothing found: the installed value is missing,
// so no removal can start. The exit code stays clean because the configuration itself has no
// fault.
TEST_F(ProbeTest, CheckOfASetThatCannotBeOpened) {
    Add(kUsb, {"USB\\A"});
    host::FailEveryCall("SetupDiGetClassDevsA", host::ClassName(kUsb));
    EXPECT_EQ(Check("[Remove Device]\nDevice 1=Pad\n[Pad]\nClass=USB\nInstalling HardwareID 1=USB\\A\n"
                    "Installed HardwareID 1=USB\\A\nHardwareID 1=USB\\A\n"),
              PROBE_EXIT_CLEAN);
    EXPECT_EQ(Sections(), (Lines{
                              "Device 1=Pad",
                              "  Class=USB: known class",
                              "  The device set of the class could not be opened: the installing check and the",
                              "  removal pass the section over, the installed check finds every value missing",
                              "  Installing form: not seen",
                              "  Installed HardwareID 1=USB\\A: missing",
                              "  Would be removed or disabled: nothing (no present device is selected)",
                          }));
    EXPECT_EQ(Answers(), "00");
}

// Without a file word the check looks for Quorvel.CFG in the folder of the running program, which
// the module file name sets. The device matches Installing HardwareID 1 and the section lists no
// installed value, so both answers are 1.
TEST_F(ProbeTest, CheckFindsTheConfigurationBesideTheProbe) {
    host::SetModuleFileName(dir_ + "/QuorvelProbe.exe");
    Config("[Remove Device]\nDevice 1=Keys\n[Keys]\nClass=USB\nInstalling HardwareID 1=KBD\n");
    Add(kUsb, {"KBD"});

    EXPECT_EQ(Probe({"check"}), PROBE_EXIT_CLEAN);
    ASSERT_FALSE(out_.empty());
    EXPECT_EQ(out_[0], "Configuration file: " + path_);
    EXPECT_EQ(Answers(), "11");

    // The second half needs the configuration gone: first nothing lies in the folder, then only a
    // file with .txt behind the name does. The exit code is the same both times, but the reason
    // differs.
    std::remove(path_.c_str());
    EXPECT_EQ(Probe({"check"}), PROBE_EXIT_CANNOT_WORK);
    EXPECT_EQ(out_, (Lines{"Configuration file not found: " + path_,
                           "Exit code 2: the configuration cannot work: the configuration file was not found"}));

    // Notepad saved it as Quorvel.CFG.txt: the check says so, and still
    // cannot pass, since Quorvel reads Quorvel.CFG alone.
    std::ofstream(path_ + ".txt") << "[Remove Device]\n";
    // The plain report and the document must give the same reason, so the text is written once and
    // looked for in both.
    const std::string why = "the configuration file was not found, but Quorvel.CFG.txt is beside it: Notepad added "
                            ".txt when it saved; rename it to Quorvel.CFG";
    EXPECT_EQ(Probe({"check"}), PROBE_EXIT_CANNOT_WORK);
    EXPECT_EQ(out_, (Lines{"Configuration file not found: " + path_, "Exit code 2: the configuration cannot work: " + why}));
    EXPECT_EQ(Probe({"check", "--json"}), PROBE_EXIT_CANNOT_WORK);
    // The document form prints one line even when no file is found, so a script can parse the
    // output in every one of these cases.
    ASSERT_EQ(out_.size(), 1u);
    // The piece begins and ends with a comma, which ties it to whole fields next to each other:
    // found, exit code and reason in this order.
    EXPECT_NE(out_[0].find(",\"found\":false,\"exitCode\":2,\"reason\":\"" + why + "\","), std::string::npos) << out_[0];
}

// Every wrong command line names the word it did not understand, then
// prints the usage; only an empty one has no word to name.
TEST_F(ProbeTest, WrongCommandLinesPrintTheUsage) {
    // Commands, classes and options are matched without regard to case, but the message repeats
    // the word as it was typed: after --json, the word --JSON counts as the same option given
    // twice and is named as --JSON.
    const struct {
        Lines words;
        const char *named;  // the first line; null: the usage alone
    } cases[] = {
        {{}, nullptr},
        {{"lists"}, "Unknown command: lists"},
        {{"Close"}, "Unknown command: Close"},
        {{"list", "extra"},
         "Unknown class: extra (the classes: USB, 1394, HID, Display, Keyboard, Mouse, Printer, Media, Net, Unknown)"},
        {{"list", "USB", "HID"}, "Unexpected word: HID"},
        {{"list", "--match"}, "The option --match needs a text after it"},
        {{"list", "--match", "a", "--match", "b"}, "Option given twice: --match"},
        {{"check", "--match", "a"}, "The command check does not take --match"},
        {{"check", "a.CFG", "b.CFG"}, "Unexpected word: b.CFG"},
        {{"check", "--json", "a.CFG", "b.CFG"}, "Unexpected word: b.CFG"},
        {{"instance", "extra"}, "Unexpected word: extra"},
        {{"--json", "list"}, "The command comes before its options: --json"},
        {{"--jsn", "list"}, "Unknown option: --jsn"},
        {{"list", "--json", "--JSON"}, "Option given twice: --JSON"},
        {{"instance", "--json", "--json"}, "Option given twice: --json"},
        {{"watch", "--match", "a"}, "The command watch does not take --match"},
        {{"learn", "--json"}, "The command learn does not take --json"},
        {{"learn", "extra"}, "Unexpected word: extra"},
        {{"check", "--plug", "p.json", "--match", "a"}, "The command check does not take --match"},
        {{"check", "--plug", "p.json", "a.CFG", "b.CFG"}, "Unexpected word: b.CFG"},
        {{"watch", "--record"}, "The option --record needs a text after it"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        EXPECT_EQ(Probe(c.words), PROBE_EXIT_USAGE);
        ASSERT_GE(out_.size(), 2u);
        // The index at which the usage begins: 1 when a line naming the word comes first, 0 for
        // the empty command line, which prints the usage alone.
        size_t usage = c.named ? 1 : 0;
        if (c.named) {
            EXPECT_EQ(out_[0], c.named);
        }
        // Only the beginning is compared, so the rest of the usage's first line may change. The
        // trace above names the words of the failing case.
        EXPECT_EQ(out_[usage].rfind("Usage: QuorvelProbe list [--json]", 0), 0u) << out_[usage];
        // The usage tells a script what the exit codes mean.
        std::string all;
        // Joined with line ends so that a search can span a whole line. The synopses below end in
        // a line end themselves and so also fail if something is added behind them.
        for (const std::string &line : out_) all += line + "\n";
        EXPECT_NE(all.find("0 clean; 1 warnings only; 2 the configuration cannot work"), std::string::npos) << all;
        EXPECT_NE(all.find("ends with 3"), std::string::npos) << all;
        // Every row of the command table has its line, check --plug too.
        for (const char *synopsis : {"       QuorvelProbe check [--json] [<file.CFG>]\n",
                                     "       QuorvelProbe check --plug <plug.json> [--json] [<file.CFG>]\n",
                                     "       QuorvelProbe learn [--out <file.CFG>] [--from <plug.json>]\n",
                                     "       QuorvelProbe watch [--json] [--record <plug.json>] [<file.CFG>]\n"}) {
            EXPECT_NE(all.find(synopsis), std::string::npos) << synopsis;
        }
        EXPECT_NE(all.find("check --plug and learn: 0 the repair completes"), std::string::npos) << all;
    }
    // The section names no values, so the check has nothing to warn about and the runs below can
    // expect exit code 0 whatever devices there are.
    Config("[Remove Device]\nDevice 1=Keys\n[Keys]\nClass=USB\n");
    // The counterpart of the table: other spellings of commands and options are accepted, and
    // --json may stand before or after the file.
    EXPECT_EQ(Probe({"CHECK", path_}), PROBE_EXIT_CLEAN);
    EXPECT_EQ(Probe({"List"}), PROBE_EXIT_CLEAN);
    EXPECT_EQ(Probe({"list", "--JSON"}), PROBE_EXIT_CLEAN);
    EXPECT_EQ(Probe({"check", "--json", path_}), PROBE_EXIT_CLEAN);
    EXPECT_EQ(Probe({"check", path_, "--json"}), PROBE_EXIT_CLEAN);
    // Looks at the last of the runs above. The document is one line, with no plain line before or
    // behind it.
    ASSERT_EQ(out_.size(), 1u);
    EXPECT_EQ(out_[0].rfind("{\"command\":\"check\",", 0), 0u);
}

// ---- Warnings about the file's text.

// One warning as the report gives it: its line (0: none), its message and
// its fix.
struct Warning {
    // A warning without a place, such as one about the file as a whole, is printed without "line
    // N" and is kept here with 0.
    int line;
    std::string message;
    std::string fix;
};

// An expected warning: its line, and a piece of its message and of its fix.
struct Expected {
    // The pieces are searched for and not compared in full, so a case names just the part that
    // matters to it. Line, number of warnings and order are exact.
    int line;
    const char *message;
    const char *fix;
};

// Adds a small reader for the warning list of the plain report, so that tests compare line numbers
// and messages instead of raw output lines.
class ProbeWarnings : public ProbeTest {
protected:
    // The warnings of the last report, in its order; the "fix:" line that
    // follows each belongs to it.
    std::vector<Warning> Warnings() const {
        // A walk over the report with one bit of state. The "Warnings: " line opens the list, each
        // entry adds an element, an advice line completes the element before it, and any other
        // line, a blank one included, closes the list. A report without the opening line gives an
        // empty result.
        std::vector<Warning> result;
        bool inList = false;
        for (const std::string &line : out_) {
            if (line.rfind("Warnings: ", 0) == 0) {
                // The number behind "Warnings: " is not read here; ExpectWarnings compares it with
                // the number of entries found.
                inList = true;
            } else if (inList && line.rfind("    fix: ", 0) == 0) {
                // Advice with no entry before it is reported as a failure, and the test that
                // follows keeps back() from being called on an empty vector, which would be
                // undefined.
                EXPECT_FALSE(result.empty());
                // The prefix with its four blanks and the one behind the colon has 9 characters.
                // It has to be tested before the plain two-blank prefix below, which would match
                // this line as well and make a new entry of it.
                if (!result.empty()) result.back().fix = line.substr(9);
            } else if (inList && line.rfind("  line ", 0) == 0) {
                size_t colon = line.find(": ");
                result.push_back({atoi(line.c_str() + 7), line.substr(colon + 2), ""});
            } else if (inList && line.rfind("  ", 0) == 0) {
                result.push_back({0, line.substr(2), ""});
            } else {
                inList = false;
            }
        }
        return result;
    }

    // The warnings are exactly the expected ones, in this order.
    void ExpectWarnings(const std::vector<Expected> &expected) {
        // Returns void so that ASSERT_EQ can be used. A failed assertion leaves this helper and
        // not the calling test, which goes on with its next statement.
        std::vector<Warning> got = Warnings();
        std::string all;
        for (const std::string &line : out_) all += line + "\n";
        // Has to stop here on a difference, because the loop below reads both lists with one
        // index. The whole report is shown with the failure.
        ASSERT_EQ(got.size(), expected.size()) << all;
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(got[i].message);
            EXPECT_EQ(got[i].line, expected[i].line);
            EXPECT_NE(got[i].message.find(expected[i].message), std::string::npos) << expected[i].message;
            EXPECT_NE(got[i].fix.find(expected[i].fix), std::string::npos) << expected[i].fix;
            // An expected piece may be short, but an entry without advice fails in any case: every
            // warning must tell the reader what to write.
            EXPECT_FALSE(got[i].fix.empty());
        }
        // An empty expectation also demands the sentence that says there are no warnings, so a
        // report that breaks off before its end does not pass as a clean one.
        if (expected.empty()) {
            EXPECT_NE(all.find("\nNo warnings: Windows reads this file as it is written.\n"), std::string::npos)
                << all;
        } else {
            // The printed count must agree with the entries. The line ends on both sides make this
            // a match of the whole line, so 1 is not found in 12.
            EXPECT_NE(all.find("\nWarnings: " + std::to_string(expected.size()) + "\n"), std::string::npos) << all;
        }
    }

    // Compares whole lines, so a text that is just a part of a longer line does not count as
    // printed.
    bool Printed(const std::string &text) const {
        for (const std::string &line : out_)
            if (line == text) return true;
        return false;
    }
};

// A device section that works, for the cases that are about other lines.
const char kKeys[] = "[Keys]\nClass=USB\n";

struct LintCase {
    // Names the case in failures and, through CaseName, in the test's name.
    const char *name;
    // Line numbers in the expected warnings count from 1 over this text after all its pieces are
    // joined.
    std::string config;
    // Empty for most cases. Devices matter where a value is compared with the texts of present
    // devices.
    std::vector<Staged> devices;
    // In the order of the report, which goes by line. One line may appear twice when two things
    // are wrong with it.
    std::vector<Expected> warnings;
    // 0 with no warnings, 1 with warnings alone, 2 when no device section can take part. A table
    // row may hold 2 with an empty warning list, as the file without a device list does.
    int exitCode;
};

// Found by GoogleTest through the namespace of LintCase, like the overload for ProbeCase.
void PrintTo(const LintCase &c, std::ostream *os) { *os << c.name; }

class ProbeLint : public ProbeWarnings, public ::testing::WithParamInterface<LintCase> {};

// The devices come first, because the warnings about values that nearly match are made from what
// is present during the check.
TEST_P(ProbeLint, WarnsWithLineAndFix) {
    const LintCase &c = GetParam();
    for (const Staged &device : c.devices) Add(*device.cls, device.ids);
    EXPECT_EQ(Check(c.config), c.exitCode);
    ExpectWarnings(c.warnings);
    // For codes 0 and 1 the last line is known in full and must be there. For code 2 a reason
    // follows the colon, so the whole-line comparison cannot succeed and the second operand lets
    // the case through; CannotWorkSaysWhy looks at the reasons.
    EXPECT_TRUE(Printed("Exit code " + std::to_string(c.exitCode) +
                        (c.exitCode == 0   ? ": clean"
                         : c.exitCode == 1 ? ": warnings only"
                                           : ": the configuration cannot work: ")) ||
                c.exitCode == 2);
}

const std::string kList = "[Remove Device]\nDevice 1=Keys\n";

const LintCase kLintCases[] = {
    {"clean file", "; keypad\n[System]\nShow Window=1\nEvent Log=1\nInstalling Device Interval=2000\n" + kList + kKeys,
     {},
     {},
     PROBE_EXIT_CLEAN},
    {"gaps in the numbered lists",
     "[Remove Device]\nDevice 1=Keys\nDevice 3=Pad\n[Keys]\nClass=USB\n[Pad]\nClass=USB\n"
     "Installing HardwareID 1=A\nInstalling HardwareID 2=\nInstalling HardwareID 3=C\n"
     "Installed HardwareID 2=B\nHardwareID 1=A\nHardwareID 2=B\nHardwareID 4=D\nHardwareID 5=E\n",
     {},
     {{3, "\"Device 3\" is never read: the list ends at Device 2, which is missing", "Device 1, Device 2"},
      {10, "\"Installing HardwareID 3\" is never read: the list ends at Installing HardwareID 2, which is empty "
           "(line 9)",
       "number the list without a gap"},
      {11, "\"Installed HardwareID 2\" is never read: the list ends at Installed HardwareID 1, which is missing",
       "Installed HardwareID 1, Installed HardwareID 2"},
      {14, "\"HardwareID 4\" is never read", "number the list"},
      {15, "\"HardwareID 5\" is never read", "number the list"}},
     PROBE_EXIT_WARNINGS},
    {"keys the program does not read, with the nearest one",
     "[System]\nShow Windows=1\nremove device interval=4000\n" + kList +
         "Installed HardwareID 1=X\nDevice1=Keys\n[Keys]\nClass=USB\nHardwareID1=USB\\A\n"
         "Hardware ID 2=USB\\B\nInstaled HardwareID 1=USB\\C\nInstalling HardwareID 01=USB\\D\n"
         "Disable Devices=1\nPriority=7\n",
     {},
     {{2, "\"Show Windows\" is not a key Quorvel reads in [System]", "did you mean \"Show Window\"? write Show Window=1"},
      {6, "\"Installed HardwareID 1\" is not a key Quorvel reads in [Remove Device]", "move the line to a device section"},
      {7, "\"Device1\" is not a key Quorvel reads in [Remove Device]", "write Device 1=Keys"},
      {10, "\"HardwareID1\" is not a key Quorvel reads in a device section", "write HardwareID 1=USB\\A"},
      {11, "\"Hardware ID 2\"", "did you mean \"HardwareID 2\"? write HardwareID 2=USB\\B"},
      {12, "\"Instaled HardwareID 1\"", "write Installed HardwareID 1=USB\\C"},
      {13, "\"Installing HardwareID 01\"", "write Installing HardwareID 1=USB\\D"},
      {14, "\"Disable Devices\"", "write Disable Device=1"},
      {15, "\"Priority\" is not a key Quorvel reads in a device section",
       "the keys read there are: Class, Disable Device, Installing HardwareID 1"}},
     PROBE_EXIT_WARNINGS},
    {"device sections and classes",
     "[Remove Device]\nDevice 1=Keys\nDevice 2=Keypda\nDevice 3=Pad\nDevice 4=Bare\nDevice 5=Elsewhere\n" +
         std::string(kKeys) + "[Keypad]\nClass=USB\n[Pad]\nClass=Keyboards\n[Bare]\nDisable Device=1\n",
     {},
     {{3, "\"Device 2=Keypda\" names a section the file does not have", "did you mean [Keypad]? write Device 2=Keypad"},
      {6, "\"Device 5=Elsewhere\" names a section the file does not have", "add the section [Elsewhere]"},
      {12, "\"Class=Keyboards\" is not one of the ten class names", "did you mean Keyboard? write Class=Keyboard"},
      {13, "[Bare] has no Class: every check passes the section over", "add Class= with one of USB, 1394, HID"}},
     PROBE_EXIT_WARNINGS},
    {"sections and keys given twice",
     kList + "[Keys]\nClass=USB\nclass=USB\nDisable Device=0\n[System]\nShow Window=0\n[KEYS]\n"
             "Disable Device=1\n[Keys]\n",
     {},
     {{5, "the key \"class\" is given again in [Keys] (first on line 4): the first one wins, this value (USB) is "
          "ignored",
       "keep one of the two lines"},
      {9, "the section [KEYS] is given again (first on line 3)", "move its keys into the first [KEYS]"},
      {11, "the section [Keys] is given again (first on line 3)", "move its keys into the first [Keys]"}},
     PROBE_EXIT_WARNINGS},
    {"lines that are not what they look like",
     kList + "[Keys]\nClass=USB\n[Pad\nDisable Device=1\nPress any key\n  ; note\n[Keys2]] \n",
     {},
     {{5, "\"[Pad\" looks like a section header but has no ']': Windows does not read it as one, so the keys "
          "after it belong to [Keys]",
       "close the header: [Pad]"},
      {7, "\"Press any key\" is neither a section header, a key nor a comment: Windows ignores it",
       "begin it with ; to make it a comment"},
      {9, "the header holds a second ']': Windows reads the section's name up to the last ']', as \"Keys2]\"",
       "write the header as [Keys2] alone on its line"}},
     PROBE_EXIT_WARNINGS},
    {"keys before the first section", "Show Window=1\n" + kList + kKeys,
     {},
     {{1, "the key \"Show Window\" stands before the first section header: Windows ignores it",
       "move it below the header"}},
     PROBE_EXIT_WARNINGS},
    {"intervals and switches",
     "[System]\nShow Window=yes\nEvent Log=on\nInstalling Device Interval=2s\nRemove Device Interval=50\n"
     "Close Info Dialog Interval=3600001\n" + kList + "[Keys]\nClass=USB\nDisable Device=2\n",
     {},
     {{2, "\"Show Window=yes\" is not 0 or 1: it reads as 0, which keeps the main window hidden",
       "write Show Window=1, which shows the main window, or Show Window=0, which keeps the main window hidden"},
      {3, "\"Event Log=on\" is not 0 or 1: it reads as 0, which writes no event log record",
       "write Event Log=1, which reports to the Application event log, or Event Log=0, which writes no event log "
       "record"},
      {4, "\"Installing Device Interval=2s\" is not a plain number of milliseconds: it reads as 2",
       "digits only (2000 is two seconds; 0 uses the default, 2000 ms; 1 is one millisecond)"},
      {4, "\"Installing Device Interval=2s\" is 2 ms, below 100 ms", "2000 is two seconds"},
      {5, "\"Remove Device Interval=50\" is 50 ms, below 100 ms", "in milliseconds"},
      {6, "\"Close Info Dialog Interval=3600001\" is 3600001 ms, above an hour", "in milliseconds"},
      {11, "\"Disable Device=2\" is not 0 or 1: it reads as 2, which disables the devices instead of removing them",
       "write Disable Device=1"}},
     PROBE_EXIT_WARNINGS},
    {"a switch that is no number gives both choices",
     kList + "[Keys]\nClass=USB\nDisable Device=yes\n",
     {},
     {{5, "\"Disable Device=yes\" is not 0 or 1: it reads as 0, which removes the devices",
       "write Disable Device=1, which disables the devices instead of removing them, or Disable Device=0, which "
       "removes the devices"}},
     PROBE_EXIT_WARNINGS},
    {"misspelt section names lose every key in them",
     "[Sytem]\nShow Window=1\n" + kList + kKeys + "[remove device]\nDevice 2=Keys\n",
     {},
     {{1, "[Sytem] is not a section Quorvel reads: every key in it is lost", "did you mean [System]?"},
      {7, "the section [remove device] is given again", "move its keys"}},
     PROBE_EXIT_WARNINGS},
    {"keys under a misspelt [System] are checked as if it were spelt right",
     "[Sytem]\nShow Window=yes\nInstalling Device Interval=2s\n" + kList + kKeys,
     {},
     {{1, "[Sytem] is not a section Quorvel reads: every key in it is lost", "did you mean [System]?"},
      {2, "\"Show Window=yes\" is not 0 or 1", "write Show Window=1, which shows the main window, or"},
      {3, "\"Installing Device Interval=2s\" is not a plain number of milliseconds: it reads as 2",
       "write the milliseconds as digits only"},
      {3, "\"Installing Device Interval=2s\" is 2 ms, below 100 ms", "give the interval in milliseconds"}},
     PROBE_EXIT_WARNINGS},
    {"keys under a misspelt [Remove Device] are checked as if it were spelt right",
     "[Remove Devce]\nDevice 1=Keys\nDevice 3=Keys\n" + std::string(kKeys),
     {},
     {{1, "[Remove Devce] is not a section Quorvel reads", "did you mean [Remove Device]?"},
      {3, "\"Device 3\" is never read: the list ends at Device 2, which is missing", "number the list"}},
     PROBE_EXIT_CANNOT_WORK},
    {"keys under a misspelt device section header are checked as the section named",
     "[Remove Device]\nDevice 1=Keypad\n[Keypda]\nClass=USB\nInstaled HardwareID 1=USB\\A\n",
     {},
     {{2, "\"Device 1=Keypad\" names a section the file does not have",
       "did you mean [Keypda]? write Device 1=Keypda, or the header on line 3 as [Keypad]"},
      {5, "\"Instaled HardwareID 1\" is not a key Quorvel reads in a device section",
       "did you mean \"Installed HardwareID 1\"? write Installed HardwareID 1=USB\\A"}},
     PROBE_EXIT_CANNOT_WORK},
    {"two letters the wrong way round are a slip, also in a short name",
     "[Remove Device]\nDevice 1=Pda\n[Pad]\nClass=USB\n",
     {},
     {{2, "\"Device 1=Pda\" names a section the file does not have",
       "did you mean [Pad]? write Device 1=Pad, or the header on line 3 as [Pda]"}},
     PROBE_EXIT_CANNOT_WORK},
    {"a misspelt device list",
     "[Remove Devices]\nDevice 1=Keys\n" + std::string(kKeys),
     {},
     {{1, "[Remove Devices] is not a section Quorvel reads", "did you mean [Remove Device]? write the header as "
                                                              "[Remove Device]"}},
     PROBE_EXIT_CANNOT_WORK},
    {"a value that is part of a present device's text",
     kList + "[Keys]\nClass=USB\nHardwareID 1=USB\\VID_1&PID_2&MI_\nInstalled HardwareID 1=vid_1\n",
     {{&kUsb, {"USB\\VID_1&PID_2&MI_00"}}},
     {{5, "\"HardwareID 1=USB\\VID_1&PID_2&MI_\" matches no device: it is only part of the text of the present "
          "device \"USB\\VID_1&PID_2&MI_00\" (a paste cut short?)",
       "paste the whole text: HardwareID 1=USB\\VID_1&PID_2&MI_00"},
      {6, "\"Installed HardwareID 1=vid_1\" matches no device: it is only part of the text", "=USB\\VID_1&PID_2&MI_00"}},
     PROBE_EXIT_WARNINGS},
    {"a whole ID of one device goes before a part of another's text",
     kList + "[Keys]\nClass=USB\nInstalling HardwareID 1=USB\\VID_1&PID_2\n",
     {{&kUsb, {"USB\\VID_1&PID_2&MI_00"}}, {&kUsb, {"USB\\VID_1&PID_2&REV_1", "USB\\VID_1&PID_2"}}},
     {{5, "it is one of the IDs of the present device \"USB\\VID_1&PID_2&REV_1,USB\\VID_1&PID_2\"",
       "paste the whole text: Installing HardwareID 1=USB\\VID_1&PID_2&REV_1,USB\\VID_1&PID_2"}},
     PROBE_EXIT_WARNINGS},
    {"intervals at the bounds and a text that reads as 0",
     "[System]\nInstalling Device Interval=100\nRemove Device Interval=3600000\nClose Info Dialog Interval=x\n" +
         kList + kKeys,
     {},
     {{4, "\"Close Info Dialog Interval=x\" is not a plain number of milliseconds: it reads as 0, so the default "
          "is used",
       "digits only"}},
     PROBE_EXIT_WARNINGS},
    {"hardware-ID values that nearly match a present device",
     "[Remove Device]\nDevice 1=Pad\n[Pad]\nClass=USB\n"
     "Installing HardwareID 1=USB\\VID_1&PID_2\n"
     "Installed HardwareID 1=usb\\vid_1&pid_2&mi_00\n"
     "Installed HardwareID 2=USB\\VID_1&PID_2&REV_0100&MI_01 , USB\\VID_1&PID_2&MI_01\n"
     "Installed HardwareID 3=USB\\VID_9\n"
     "HardwareID 1=USB\\VID_1&PID_2&MI_01\n",
     {{&kUsb, {"USB\\VID_1&PID_2&REV_0100", "USB\\VID_1&PID_2"}},
      {&kUsb, {"USB\\VID_1&PID_2&MI_00"}},
      {&kUsb, {"USB\\VID_1&PID_2&REV_0100&MI_01", "USB\\VID_1&PID_2&MI_01"}},
      {&kHid, {"USB\\VID_9"}}},
     {{5, "\"Installing HardwareID 1=USB\\VID_1&PID_2\" matches no device: it is one of the IDs of the present "
          "device \"USB\\VID_1&PID_2&REV_0100,USB\\VID_1&PID_2\", but values are compared with a device's whole text",
       "paste the whole text: Installing HardwareID 1=USB\\VID_1&PID_2&REV_0100,USB\\VID_1&PID_2"},
      {7, "differs only in blanks from the present device \"USB\\VID_1&PID_2&REV_0100&MI_01,USB\\VID_1&PID_2&MI_01\"",
       "paste the whole text: Installed HardwareID 2=USB\\VID_1&PID_2&REV_0100&MI_01,USB\\VID_1&PID_2&MI_01"},
      {9, "\"HardwareID 1=USB\\VID_1&PID_2&MI_01\" matches no device: it is one of the IDs of the present device "
          "\"USB\\VID_1&PID_2&REV_0100&MI_01,USB\\VID_1&PID_2&MI_01\"",
       "paste the whole text: HardwareID 1=USB\\VID_1&PID_2&REV_0100&MI_01,USB\\VID_1&PID_2&MI_01"}},
     PROBE_EXIT_WARNINGS},
    {"keyboard sections have only their installed list compared",
     "[Remove Device]\nDevice 1=Keys\n[Keys]\nClass=Keyboard\nInstalling HardwareID 1=KBD\\A\n"
     "HardwareID 1=KBD\\A\nInstalled HardwareID 1=KBD\\A\n",
     {{&kKeyboard, {"KBD\\A", "KBD\\B"}}},
     {{4, "\"Class=Keyboard\" takes every keyboard-class device: Quorvel counts any of them as the installing "
          "form and removes every one, the PC's own keyboard included; present now: \"KBD\\A,KBD\\B\"; its "
          "Installing HardwareID N and HardwareID N keys are not read",
       "give the section the class of the keypad's own devices"},
      {7, "\"Installed HardwareID 1=KBD\\A\" matches no device: it is one of the IDs", "=KBD\\A,KBD\\B"}},
     PROBE_EXIT_WARNINGS},
    {"the only device section has no known class",
     "[Remove Device]\nDevice 1=Pad\n[Pad]\nClass=Keyboards\n",
     {},
     {{4, "\"Class=Keyboards\"", "write Class=Keyboard"}},
     PROBE_EXIT_CANNOT_WORK},
    {"an empty device list", "[Remove Device]\nDevice 1=\nDevice 2=Keys\n" + std::string(kKeys),
     {},
     {{3, "\"Device 2\" is never read: the list ends at Device 1, which is empty (line 2)", "number the list"}},
     PROBE_EXIT_CANNOT_WORK},
    {"no device list at all", "[System]\nShow Window=0\n", {}, {}, PROBE_EXIT_CANNOT_WORK},
};

// The table is copied into the generator when it is set up, and both are initialised in the order
// of this file, so the table has to come first.
INSTANTIATE_TEST_SUITE_P(Cases, ProbeLint, ::testing::ValuesIn(kLintCases),
                         [](const ::testing::TestParamInfo<LintCase> &info) { return CaseName(info.param.name); });

// Notes tell how the file is read and leave the exit code alone.
TEST_F(ProbeWarnings, NotesOfUnnamedSectionsAndOfTextsNoDeviceHas) {
    // [Keys] is named by Device 1 and is read. [Old Pad] holds a Class and a HardwareID key but is
    // named by no Device line, and [Notes] holds neither, so just one of the two unnamed sections
    // earns a note.
    const std::string config = kList + "[Keys]\nClass=USB\nHardwareID 1=USB\\PAD\n"
                               "[Old Pad]\nClass=HID\nHardwareID 1=HID\\OLD\n[Notes]\nText=1\n";
    // A device is present, but its text stands in no list, so the note about the unplugged keypad
    // is due. Adding USB\PAD further down makes HardwareID 1 match and takes that note away.
    Add(kUsb, {"USB\\OTHER"});
    EXPECT_EQ(Check(config), PROBE_EXIT_CLEAN);
    // Notes are printed outside the warning list: the report still says that there are no
    // warnings, and the exit code stays 0.
    ExpectWarnings({});
    const std::string unnamed = "Note: [Old Pad] looks like a device section, but no Device N of [Remove Device] "
                                "names it: no check reads it";
    const std::string nothing = "Note: no text of any list names a present device: is the keypad plugged in? is "
                                "this the unedited sample?";
    EXPECT_TRUE(Printed(unnamed));
    EXPECT_TRUE(Printed(nothing));
    // A section without any of the device keys may hold whatever a site keeps there, so it is
    // passed over in silence.
    EXPECT_FALSE(Printed("Note: [Notes] looks like a device section, but no Device N of [Remove Device] names it: "
                         "no check reads it"));

    // The document counts them apart from the warnings, as the text does.
    EXPECT_EQ(Probe({"check", "--json", path_}), PROBE_EXIT_CLEAN);
    ASSERT_EQ(out_.size(), 1u);
    // Two notes, no warnings: the same two that were printed as lines above. A note counted as a
    // warning would raise the exit code to 1.
    EXPECT_NE(out_[0].find(",\"warningCount\":0,\"noteCount\":2,\"exitCode\":0,"), std::string::npos) << out_[0];

    // With the keypad there, only the unnamed section is noted.
    Add(kUsb, {"USB\\PAD"});
    EXPECT_EQ(Check(config), PROBE_EXIT_CLEAN);
    EXPECT_TRUE(Printed(unnamed));
    EXPECT_FALSE(Printed(nothing));

    // Many unnamed sections are noted by the first ten and counted.
    std::string many = kList + std::string(kKeys);
    // The sections are Pad0 to Pad24. The first ten, Pad0 to Pad9, get a note each and the other
    // 25 - 10 = 15 share one line, so Pad9 is the last name printed and Pad10 the first that is
    // not.
    for (int i = 0; i < 25; ++i) many += "[Pad" + std::to_string(i) + "]\nClass=USB\n";
    EXPECT_EQ(Check(many), PROBE_EXIT_CLEAN);
    EXPECT_TRUE(Printed("Note: [Pad9] looks like a device section, but no Device N of [Remove Device] names it: no "
                        "check reads it"));
    EXPECT_FALSE(Printed("Note: [Pad10] looks like a device section, but no Device N of [Remove Device] names it: "
                         "no check reads it"));
    EXPECT_TRUE(Printed("Note: 15 more device sections that no Device N names"));
}

// In the second case the list has two entries, but [Pad] has no Class and [None] does not exist,
// so every section is passed over and nothing could ever be repaired. Each reason is compared as a
// whole line.
TEST_F(ProbeWarnings, CannotWorkSaysWhy) {
    const struct {
        std::string config;
        const char *reason;
    } cases[] = {
        {"[System]\n", "the device list is empty: [Remove Device] has no Device 1"},
        {"[Remove Device]\nDevice 1=Pad\nDevice 2=None\n[Pad]\n", "no device section has a known class"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Check(c.config), PROBE_EXIT_CANNOT_WORK);
        EXPECT_TRUE(Printed(std::string("Exit code 2: the configuration cannot work: ") + c.reason)) << c.reason;
    }
    // The installed check's answer for an empty list names the list, not a
    // missing value.
    Check("[System]\n");
    // A section without installed values answers 1 because nothing is missing. An empty list must
    // not be treated the same way: it answers 0, and the text in the brackets names the list as
    // the cause.
    EXPECT_TRUE(Printed("IsDeviceInstalled: 0 (the device list is empty: the repair would go on waiting)"));
    // A path given by hand and then deleted ends with the same code as a file that cannot work,
    // not with the one for a wrong command line.
    std::remove(path_.c_str());
    EXPECT_EQ(Probe({"check", path_}), PROBE_EXIT_CANNOT_WORK);
}

// The files of Windows' reader where it differs from a naive one: the
// verdicts (from the profile functions) and the warnings (from the bytes)
// tell the same story.
TEST_F(ProbeWarnings, ByteOrderMarkLosesTheHeaderOnLineOne) {
    EXPECT_EQ(Check("\xEF\xBB\xBF[Remove Device]\nDevice 1=Keys\n" + std::string(kKeys)), PROBE_EXIT_CANNOT_WORK);
    EXPECT_TRUE(Printed("The device list is empty: [Remove Device] has no Device 1; no check finds a device"));
    ExpectWarnings({{1, "the file begins with a UTF-8 byte order mark: Windows' reader keeps it as part of line 1, "
                        "so the section header [Remove Device] on line 1 is not recognised and section Remove "
                        "Device is lost on Windows",
                     "save the file as ANSI"},
                    {2, "the key \"Device 1\" stands before the first section header", "move it below"}});

    // Harmless with a comment first, but still worth saying.
    EXPECT_EQ(Check("\xEF\xBB\xBF; Quorvel\n" + kList + kKeys), PROBE_EXIT_WARNINGS);
    EXPECT_TRUE(Printed("Device 1=Keys"));
    ExpectWarnings({{1, "line 1 holds no header or key, so nothing is lost yet", "save the file as ANSI"}});
}

TEST_F(ProbeWarnings, Utf16FileIsReadAsWindowsReadsIt) {
    std::string text = "[Remove Device]\r\nDevice 1=Keys\r\n[Keys]\r\nClass=Keyboard\r\nDisable Device=3\r\n";
    std::string utf16 = "\xFF\xFE";
    // Writes each character as its byte followed by a zero, which is UTF-16 in little-endian order
    // for characters up to 0xFF and fits the mark FF FE in front.
    for (char c : text) utf16 += std::string(1, c) + '\0';
    Add(kKeyboard, {"KBD\\A"});
    // The keyboard rule selects KBD\A without a HardwareID key, and Disable Device=3 is not zero,
    // so the device would be disabled. Both settings are warned about, hence exit code 1.
    EXPECT_EQ(Check(utf16), PROBE_EXIT_WARNINGS);
    EXPECT_TRUE(Printed("Device 1=Keys"));
    EXPECT_TRUE(Printed("  Would be disabled: KBD\\A (Keyboard: every device of the class)"));
    EXPECT_TRUE(Printed("Note: the file is UTF-16 (Notepad's \"Unicode\"): Windows reads it as text, and so does "
                        "this check"));
    // Line numbers count the decoded lines.
    ExpectWarnings({{4, "\"Class=Keyboard\" takes every keyboard-class device", "the class of the keypad's"},
                    {5, "\"Disable Device=3\" is not 0 or 1", "write Disable Device=1"}});

    // The note alone leaves the file clean.
    text = "[Remove Device]\r\nDevice 1=Keys\r\n[Keys]\r\nClass=USB\r\n";
    utf16 = "\xFF\xFE";
    for (char c : text) utf16 += std::string(1, c) + '\0';
    // The same encoding without the two questionable settings. The encoding is told in a note, and
    // notes do not touch the exit code.
    EXPECT_EQ(Check(utf16), PROBE_EXIT_CLEAN);
    ExpectWarnings({});
}

// UTF-16 without its mark is named as such, with no warning about the
// garbled lines that a reader of single bytes makes of it.
TEST_F(ProbeWarnings, Utf16FileWithoutItsMarkIsNamed) {
    // The same bytes as in the test above but without the two of the mark. Every second byte is
    // zero, which is how the file can still be recognised for what it is.
    std::string utf16;
    for (char c : std::string("[Remove Device]\r\nDevice 1=Keys\r\n[Keys]\r\nClass=USB\r\n")) utf16 += std::string(1, c) + '\0';
    EXPECT_EQ(Check(utf16), PROBE_EXIT_CANNOT_WORK);
    ExpectWarnings({{0, "the file looks like UTF-16 (Notepad's \"Unicode\") without its byte order mark: Windows reads "
                        "such a file as single bytes, and finds none of its sections or keys",
                     "save the file as ANSI"}});
    // Text with a few NUL bytes is no UTF-16.
    EXPECT_EQ(Check(std::string("[Remove Device]\nDevice 1=Keys\n[Keys]\nClass=USB\n\0\0", 46)), PROBE_EXIT_CLEAN);
    ExpectWarnings({});
}

TEST_F(ProbeWarnings, UnclosedHeaderKeepsItsKeysInTheSectionBefore) {
    // [Keypad is no header: its Class lands in [Keys] as a second Class, and
    // the section Keypad does not exist.
    EXPECT_EQ(Check("[Remove Device]\nDevice 1=Keys\nDevice 2=Keypad\n[Keys]\nClass=USB\n[Keypad\nClass=USB\n"),
              PROBE_EXIT_WARNINGS);
    EXPECT_TRUE(Printed("Device 2=Keypad"));
    EXPECT_TRUE(Printed("  Class: absent; every check passes the section over"));
    ExpectWarnings({{3, "\"Device 2=Keypad\" names a section the file does not have",
                     "the header on line 6 has no ']': write [Keypad]"},
                    {6, "\"[Keypad\" looks like a section header but has no ']'", "close the header: [Keypad]"},
                    {7, "the key \"Class\" is given again in [Keys] (first on line 5)", "keep one"}});
}

// The name runs from the first bracket to the last closing one of the line, so "[Keys] ; [old]" is
// the section "Keys] ; [old". Device 1=Keys then finds no section, and as it is the only device
// the configuration cannot work.
TEST_F(ProbeWarnings, SecondBracketBelongsToTheName) {
    EXPECT_EQ(Check("[Remove Device]\nDevice 1=Keys\n[Keys] ; [old]\nClass=USB\n"), PROBE_EXIT_CANNOT_WORK);
    EXPECT_TRUE(Printed("  Class: absent; every check passes the section over"));
    // Both lines are named, the Device line that finds nothing and the header that is read under
    // another name, and the advice of each leads to the same header line.
    ExpectWarnings({{2, "\"Device 1=Keys\" names a section the file does not have",
                     "the header on line 3 is read as [Keys] ; [old]: write [Keys] alone on its line"},
                    {3, "as \"Keys] ; [old\"", "write the header as [Keys] alone on its line"}});
    // Named as Windows reads it, the section works.
    EXPECT_EQ(Check("[Remove Device]\nDevice 1=Keys]\n[Keys]]\nClass=USB\n"), PROBE_EXIT_WARNINGS);
    // The section is called "Keys]" by both the list and the header, so its Class is found. The
    // odd header is still warned about, which gives exit code 1.
    EXPECT_TRUE(Printed("  Class=USB: known class"));
}

// --json: one document, valid, with the same verdicts and warnings.
TEST_F(ProbeWarnings, JsonDocumentOfACheck) {
    // The text of this device is both IDs with a comma between them. Installing HardwareID 1 gives
    // the second ID alone, so it does not match and brings the one warning, while HardwareID 1
    // gives the whole text and selects the device.
    Add(kUsb, {"USB\\PAD&REV_1", "USB\\PAD"});
    Add(kUsb, {"USB\\\xC4\"Q\\"});
    Config("[Remove Device]\nDevice 1=Pad\n[Pad]\nClass=usb\nInstalling HardwareID 1=USB\\PAD\n"
           "Installed HardwareID 1=USB\\\xC4\"Q\\\nHardwareID 1=USB\\PAD&REV_1,USB\\PAD\nDisable Device=1\n");
    // The fleet's fields: this PC, the time of the check, the probe's
    // version and the SHA-256 of the bytes read (hashed beforehand with
    // another implementation).
    host::SetComputerName("TILL-042");
    // The third field is the day of the week, so the 2 behind the 6 is the day of the month. The
    // 678 milliseconds do not appear in the document, whose time ends at whole seconds.
    host::SetSystemTime(SYSTEMTIME{2027, 1, 6, 2, 3, 4, 5, 678});
    EXPECT_EQ(Probe({"check", "--json", path_}), PROBE_EXIT_WARNINGS);
    ASSERT_EQ(out_.size(), 1u);
    // [W] marks the two places where the warning has to appear, in its section and in the list for
    // the whole file; it is replaced below. The hash covers the bytes written by Config above, so
    // any change to that text needs a new hash here. path_ is put in without escaping and so must
    // hold no quote or backslash.
    const std::string expected =
        "{\"command\":\"check\",\"file\":\"" + path_ + "\",\"found\":true,\"encoding\":\"bytes\",\"sections\":["
        "{\"device\":1,\"section\":\"Pad\",\"class\":\"usb\",\"classKnown\":true,\"keyboardRule\":false,"
        "\"deviceSetOpened\":true,\"presentDevices\":2,"
        "\"lists\":{\"Installing HardwareID\":[\"USB\\\\PAD\"],"
        "\"Installed HardwareID\":[\"USB\\\\\\u00c4\\\"Q\\\\\"],"
        "\"HardwareID\":[\"USB\\\\PAD&REV_1,USB\\\\PAD\"]},\"disableDevice\":true,"
        "\"installing\":{\"seen\":false,\"devices\":[]},"
        "\"installed\":[{\"entry\":1,\"value\":\"USB\\\\\\u00c4\\\"Q\\\\\",\"present\":true}],"
        "\"removal\":{\"action\":\"disable\",\"devices\":[{\"text\":\"USB\\\\PAD&REV_1,USB\\\\PAD\",\"entry\":1,"
        "\"instanceId\":\"ROOT\\\\HOST\\\\0001\"}]},"
        "\"warnings\":[W]}],"
        "\"isDeviceInstalling\":0,\"isDeviceInstalled\":1,\"warnings\":[W],\"warningCount\":1,\"noteCount\":0,\"exitCode\":1,"
        "\"reason\":null,\"computer\":\"TILL-042\",\"time\":\"2027-01-02T03:04:05Z\",\"version\":\""
        QUORVEL_VERSION_TEXT "\",\"fileVersion\":\"" QUORVEL_VERSION_DOTTED "\",\"sha256\":\"afc9b98a4b1956cc9065701591f882756a968fa7665319244efaded93762336f\"}";
    // The warning is given once for its section and once for the file, yet warningCount is 1: the
    // count is of warnings, not of places.
    const std::string warning =
        "{\"line\":5,\"section\":\"Pad\",\"note\":false,\"message\":\"\\\"Installing HardwareID 1=USB\\\\PAD\\\" "
        "matches no device: it is one of the IDs of the present device \\\"USB\\\\PAD&REV_1,USB\\\\PAD\\\", but "
        "values are compared with a device's whole text\",\"fix\":\"paste the whole text: Installing HardwareID "
        "1=USB\\\\PAD&REV_1,USB\\\\PAD\"}";
    std::string document = expected;
    // Replaces the markers until none is left. It ends because the inserted text holds no "[W]" of
    // its own; 3 is the marker's length.
    for (size_t at; (at = document.find("[W]")) != std::string::npos;) document.replace(at, 3, "[" + warning + "]");
    EXPECT_EQ(out_[0], document);

    std::remove(path_.c_str());
    EXPECT_EQ(Probe({"check", "--json", path_}), PROBE_EXIT_CANNOT_WORK);
    // With no file there are no sections, answers or warnings to give, and the hash is null. The
    // fields that identify the PC, the time and the probe stay, so a collected document can still
    // be assigned.
    EXPECT_EQ(out_, Lines{"{\"command\":\"check\",\"file\":\"" + path_ + "\",\"found\":false,\"exitCode\":2,"
                          "\"reason\":\"the configuration file was not found\",\"computer\":\"TILL-042\","
                          "\"time\":\"2027-01-02T03:04:05Z\",\"version\":\"" QUORVEL_VERSION_TEXT "\",\"fileVersion\":\""
                          QUORVEL_VERSION_DOTTED "\",\"sha256\":null}"});
}

// Sets up three kinds of entry at once: a named device that is disabled, a device with a problem
// code and unprintable bytes, and a class whose set cannot be opened.
TEST_F(ProbeWarnings, JsonDocumentOfTheListing) {
    DWORD pad = Add(kUsb, {"USB\\A", "USB\\B"});
    // Two names are given and the document's "description" shows the first, the friendly one. The
    // second would be used if the first were empty, as ListGivesNameInstanceAndState shows.
    host::SetDeviceNames(pad, "USB Keypad", "USB Input Device");
    host::SetDeviceInstanceId(pad, "USB\\VID_1\\7&1");
    // The disabled state appears twice in the document, as the word "disabled" and as problem
    // number 22. For other problems the word itself carries the number, as in "problem 28".
    host::SetDeviceState(pad, host::DeviceState::Disabled);
    DWORD odd = Add(kHid, {std::string("HID\\\x01\x7F\xFF")});
    host::SetDeviceProblem(odd, 28);
    // A class that could not be opened has opened false and empty lists, which a reader can tell
    // from a class without devices.
    host::FailEveryCall("SetupDiGetClassDevsA", host::ClassName(kMouse));
    host::SetComputerName("TILL-042");
    host::SetSystemTime(SYSTEMTIME{2027, 1, 6, 2, 3, 4, 5, 678});
    EXPECT_EQ(Probe({"list", "--json"}), PROBE_EXIT_CLEAN);
    ASSERT_EQ(out_.size(), 1u);
    EXPECT_EQ(out_[0],
              "{\"command\":\"list\",\"classes\":["
              "{\"class\":\"USB\",\"opened\":true,\"devices\":[\"USB\\\\A,USB\\\\B\"],\"details\":["
              "{\"text\":\"USB\\\\A,USB\\\\B\",\"description\":\"USB Keypad\",\"instanceId\":\"USB\\\\VID_1\\\\7&1\","
              "\"state\":\"disabled\",\"problem\":22}]},"
              "{\"class\":\"1394\",\"opened\":true,\"devices\":[],\"details\":[]},"
              "{\"class\":\"HID\",\"opened\":true,\"devices\":[\"HID\\\\\\u0001\\u007f\\u00ff\"],\"details\":["
              "{\"text\":\"HID\\\\\\u0001\\u007f\\u00ff\",\"description\":null,\"instanceId\":\"ROOT\\\\HOST\\\\0002\","
              "\"state\":\"problem 28\",\"problem\":28}]},"
              "{\"class\":\"Display\",\"opened\":true,\"devices\":[],\"details\":[]},"
              "{\"class\":\"Keyboard\",\"opened\":true,\"devices\":[],\"details\":[]},"
              "{\"class\":\"Mouse\",\"opened\":false,\"devices\":[],\"details\":[]},"
              "{\"class\":\"Printer\",\"opened\":true,\"devices\":[],\"details\":[]},"
              "{\"class\":\"Media\",\"opened\":true,\"devices\":[],\"details\":[]},"
              "{\"class\":\"Net\",\"opened\":true,\"devices\":[],\"details\":[]},"
              "{\"class\":\"Unknown\",\"opened\":true,\"devices\":[],\"details\":[]}],"
              "\"computer\":\"TILL-042\",\"time\":\"2027-01-02T03:04:05Z\"}");
}

// The check's notion of a header and a key is the reader's: on the files
// where Windows' reader differs from a naive one, and on random files made
// of the characters the grammar cares about, the value the check takes the
// reader to give is the one the host's profile functions give.
TEST_F(ProbeWarnings, CheckReadsTheFileAsTheReaderDoes) {
    // Hand-written files for the points where a simple reader would go wrong: a mark before a
    // header or a comment, a header without its closing bracket, a second bracket, keys before any
    // section, doubled keys and sections, an empty value and a quoted one.
    std::vector<std::string> files = {
        "\xEF\xBB\xBF[S]\nkey=1\n[A]\nkey=2\n",
        "\xEF\xBB\xBF; note\n[S]\nkey=1\n",
        "[A]\nkey=1\n[S\nkey=2\nk=3\n",
        "[S]]\nkey=1\n[S] ; [old]\nkey=2\n[S]\nkey=3\n",
        "key=0\n[S]\nkey=\nkey=1\nk = \" v \" \n[s]\nk=2\n",
    };
    const char withNul[] = "[S]\nkey=a\0b\n[A\0]\nk=1\r\n[A]\rk=2";
    // sizeof counts the whole array with its embedded NULs; 1 is taken off for the terminator that
    // the compiler adds. A plain conversion from the array would stop after "key=a".
    files.push_back(std::string(withNul, sizeof withNul - 1));
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("[A]\r\nkey=1\r\n[S]]\r\nk=\xE4\r\n")) utf16 += std::string(1, c) + '\0';
    files.push_back(utf16);
    // A fixed seed, and a generator whose sequence the C++ standard lays down: each run makes the
    // same files, so a failure can be repeated.
    std::mt19937 random(2024);
    // The literal holds a NUL on purpose of the grammar: with it there are 16 characters to choose
    // from, which is sizeof less the terminator. Measuring it with strlen would cut it at the NUL
    // and lose the letters behind.
    const char alphabet[] = "[]=;'\" \t\r\n\0SAkey";
    for (int i = 0; i < 300; ++i) {
        // Every fourth file begins with the UTF-8 mark, 75 of the 300.
        std::string content = (i % 4 == 0) ? "\xEF\xBB\xBF" : "";
        size_t length = random() % 120;
        // Seven characters in eight come from the alphabet, so brackets and equals signs meet
        // often enough to form headers and keys; the eighth is any byte from 0 to 255. The length
        // is 0 to 119, so an empty file can occur.
        for (size_t j = 0; j < length; ++j)
            content += (random() % 8) ? alphabet[random() % (sizeof alphabet - 1)] : (char)(random() % 256);
        files.push_back(content);
    }
    // Besides the plain names these are the ones a header with a second bracket gives, and "s",
    // which must find what "S" finds. The keys likewise hold one in capitals and one that looks
    // like an unclosed header.
    const char *sections[] = {"S", "A", "S]", "S] ; [old", "s"};
    const char *keys[] = {"key", "k", "e", "KEY", "[S"};
    for (const std::string &content : files) {
        Config(content);
        // The check's reader gets the bytes directly, while ReadConfigText reads the file that
        // Config has just written. Both have to start from the same content for the comparison to
        // mean anything.
        std::vector<char> bytes(content.begin(), content.end());
        for (const char *section : sections) {
            for (const char *key : keys) {
                char buffer[CFG_TEXT_SIZE];
                bool read = ReadConfigText(section, key, buffer);
                std::string value;
                bool linted = LintReadValue(bytes, section, key, &value);
                // Compares first whether a value was found at all, for each of the 25 pairs of
                // section and key. The content is printed with its control bytes escaped, so a
                // random file that fails can be copied into the list above.
                ASSERT_EQ(linted, read) << testing::PrintToString(content) << " [" << section << "] " << key;
                // The texts are compared only when both readers found the key; the line above has
                // already made sure that they agree on that.
                if (read) {
                    ASSERT_EQ(value, buffer) << testing::PrintToString(content);
                }
            }
        }
    }
}

// ---- The sample configuration of docs/.

class SampleConfig : public DeviceTest {
protected:
    // GoogleTest calls this override alone, so the base set-up has to be called by hand, and
    // before Config. If an assertion fails in here, the test body is not run, so no test goes on
    // without the sample.
    void SetUp() override {
        DeviceTest::SetUp();
        // Opened as binary so that the line ends reach the readers as they are in the shipped
        // file.
        std::ifstream in(QUORVEL_DOCS_DIR "/Quorvel.CFG", std::ios::binary);
        ASSERT_TRUE(in.good());
        std::stringstream text;
        text << in.rdbuf();
        Config(text.str());
    }
};

TEST_F(SampleConfig, SystemSectionHoldsEveryKeyWithItsDefault) {
    // Pairs a key with the value the program would use without it. The intervals are taken from
    // the program's own constants, so changing a default without changing the sample fails here.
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
    // The list is read by number until an entry is absent: 1 and 2 exist, and 3 must fail, which
    // shows that the sample has exactly two device sections in its list.
    ASSERT_TRUE(ReadDeviceSectionName(1, value));
    EXPECT_STREQ(value, "Keypad");
    ASSERT_TRUE(ReadDeviceSectionName(2, value));
    EXPECT_STREQ(value, "Keypad HID");
    EXPECT_FALSE(ReadDeviceSectionName(3, value));

    ASSERT_TRUE(ReadConfigText("Keypad", "Class", value));
    EXPECT_STREQ(value, "USB");
    ASSERT_TRUE(ReadConfigText("Keypad HID", "Class", value));
    EXPECT_STREQ(value, "HID");
    // The fallback 7 is neither 0 nor 1, so each of these values can only have come from the file.
    EXPECT_EQ(ReadConfigInt("Keypad", "Disable Device", 7), 0u);
    EXPECT_EQ(ReadConfigInt("Keypad HID", "Disable Device", 7), 1u);

    // The number is put in for %d, so this reads "Installing HardwareID 1". The value holds both
    // IDs of the device with a comma between them, the whole text that the listing would print.
    ASSERT_TRUE(ReadConfigListEntry("Keypad", "Installing HardwareID %d", 1, value));
    EXPECT_STREQ(value, "USB\\VID_1234&PID_5678&REV_0100,USB\\VID_1234&PID_5678");
    // Each list has to end where the sample says it does. An extra entry would be one more device
    // to wait for or to remove.
    EXPECT_FALSE(ReadConfigListEntry("Keypad", "Installing HardwareID %d", 2, value));
    EXPECT_FALSE(ReadConfigListEntry("Keypad HID", "Installing HardwareID %d", 1, value));
    ASSERT_TRUE(ReadConfigListEntry("Keypad", "Installed HardwareID %d", 2, value));
    EXPECT_STREQ(value, "USB\\VID_1234&PID_5678&REV_0100&MI_01,USB\\VID_1234&PID_5678&MI_01");
    EXPECT_FALSE(ReadConfigListEntry("Keypad", "Installed HardwareID %d", 3, value));
    EXPECT_FALSE(ReadConfigListEntry("Keypad", "HardwareID %d", 2, value));
}

// Plays the plug of the described keypad one device at a time and watches the two answers change,
// then runs the real removal. The built-in keyboard is there to show that a sample without a
// Keyboard section leaves it alone.
TEST_F(SampleConfig, RepairsTheKeypadItDescribes) {
    const std::string usb = "USB\\VID_1234&PID_5678";
    const std::string hid = "HID\\VID_1234&PID_5678";
    DWORD builtin = Add(kKeyboard, {"ACPI\\PNP0303"});
    DWORD installing = Add(kUsb, {usb + "&REV_0100", usb});
    EXPECT_EQ(IsDeviceInstalling(), 1);
    EXPECT_EQ(IsDeviceInstalled(), 0);

    DWORD first = Add(kUsb, {usb + "&REV_0100&MI_00", usb + "&MI_00"});
    DWORD second = Add(kUsb, {usb + "&REV_0100&MI_01", usb + "&MI_01"});
    // Both USB values of [Keypad] are now present, but [Keypad HID] still waits for its own. The
    // installed answer covers all sections together, so the HID device below is what turns it to
    // 1.
    EXPECT_EQ(IsDeviceInstalled(), 0);
    DWORD hidDevice = Add(kHid, {hid + "&REV_0100&MI_01", hid + "&MI_01"});
    EXPECT_EQ(IsDeviceInstalled(), 1);

    // One call handles both sections with their different settings: the USB device named by
    // HardwareID 1 is removed, and the HID device is disabled because its section has Disable
    // Device=1.
    RemoveDevice();
    EXPECT_EQ(host::GetDeviceState(second), host::DeviceState::Removed);
    EXPECT_EQ(host::GetDeviceState(hidDevice), host::DeviceState::Disabled);
    // The first interface is in the Installed list but not in the HardwareID list: it is waited
    // for and left in place. The installing form is likewise recognised and not touched.
    for (DWORD untouched : {builtin, installing, first}) {
        EXPECT_EQ(host::GetDeviceState(untouched), host::DeviceState::Present);
    }
}

// The shipped sample is what a technician copies: the probe finds nothing
// to warn about in it, with the keypad it describes plugged in.
TEST_F(SampleConfig, ProbeFindsNothingToWarnAbout) {
    const std::string usb = "USB\\VID_1234&PID_5678";
    const std::string hid = "HID\\VID_1234&PID_5678";
    // All four devices that the sample names are added, since a value that matches a device only
    // in part would bring a warning, and no match at all a note.
    Add(kUsb, {usb + "&REV_0100", usb});
    Add(kUsb, {usb + "&REV_0100&MI_00", usb + "&MI_00"});
    Add(kUsb, {usb + "&REV_0100&MI_01", usb + "&MI_01"});
    Add(kHid, {hid + "&REV_0100&MI_01", hid + "&MI_01"});
    // This fixture comes from DeviceTest and not from ProbeTest, so it has no out_ and calls
    // RunProbeWords itself.
    Lines out;
    EXPECT_EQ(RunProbeWords({"check", path_}, &out), PROBE_EXIT_CLEAN);
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[out.size() - 2], "No warnings: Windows reads this file as it is written.");
    EXPECT_EQ(out.back(), "Exit code 0: clean");
}

// The instance command reads the two marks a copy leaves: its window's class
// and the start mutex.  Either may be another program's.
struct InstanceCase {
    const char *name;
    // Another program owns a window of the class that Quorvel uses for its main window.
    bool window;
    bool mutex;   // held by another program of this user
    bool denied;  // held by a program of another user: the open is refused
    Lines expected;
    // The document's beginning and its time are the same for every case and are added in the test.
    std::string json;  // the document behind its time
};

class ProbeInstanceTest : public ProbeTest, public ::testing::WithParamInterface<InstanceCase> {};

// Runs the command twice over the same marks, in the plain form and as a document, so the two
// forms cannot tell different stories.
TEST_P(ProbeInstanceTest, SaysWhichMarksAreHeld) {
    const InstanceCase &c = GetParam();
    if (c.window) host::AddForeignWindow(MAIN_WINDOW_CLASS, "Squatter");
    if (c.mutex) host::HoldMutexElsewhere(START_MUTEX_NAME, true);
    // The refusal is made by failing the open with the access error, which the probe has to report
    // as held by another user and not as free.
    if (c.denied) host::FailEveryCall("OpenMutexA", "", ERROR_ACCESS_DENIED);
    EXPECT_EQ(Probe({"Instance"}), PROBE_EXIT_CLEAN);
    EXPECT_EQ(out_, c.expected);
    // The command opens the mutex to look at it and has to close it again. A handle left open
    // would keep the name in existence and could make a starting copy believe that another one
    // runs.
    EXPECT_EQ(host::LedgerCount("mutex"), 0);

    // The same report as one document, with the fleet's computer and time.
    host::SetComputerName("TILL-042");
    host::SetSystemTime(SYSTEMTIME{2027, 1, 6, 2, 3, 4, 5, 678});
    EXPECT_EQ(Probe({"instance", "--json"}), PROBE_EXIT_CLEAN);
    EXPECT_EQ(out_, Lines{"{\"command\":\"instance\",\"computer\":\"TILL-042\",\"time\":\"2027-01-02T03:04:05Z\"," +
                          c.json + "}"});
    EXPECT_EQ(host::LedgerCount("mutex"), 0);
}

// The names are written out here while the test sets the marks up with the program's constants, so
// a changed class or mutex name shows as a failure.
const char kNoWindow[] = "Window KorvanQuorvel4ForwardWndClass: none";
const char kWindow[] = "Window KorvanQuorvel4ForwardWndClass: present, title \"Squatter\"";
const char kFree[] = "Mutex Local\\KorvanQuorvel4ForwardMutex: free";
const char kHeld[] = "Mutex Local\\KorvanQuorvel4ForwardMutex: held";
const char kDenied[] =
    "Mutex Local\\KorvanQuorvel4ForwardMutex: held by a program of another user (access denied)";
// Used for a mutex that is held and for one that is denied: with a window present, both mean that
// a start would end at once.
const char kRuns[] = "A copy of Quorvel runs (or another program holds both names): a start ends at once, "
                     "'Quorvel.exe Close' closes that window.";
// Shared by the held and the denied mutex without a window. The text leaves open who holds it,
// since the name alone cannot tell.
const char kMutexOnly[] = "The mutex without a window: a copy is starting or ending, or another program holds the "
                          "name. While it stays held, a start ends at once.";
const char kNoWindowJson[] = "\"window\":{\"present\":false,\"title\":null}";
const char kWindowJson[] = "\"window\":{\"present\":true,\"title\":\"Squatter\"}";

// "running" is true only when a window is present and the mutex is held or denied. The window
// alone gives false, although a start would end at once there too, which is why that case has a
// text of its own. The case names serve as test names directly and so consist of letters alone.
INSTANTIATE_TEST_SUITE_P(
    Marks, ProbeInstanceTest,
    ::testing::Values(
        InstanceCase{"Neither", false, false, false, {kNoWindow, kFree, "Neither is held: Quorvel can start."},
                     std::string(kNoWindowJson) + ",\"mutex\":\"free\",\"running\":false"},
        InstanceCase{"Both", true, true, false, {kWindow, kHeld, kRuns},
                     std::string(kWindowJson) + ",\"mutex\":\"held\",\"running\":true"},
        InstanceCase{"WindowAndDenied", true, false, true, {kWindow, kDenied, kRuns},
                     std::string(kWindowJson) + ",\"mutex\":\"denied\",\"running\":true"},
        InstanceCase{"WindowOnly", true, false, false,
                     {kWindow, kFree,
                      "A window of Quorvel's class without the mutex: another program made it, or an older "
                      "Quorvel runs; a start ends at once and 'Quorvel.exe Close' goes to that window."},
                     std::string(kWindowJson) + ",\"mutex\":\"free\",\"running\":false"},
        InstanceCase{"MutexOnly", false, true, false, {kNoWindow, kHeld, kMutexOnly},
                     std::string(kNoWindowJson) + ",\"mutex\":\"held\",\"running\":false"},
        InstanceCase{"DeniedOnly", false, false, true, {kNoWindow, kDenied, kMutexOnly},
                     std::string(kNoWindowJson) + ",\"mutex\":\"denied\",\"running\":false"}),
    [](const ::testing::TestParamInfo<InstanceCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace devtest

namespace devtest {
namespace {

// ---- The command line, the plain output's safety and the watch.

TEST_F(ProbeTest, HelpAndVersionEndWithZeroAndAnUnknownOptionIsNamed) {
    // The help words are matched without regard to case as well. Asking for the usage ends with 0,
    // while getting it for a wrong command line ends with PROBE_EXIT_USAGE, although both print
    // the same text.
    for (const char *word : {"--help", "-h", "/?", "-H"}) {
        EXPECT_EQ(Probe({word}), PROBE_EXIT_CLEAN) << word;
        ASSERT_FALSE(out_.empty());
        EXPECT_EQ(out_[0].rfind("Usage: QuorvelProbe list [--json]", 0), 0u) << word;
    }
    // Help wins over the command it follows, so no file is looked for.
    EXPECT_EQ(Probe({"check", "--help"}), PROBE_EXIT_CLEAN);
    EXPECT_EQ(Probe({"--version"}), PROBE_EXIT_CLEAN);
    EXPECT_EQ(out_, Lines{"QuorvelProbe " QUORVEL_VERSION_DOTTED});
    // An option that does not exist is reported as such and not taken for a file name, even when a
    // file follows it.
    EXPECT_EQ(Probe({"check", "--jsn", path_}), PROBE_EXIT_USAGE);
    ASSERT_FALSE(out_.empty());
    EXPECT_EQ(out_[0], "Unknown option: --jsn");
    EXPECT_EQ(out_[1].rfind("Usage: QuorvelProbe list [--json]", 0), 0u);
}

// A device's text cannot start a line of its own in the plain output.
TEST_F(ProbeTest, ControlBytesOfADeviceAreWrittenVisibly) {
    // The text holds line ends around a header of another class, and the name holds one before
    // [Mouse]. Printed as they are, they would add a class header and a device that do not exist.
    DWORD dev = Add(kUsb, {"USB\\A\r\n[Keyboard]\r\nKBD\\FAKE\t\x7F"});
    host::SetDeviceNames(dev, "Pad\n[Mouse]", "");
    EXPECT_EQ(Probe({"list"}), PROBE_EXIT_CLEAN);
    EXPECT_EQ(out_[5], "USB\\A\\x0D\\x0A[Keyboard]\\x0D\\x0AKBD\\FAKE\\x09\\x7F");
    EXPECT_EQ(out_[6], "; Pad\\x0A[Mouse]; instance ROOT\\HOST\\0001; working");
    int headers = 0;
    // Adds 1 for each line that is exactly the header. One is the real class; a second would have
    // come from the device's text.
    for (const std::string &line : out_) headers += line == "[Keyboard]";
    EXPECT_EQ(headers, 1);

    // The same device seen by the check, whose report has other lines in which a device's text
    // could appear.
    Config("[Remove Device]\nDevice 1=Pad\n[Pad]\nClass=USB\nInstalling HardwareID 1=x\n");
    EXPECT_EQ(Probe({"check", path_}), PROBE_EXIT_CLEAN);
    for (const std::string &line : out_) {
        // char may be signed, and a byte from 0x80 up would then be negative and count as smaller
        // than 0x20. The cast keeps the test to the true control bytes.
        for (char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << line;
    }
}

// A class, a text to match, or both narrow the list; the devices stay
// under their class headers, and a class shown without a device says why.
TEST_F(ProbeTest, ListNarrowedByClassAndText) {
    // Three devices that each carry the searched texts in a different place: pid_5678 is in two
    // texts, "Keypad" in one friendly name and "PADDED" in one instance ID.
    DWORD pad = Add(kUsb, {"USB\\VID_1234&PID_5678"});
    host::SetDeviceNames(pad, "", "USB Composite Device");
    DWORD keys = Add(kHid, {"HID\\VID_1234&PID_5678&MI_00"});
    host::SetDeviceNames(keys, "Keypad buttons", "");
    DWORD hub = Add(kUsb, {"USB\\ROOT_HUB20"});
    host::SetDeviceInstanceId(hub, "USB\\ROOT_HUB20\\4&PADDED");
    Add(kKeyboard, {"ACPI\\PNP0303"});
    // The comment block stays in front however much the list is narrowed, so the table below holds
    // just what follows it.
    const Lines head = {
        "; Present devices by class.  Each line under [<class>] is the hardware-ID",
        "; text of one device, exactly as a HardwareID value of the configuration",
        "; must spell it; the comment below it gives the device's name, its",
        "; instance ID and its state.",
    };
    // With --match alone, a class without a matching device is left out, and if none is left one
    // line says so. A class that is named by a word is shown in any case, with a line saying
    // whether it has no device or none that matches. Class and text may come in either order.
    const struct {
        Lines words;
        Lines body;
    } cases[] = {
        {{"hid"},
         {"[HID]", "HID\\VID_1234&PID_5678&MI_00", "; Keypad buttons; instance ROOT\\HOST\\0002; working"}},
        {{"Mouse"}, {"[Mouse]", "; no present device"}},
        // The text, the name and the instance ID are each searched.
        {{"--match", "pid_5678"},
         {"[USB]", "USB\\VID_1234&PID_5678", "; USB Composite Device; instance ROOT\\HOST\\0001; working", "[HID]",
          "HID\\VID_1234&PID_5678&MI_00", "; Keypad buttons; instance ROOT\\HOST\\0002; working"}},
        {{"--match", "KEYPAD"},
         {"[HID]", "HID\\VID_1234&PID_5678&MI_00", "; Keypad buttons; instance ROOT\\HOST\\0002; working"}},
        {{"--match", "padded", "usb"},
         {"[USB]", "USB\\ROOT_HUB20", "; (no name); instance USB\\ROOT_HUB20\\4&PADDED; working"}},
        {{"Keyboard", "--match", "pid"}, {"[Keyboard]", "; no present device matches \"pid\""}},
        {{"--match", "VID_9999"}, {"; no present device of any class matches \"VID_9999\""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        // The command goes in front of each case's words, so the table holds the narrowing alone.
        Lines words = {"list"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(Probe(words), PROBE_EXIT_CLEAN);
        Lines expected = head;
        expected.insert(expected.end(), c.body.begin(), c.body.end());
        EXPECT_EQ(out_, expected);
    }

    // The document holds the classes the text shows.
    host::FailEveryCall("SetupDiGetClassDevsA", host::ClassName(kMouse));
    EXPECT_EQ(Probe({"list", "--json", "--match", "keypad"}), PROBE_EXIT_CLEAN);
    // The matching class is found first, and its device list is checked without the rest of its
    // details.
    ASSERT_EQ(out_.size(), 1u);
    EXPECT_EQ(out_[0].rfind("{\"command\":\"list\",\"classes\":[{\"class\":\"HID\",\"opened\":true,"
                            "\"devices\":[\"HID\\\\VID_1234&PID_5678&MI_00\"],\"details\":[{\"text\":",
                            0),
              0u)
        << out_[0];
    // A set that cannot be opened may hold a device that matches: it is shown.
    EXPECT_NE(out_[0].find("},{\"class\":\"Mouse\",\"opened\":false,\"devices\":[],\"details\":[]}],"),
              std::string::npos)
        << out_[0];
}

// A text of a device is written so that it can pass for no other part of a
// line: control bytes, and the bytes that would make it a header, a
// comment, a field separator or an indent, are written as \xNN.
TEST(ProbeVisibleText, EscapesWhatCouldReadAsAnotherPartOfTheLine) {
    // The rule read from the cases: a bracket is escaped at the beginning alone, a semicolon at
    // the beginning or before a blank, and blanks at either end or in runs of two or more. "a;b"
    // and "HID Keyboard Device" pass unchanged, since neither can be taken for a separator of the
    // listing.
    const struct {
        std::string text;
        std::string visible;
    } cases[] = {
        {"USB\\VID_1234&PID_5678", "USB\\VID_1234&PID_5678"},
        {"[HID]", "\\x5BHID]"},
        {"USB\\[HID]", "USB\\[HID]"},
        {"; (no name); instance ROOT\\FAKE\\0000; working",
         "\\x3B (no name)\\x3B instance ROOT\\FAKE\\0000\\x3B working"},
        {";x", "\\x3Bx"},
        {"a;b", "a;b"},
        {"  instance X  = Installing HardwareID 1 of [S]",
         "\\x20\\x20instance X\\x20\\x20= Installing HardwareID 1 of [S]"},
        {"HID Keyboard Device", "HID Keyboard Device"},
        {" lead", "\\x20lead"},
        {"trail ", "trail\\x20"},
        {" ", "\\x20"},
        {"a   b", "a\\x20\\x20\\x20b"},
        {std::string("A\r\n[B]\t\x7F\x01", 9), "A\\x0D\\x0A[B]\\x09\\x7F\\x01"},
        {"", ""},
    };
    // PrintToString shows the input with its control bytes escaped, so the failing case can be
    // told from its neighbours.
    for (const auto &c : cases) EXPECT_EQ(VisibleText(c.text), c.visible) << testing::PrintToString(c.text);
}

// The forged texts of a device's text, name and instance ID make no header,
// no comment line and no field of their own in the listing.
TEST_F(ProbeTest, ListLinesCannotBeForgedByADevice) {
    // One plain device, then three whose text or name copies a part of the listing. The plain one
    // shows what a real entry looks like beside them.
    Add(kUsb, {"USB\\PAD"});
    Add(kUsb, {"[HID]"});
    Add(kUsb, {"; (no name); instance ROOT\\FAKE\\0000; working"});
    DWORD named = Add(kUsb, {"USB\\NAMED"});
    // A name is followed by "; instance" in its comment line. With its own semicolons written as
    // \x3B, the real instance ID is the only one behind a plain semicolon.
    host::SetDeviceNames(named, "Pad; instance ROOT\\FAKE\\0001; working", "");
    EXPECT_EQ(Probe({"list", "USB"}), PROBE_EXIT_CLEAN);
    const Lines expected = {
        "[USB]",
        "USB\\PAD",
        "; (no name); instance ROOT\\HOST\\0001; working",
        "\\x5BHID]",
        "; (no name); instance ROOT\\HOST\\0002; working",
        "\\x3B (no name)\\x3B instance ROOT\\FAKE\\0000\\x3B working",
        "; (no name); instance ROOT\\HOST\\0003; working",
        "USB\\NAMED",
        "; Pad\\x3B instance ROOT\\FAKE\\0001\\x3B working; instance ROOT\\HOST\\0004; working",
    };
    // Skips the four lines of the comment block. The class word leaves [USB] as the only header,
    // so a forged one would show at once.
    EXPECT_EQ(Lines(out_.begin() + 4, out_.end()), expected);
}

// Beside its text, each listed device has its name (friendly name, else
// description), instance ID and state.
TEST_F(ProbeTest, ListGivesNameInstanceAndState) {
    // The three devices cover the choice of the name and of the state: no friendly name and so the
    // description, both names and so the friendly one, and neither; working, disabled and a
    // problem with its number.
    DWORD pad = Add(kHid, {"HID\\PAD&MI_00"});
    host::SetDeviceNames(pad, "", "HID Keyboard Device");
    host::SetDeviceInstanceId(pad, "HID\\PAD&MI_00\\7&2A&0&0000");
    DWORD named = Add(kHid, {"HID\\PAD&MI_01"});
    host::SetDeviceNames(named, "Keypad buttons", "HID-compliant device");
    host::SetDeviceState(named, host::DeviceState::Disabled);
    DWORD broken = Add(kHid, {"HID\\PAD&MI_02"});
    host::SetDeviceProblem(broken, 10);

    EXPECT_EQ(Probe({"list"}), PROBE_EXIT_CLEAN);
    // Gathers the lines between [HID] and the next header. A device's text cannot end the loop
    // early, because a bracket at its beginning is written as \x5B.
    Lines hid;
    for (size_t i = 0; i < out_.size(); ++i) {
        if (out_[i] != "[HID]") continue;
        for (size_t k = i + 1; k < out_.size() && out_[k][0] != '['; ++k) hid.push_back(out_[k]);
    }
    EXPECT_EQ(hid, (Lines{"HID\\PAD&MI_00", "; HID Keyboard Device; instance HID\\PAD&MI_00\\7&2A&0&0000; working",
                          "HID\\PAD&MI_01", "; Keypad buttons; instance ROOT\\HOST\\0002; disabled",
                          "HID\\PAD&MI_02", "; (no name); instance ROOT\\HOST\\0003; problem 10"}));
}

// A UTF-8 mark in front of the only device section's header loses that
// section on Windows: the configuration cannot work.
TEST_F(ProbeTest, MarkedFileWhoseEveryDeviceSectionIsLostCannotWork) {
    Add(kUsb, {"USB\\PAD"});
    EXPECT_EQ(Check("\xEF\xBB\xBF[Pad]\nClass=USB\nInstalling HardwareID 1=USB\\PAD\n[Remove Device]\nDevice 1=Pad\n"),
              PROBE_EXIT_CANNOT_WORK);
    EXPECT_EQ(out_.back(), "Exit code 2: the configuration cannot work: no device section has a known class");
    // The section has no Class on Windows: nothing to wait for, nothing found.
    EXPECT_EQ(Answers(), "01");
}

// The checks decide from one read of the file, kept only when the file was
// the same before and after it; a read that cannot be shown whole decides
// nothing, and the check says so and cannot pass.
TEST_F(ProbeTest, FileHeldOrChangedDuringTheReadCannotWork) {
    Add(kUsb, {"USB\\PAD"});
    // Held stands for a file that another program keeps open, Emptied for one that is cut while it
    // is read. Both have to end in the same way, as neither gives a whole file.
    for (host::FileFault fault : {host::FileFault::Held, host::FileFault::Emptied}) {
        SCOPED_TRACE(fault == host::FileFault::Held ? "held" : "emptied");
        // Written anew in each pass, before the fault is set, so that each pass starts from a good
        // file. All three lists name the present device, so a whole read would answer 1 and 1.
        Config("[Remove Device]\nDevice 1=Pad\n[Pad]\nClass=USB\nInstalling HardwareID 1=USB\\PAD\n"
               "Installed HardwareID 1=USB\\PAD\nHardwareID 1=USB\\PAD\n");
        host::FaultFileFromRead(1, fault);
        EXPECT_EQ(Probe({"check", path_}), PROBE_EXIT_CANNOT_WORK);
        EXPECT_EQ(out_.back(), "Exit code 2: the configuration cannot work: the file could not be read whole: "
                               "another program holds it, or it changed while it was read; check again");
        // Both answers fall to 0, since a repair must be neither started nor carried out on the
        // strength of a file that was read in part.
        EXPECT_EQ(Answers(), "00");
        // Lets the file go at the end of each pass, so that the next one can write and read it
        // again.
        host::ReleaseHeldFiles();
    }
}

// A marked file needs the copy for Windows' reading: without it the check
// never passes Wine's verdict off as Windows', and says why.
TEST_F(ProbeTest, MarkedFileWithoutACopyForWindowsIsNotChecked) {
    Add(kUsb, {"USB\\PAD"});
    const std::string marked = "\xEF\xBB\xBF; Pad\n[Remove Device]\nDevice 1=Pad\n[Pad]\nClass=USB\n"
                               "Installing HardwareID 1=USB\\PAD\n";
    gbProbeTempFileWorks = false;
    // The result is kept and the switch set back before anything is checked: it is a variable of
    // the whole test program, and a failed assertion in between would leave it cleared for the
    // tests that follow.
    const int code = Check(marked);
    gbProbeTempFileWorks = true;
    EXPECT_EQ(code, PROBE_EXIT_CANNOT_WORK);
    const std::string why = "Windows' reading could not be checked: the file begins with a UTF-8 mark, which Windows "
                            "reads otherwise than the reader here, and no copy for Windows' reading could be made in "
                            "the temporary folder or a fallback folder";
    // The reason has to appear twice in the plain report, as a line about Windows and as the
    // reason for the exit code.
    EXPECT_NE(std::find(out_.begin(), out_.end(), "On Windows: not checked: " + why + ". The exit code is 2."),
              out_.end());
    EXPECT_EQ(out_.back(), "Exit code 2: the configuration cannot work: " + why);
    gbProbeTempFileWorks = false;
    EXPECT_EQ(Probe({"check", "--json", path_}), PROBE_EXIT_CANNOT_WORK);
    gbProbeTempFileWorks = true;
    ASSERT_EQ(out_.size(), 1u);
    // The document says that the reading was not checked, with its reason, so a script does not
    // have to infer it from the exit code.
    EXPECT_NE(out_[0].find("\"windows\":{\"checked\":false,\"reason\":\"Windows' reading could not be checked"),
              std::string::npos);
    // With the copy, the same file passes with the note of its mark only.
    EXPECT_EQ(Check(marked), PROBE_EXIT_WARNINGS);
}

// The copy for Windows' reading taken by another program while the check
// reads it: the message names the copy, not the site's file.
TEST_F(ProbeTest, ACopyThatChangedIsNamedAsTheCopy) {
    Add(kUsb, {"USB\\PAD"});
    const std::string marked = "\xEF\xBB\xBF; Pad\n[Remove Device]\nDevice 1=Pad\n[Pad]\nClass=USB\n"
                               "Installing HardwareID 1=USB\\PAD\n";
    // A first run without a fault counts the reads, so that the second can be disturbed at a
    // chosen one.
    host::ClearProfileReads();
    ASSERT_EQ(Check(marked), PROBE_EXIT_WARNINGS);
    int own = 0;
    // Reads of the site's file have path_ as their file; the others go to the copy, whose name
    // changes from run to run.
    for (const host::ProfileRead &read : host::ProfileReads()) own += read.file == path_;
    ASSERT_GT(own, 0);
    // Shows that the first run did read the copy. Otherwise the fault below would lie behind the
    // last read and nothing would be disturbed.
    ASSERT_LT(own, host::ProfileReadCount());
    // The site's file is read first, so with own reads of it the next one, own + 1, is the first
    // of the copy. The site's file is then read whole and only the copy fails.
    host::FaultFileFromRead(own + 1, host::FileFault::Held);
    EXPECT_EQ(Check(marked), PROBE_EXIT_CANNOT_WORK);
    host::ReleaseHeldFiles();
    // The end of the copy's name is random, so the message is compared up to it here and from
    // behind it below.
    EXPECT_EQ(out_.back().rfind("Exit code 2: the configuration cannot work: the copy made for Windows' reading, "
                                "/tmp/quorvel-probe-", 0), 0u) << out_.back();
    EXPECT_NE(out_.back().find(", could not be read whole: another program held it or changed it while it was read; "
                               "check again"), std::string::npos) << out_.back();
}

// The watch runs until its window is closed, so each test has to plan the closing before it starts
// the probe.
class ProbeWatch : public ProbeTest {
protected:
    // Runs the watch until the time, then closes its window as Ctrl+C does.
    int Watch(const Lines &words, DWORD until) {
        // The time is one of the host's clock and not a length, which is why later runs in a test
        // pass host::Now() plus a length. The window's handle is read when the callback runs; at
        // this point the window does not exist yet.
        host::At(until, [] { PostMessageA(ghProbeWatchWnd, WM_CLOSE, 0, 0); });
        return Probe(words);
    }
};

// A device that exists for 300 ms, which no notification announces, is
// caught by the looks of its own; one that Windows reports is seen at once.
TEST_F(ProbeWatch, ShowsADeviceThatExistsForAMoment) {
    // The watch looks every 100 ms. The device comes at 1030 and is seen by the look at 1100, goes
    // at 1330 and is missed at 1400, so its lifetime is given as 1400 - 1100 = 0.30 s. The HID
    // device is announced, so it is shown at 2005 without waiting for the look at 2100.
    Config("[Remove Device]\nDevice 1=Keypad\n[Keypad]\nClass=USB\nInstalling HardwareID 1=usb\\pad&rev_1\n"
           "Installed HardwareID 1=USB\\PAD\nHardwareID 1=USB\\PAD\n");
    Add(kUsb, {"USB\\ROOT_HUB"});
    // The callbacks run inside Watch, while this variable still exists, so they may take it by
    // reference.
    DWORD brief = 0;
    host::At(1030, [&] { brief = Add(kUsb, {"USB\\PAD&REV_1"}); });
    host::At(1330, [&] { host::SetDeviceState(brief, host::DeviceState::Removed); });
    host::At(2005, [] {
        Add(kHid, {"HID\\PAD"});
        host::BroadcastDeviceChange(DBT_DEVNODES_CHANGED, 0);
    });
    EXPECT_EQ(Watch({"watch", path_}, 3000), PROBE_EXIT_CLEAN);
    EXPECT_EQ(out_, (Lines{"; marking the texts named by " + path_,
                           "; watching 1 present devices; a line for each that appears (+) or vanishes (-); Ctrl+C "
                           "ends",
                           "t=1100 + [USB] instance ROOT\\HOST\\0002  = Installing HardwareID 1 of [Keypad]  text "
                           "USB\\PAD&REV_1",
                           "t=1400 - [USB] instance ROOT\\HOST\\0002  lived 0.30 s  = Installing HardwareID 1 of "
                           "[Keypad]  text USB\\PAD&REV_1",
                           "t=2005 + [HID] instance ROOT\\HOST\\0003  text HID\\PAD"}));
    // Ending the watch has to clear the window's handle and free its device sets. A stale handle
    // would receive the closing message of the next run.
    EXPECT_EQ(ghProbeWatchWnd, nullptr);
    EXPECT_EQ(host::LedgerCount("devinfo"), 0);
}

// The two devices have the same text but different classes, and the section that names the text is
// of class USB, so the HID line has no mark. [Other] names it as well, but no Device line names
// [Other], so it adds none. Both devices are seen by the same look at 200.
TEST_F(ProbeWatch, MarksEveryListThatNamesTheText) {
    Config("[Remove Device]\nDevice 1=Keypad\n[Keypad]\nClass=USB\nInstalled HardwareID 1=USB\\PAD\n"
           "HardwareID 1=usb\\pad\n[Other]\nClass=USB\nHardwareID 1=USB\\PAD\n");
    host::At(150, [] { Add(kUsb, {"USB\\PAD"}); });
    host::At(160, [] { Add(kHid, {"USB\\PAD"}); });
    EXPECT_EQ(Watch({"watch", path_}, 500), PROBE_EXIT_CLEAN);
    ASSERT_EQ(out_.size(), 4u);
    EXPECT_EQ(out_[2], "t=200 + [USB] instance ROOT\\HOST\\0001  = Installed HardwareID 1 of [Keypad]  = "
                       "HardwareID 1 of [Keypad]  text USB\\PAD");
    EXPECT_EQ(out_[3], "t=200 + [HID] instance ROOT\\HOST\\0002  text USB\\PAD");

    // A file named for marking has to exist. The watch does not start without it and ends with the
    // usage code, though without printing the usage.
    EXPECT_EQ(Probe({"watch", dir_ + "/absent.CFG"}), PROBE_EXIT_USAGE);
    EXPECT_EQ(out_, Lines{"Configuration file not found: " + dir_ + "/absent.CFG"});
}


// A device's text cannot pass for an instance ID, a lifetime, a mark or a
// line of its own: it comes last in its line, after "  text ", and only
// what the file's lists name is marked.
TEST_F(ProbeWatch, TextsCannotForgeTheFieldsOfALine) {
    // The Installing value itself contains something that looks like a mark. The device that has
    // exactly this text, in other letter case, earns the one real mark, and the imitation stays
    // inside the text.
    Config("[Remove Device]\nDevice 1=Keypad\n[Keypad]\nClass=USB\n"
           "Installing HardwareID 1=USB\\PAD  = HardwareID 1 of [Keypad]\n");
    struct Case {
        std::string text;
        std::string marks;  // what the head of its line ends with
    } cases[] = {
        {"USB\\X  instance ROOT\\FAKE\\0000  = Installing HardwareID 1 of [Keypad]", ""},
        {"USB\\X  lived 9.99 s  text USB\\PAD", ""},
        {"USB\\X\r\nt=200 + [USB] instance ROOT\\FAKE\\0000  text USB\\PAD", ""},
        {"usb\\pad  = HardwareID 1 of [Keypad]", "  = Installing HardwareID 1 of [Keypad]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The clock runs on from case to case, so each one plans its events from the present time.
        // The runs last 600 ms, so the looks stay on whole hundreds.
        DWORD start = host::Now();
        DWORD dev = 0;
        host::At(start + 150, [&] { dev = Add(kUsb, {c.text}); });
        host::At(start + 450, [&] { host::SetDeviceState(dev, host::DeviceState::Removed); });
        ASSERT_EQ(Watch({"watch", path_}, start + 600), PROBE_EXIT_CLEAN);
        // Two lines of introduction, one for the arrival and one for the departure. A line end
        // that got through from a text would make a fifth.
        ASSERT_EQ(out_.size(), 4u);
        // Builds the instance ID the host gave: the device's number with zeros in front up to four
        // digits, so device 3 gives ROOT\HOST\0003.
        const std::string instance = "ROOT\\HOST\\" + std::string(4 - std::to_string(dev).size(), '0') +
                                     std::to_string(dev);
        for (int i : {2, 3}) {
            const std::string &line = out_[i];
            // The first "  text " is the real field, because a run of two blanks inside a device's
            // text is written as \x20\x20. The field with its blanks has 7 characters, so the text
            // starts at at + 7.
            size_t at = line.find("  text ");
            ASSERT_NE(at, std::string::npos) << line;
            std::string head = line.substr(0, at);
            EXPECT_EQ(line.substr(at + 7), VisibleText(c.text));
            // The device comes at start + 150 and goes at start + 450, seen by the looks at 200
            // and 500. The head is compared as a whole, so nothing from the text can have slipped
            // into it, and the mark is expected on both lines.
            EXPECT_EQ(head, "t=" + std::to_string(start + (i == 2 ? 200 : 500)) + (i == 2 ? " + " : " - ") +
                                "[USB] instance " + instance + (i == 3 ? "  lived 0.30 s" : "") + c.marks);
            for (char ch : line) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20) << line;
        }
    }
}

// Each look reads the instance IDs only: a device's text and name are read
// once, when its instance ID first shows, however many looks see it.
TEST_F(ProbeWatch, ALookReadsTheDetailsOfNewDevicesOnly) {
    Config("[Remove Device]\nDevice 1=Keypad\n[Keypad]\nClass=USB\nInstalling HardwareID 1=USB\\PAD\n");
    // Enough devices that reading the details of all of them at each look would stand out clearly
    // from reading them once.
    for (int i = 0; i < 1000; ++i) Add(i % 2 ? kHid : kUsb, {"USB\\DEV_" + std::to_string(i)});
    // The count runs over the whole test, so each measurement is the difference between two calls.
    auto reads = [] { return host::SetupApiCallCount("GetDeviceRegistryProperty"); };
    int before = reads();
    // Closed after 50 ms, before the second look at 100, so this run holds the first look alone.
    // Its number of reads is the measure for the longer run.
    ASSERT_EQ(Watch({"watch", path_}, host::Now() + 50), PROBE_EXIT_CLEAN);
    const int oneLook = reads() - before;
    EXPECT_GE(oneLook, 1000);

    DWORD pad = 0;
    DWORD start = host::Now();
    // Planned between two looks of the second run, so the device is first seen at start + 1100, as
    // the last line confirms.
    host::At(start + 1030, [&] { pad = Add(kUsb, {"USB\\PAD"}); });
    before = reads();
    ASSERT_EQ(Watch({"watch", path_}, start + 2000), PROBE_EXIT_CLEAN);
    int padReads = 0;
    for (const std::string &line : host::SetupApiCalls("GetDeviceRegistryProperty")) {
        // The blanks around the subject keep it from being found inside a longer one.
        padReads += line.find(" " + host::DeviceSubject(pad) + " ") != std::string::npos;
    }
    EXPECT_GE(padReads, 1);
    // The second run knows nothing from the first and so reads all the devices once, then the new
    // one. About twenty looks took place; a single extra read of an old device would break the
    // sum. The new device's reads are counted and not taken to be one, because its text is read
    // again shortly after it came.
    EXPECT_EQ(reads() - before, oneLook + padReads);
    EXPECT_EQ(out_.back().rfind("t=" + std::to_string(start + 1100) + " + [USB] instance ", 0), 0u) << out_.back();
}

// A form that goes and another that takes its instance ID before the next
// look, as Windows reuses the IDs of root devices, are two devices: the
// text of a device that came a moment ago is read again.
TEST_F(ProbeWatch, AnotherDeviceUnderTheSameInstanceIdIsSeen) {
    DWORD first = 0;
    // Given a fixed instance ID, which the second device takes over below. The first is seen at
    // 200.
    host::At(150, [&] {
        first = Add(kHid, {"HID\\PAD&REV_1"});
        host::SetDeviceInstanceId(first, "ROOT\\KEYPAD\\0000");
    });
    // Both changes happen between the looks at 400 and 500, so no look finds the ID absent. The
    // text alone can show that this is another device, and the report must give the departure
    // before the arrival.
    host::At(480, [&] {
        host::SetDeviceState(first, host::DeviceState::Removed);
        host::SetDeviceInstanceId(Add(kHid, {"HID\\PAD"}), "ROOT\\KEYPAD\\0000");
    });
    ASSERT_EQ(Watch({"watch"}, 700), PROBE_EXIT_CLEAN);
    // The first line is compared with itself, so it may say anything; the number of lines and the
    // three behind it are what is tested.
    EXPECT_EQ(out_, (Lines{out_[0], "t=200 + [HID] instance ROOT\\KEYPAD\\0000  text HID\\PAD&REV_1",
                           "t=500 - [HID] instance ROOT\\KEYPAD\\0000  lived 0.30 s  text HID\\PAD&REV_1",
                           "t=500 + [HID] instance ROOT\\KEYPAD\\0000  text HID\\PAD"}));
}

// Looks that cannot open the devices' set for a while are not taken for
// devices that vanished: a change meanwhile shows once the set opens again.
TEST_F(ProbeWatch, ALookThatCannotOpenTheSetKeepsTheDevices) {
    // Removed while the looks fail. A second device stays present throughout, and a failed look
    // that was taken for an empty system would report it as gone.
    DWORD pad = Add(kUsb, {"USB\\PAD"});
    Add(kHid, {"HID\\PAD"});
    // From 250 on the looks at 300 to 600 cannot open the set. It opens again after 650, so the
    // look at 700 is the first to see that the device removed at 420 is gone.
    host::At(250, [] { host::FailEveryCall("SetupDiGetClassDevsA", "all"); });
    host::At(420, [&] { host::SetDeviceState(pad, host::DeviceState::Removed); });
    host::At(650, [] { host::ClearFaults(); });
    ASSERT_EQ(Watch({"watch"}, 900), PROBE_EXIT_CLEAN);
    // Makes sure that looks really failed; otherwise the expected lines would prove nothing.
    EXPECT_GT(host::FaultsInjected(), 0);
    ASSERT_EQ(out_.size(), 2u);
    // No lifetime is given, because the device was there when the watch began and its arrival was
    // not seen.
    EXPECT_EQ(out_[1], "t=700 - [USB] instance ROOT\\HOST\\0001  text USB\\PAD");
}

// ---- A recorded plug: its events and their JSON lines.

std::string Describe(const PlugEvent &e) {
    // Indexed by the value of PlugOp, so the words have to stand in the order of its constants.
    static const char *const kOps[] = {"present", "arrive", "depart", "notify"};
    std::string text = std::string(kOps[e.op]) + " t=" + std::to_string(e.t);
    // A notification names no device, so it is shown with its event number, and with a device type
    // only if it had one.
    if (e.op == PLUG_NOTIFY) {
        text += " event=" + std::to_string(e.event);
        if (e.deviceType != PLUG_NO_DEVICE_TYPE) text += " type=" + std::to_string(e.deviceType);
    } else {
        text += " " + e.className + " " + e.text + " '" + e.name + "' " + e.instance;
    }
    return text;
}

// The events as lines of text, which makes a failed comparison of two recordings readable.
Lines Describe(const Plug &plug) {
    Lines lines;
    for (const PlugEvent &e : plug) lines.push_back(Describe(e));
    return lines;
}

// The last two arguments matter to notifications alone, so a device event can leave them out.
PlugEvent Event(PlugOp op, unsigned long t, const std::string &cls, const std::string &text,
                const std::string &name, const std::string &instance, unsigned event = 0,
                unsigned type = PLUG_NO_DEVICE_TYPE) {
    // Filled by position, so the order here has to follow the members of PlugEvent. Most of them
    // are strings, so two that were swapped would still compile.
    return PlugEvent{op, t, cls, text, name, instance, event, type};
}

// The third case has the largest 32-bit time, 4294967295, which would come out negative if it were
// printed as a signed number. Numbers are decimal, so event 0x8000 is written as 32768, and the
// device type is left out when a notification has none.
TEST(PlugJson, EachEventIsOneLineOfEscapedJson) {
    struct Case {
        PlugEvent event;
        const char *json;
    } cases[] = {
        {Event(PLUG_PRESENT, 0, "USB", "USB\\VID_1234&PID_5678", "USB Input Device", "USB\\VID_1234\\5&1A"),
         "{\"op\":\"present\",\"t\":0,\"class\":\"USB\",\"text\":\"USB\\\\VID_1234&PID_5678\",\"name\":\"USB Input "
         "Device\",\"instance\":\"USB\\\\VID_1234\\\\5&1A\"}"},
        // Quotes, control bytes and bytes from 0x7F up cannot end the string
        // or the line.
        {Event(PLUG_ARRIVE, 1234, "HID", "A\"B\r\n{\"op\":\"x\"}", "caf\xE9\x7F", ""),
         "{\"op\":\"arrive\",\"t\":1234,\"class\":\"HID\",\"text\":\"A\\\"B\\u000d\\u000a{\\\"op\\\":\\\"x\\\"}\","
         "\"name\":\"caf\\u00e9\\u007f\",\"instance\":\"\"}"},
        {Event(PLUG_DEPART, 4294967295ul, "Keyboard", "K", "", "ROOT\\K\\0000"),
         "{\"op\":\"depart\",\"t\":4294967295,\"class\":\"Keyboard\",\"text\":\"K\",\"name\":\"\",\"instance\":"
         "\"ROOT\\\\K\\\\0000\"}"},
        {Event(PLUG_NOTIFY, 1236, "", "", "", "", DBT_DEVNODES_CHANGED), "{\"op\":\"notify\",\"t\":1236,\"event\":7}"},
        {Event(PLUG_NOTIFY, 1240, "", "", "", "", 0x8000, 5),
         "{\"op\":\"notify\",\"t\":1240,\"event\":32768,\"devicetype\":5}"},
    };
    for (const Case &c : cases) EXPECT_EQ(PlugEventJson(c.event), c.json);
    // The start line has the same form but carries the version, the computer and the time instead
    // of a device.
    EXPECT_EQ(PlugStartJson(), "{\"op\":\"start\",\"t\":0,\"version\":\"" QUORVEL_VERSION_TEXT
                               "\",\"computer\":\"QUORVEL-HOST\",\"time\":\"2026-12-19T04:05:06Z\"}");
}

// Calls RecordPlug directly and not through the command line, so the tests can set the quiet time
// and the longest time themselves.
class RecordPlugTest : public ProbeTest {
protected:
    // Records until the devices stayed put for quiet milliseconds after a change, or until most
    // milliseconds have passed. plug_ holds the events and out_ the plain lines of the same run.
    BOOL Record(DWORD quiet, DWORD most) {
        PROBE probe = {CollectProbeLine, &out_, FALSE};
        // RunProbeWords does not take part here, so the lines and events of an earlier recording
        // have to be cleared by hand.
        out_.clear();
        plug_.clear();
        BOOL ok = RecordPlug(&probe, quiet, most, NULL, NULL, &plug_);
        // Checked after every recording, the failed ones included: no device was acted on, the
        // window is gone and no device set is left open.
        EXPECT_EQ(Actions(), Lines{});
        EXPECT_EQ(ghProbeWatchWnd, nullptr);
        EXPECT_EQ(host::LedgerCount("devinfo"), 0);
        return ok;
    }
    Plug plug_;
};

// The present devices first, then every change with its time and the
// notifications as the window got them; it ends once the devices stayed
// put for the quiet time after the first change.
TEST_F(RecordPlugTest, GivesThePresentDevicesThenChangesAndNotificationsUntilQuiet) {
    // The hub is present before the recording and becomes a "present" event at 0. It is not a
    // change, so it does not start the quiet time.
    DWORD hub = Add(kUsb, {"USB\\ROOT_HUB"});
    host::SetDeviceNames(hub, "", "USB Root Hub");
    DWORD brief = 0;
    host::At(1030, [&] {
        brief = Add(kUsb, {"USB\\PAD&REV_1", "USB\\PAD"});
        host::SetDeviceNames(brief, "Keypad", "USB Input Device");
    });
    host::At(1330, [&] { host::SetDeviceState(brief, host::DeviceState::Removed); });
    // Static because the message carries a pointer to it and the callback, which captures nothing,
    // could not reach a local variable. The 5 is the device type expected in the last event.
    static DEV_BROADCAST_HDR header = {sizeof(DEV_BROADCAST_HDR), 5, 0};
    host::At(2005, [] {
        DWORD pad = Add(kHid, {"HID\\PAD"});
        host::SetDeviceInstanceId(pad, "HID\\PAD\\7&2A&0&0000");
        host::BroadcastDeviceChange(DBT_DEVNODES_CHANGED, 0);
        host::BroadcastDeviceChange(0x8000, reinterpret_cast<LPARAM>(&header));
    });
    // The quiet time is counted again after each change: from 1400 it would run to 2400, but the
    // change at 2005 comes first and moves the end to 3005.
    ASSERT_TRUE(Record(1000, 60000));
    // At 2005 the first notification stands before the arrival, since it is what causes the look
    // that finds the device. The second one finds nothing new and is recorded alone.
    EXPECT_EQ(Describe(plug_), (Lines{"present t=0 USB USB\\ROOT_HUB 'USB Root Hub' ROOT\\HOST\\0001",
                                      "arrive t=1100 USB USB\\PAD&REV_1,USB\\PAD 'Keypad' ROOT\\HOST\\0002",
                                      "depart t=1400 USB USB\\PAD&REV_1,USB\\PAD 'Keypad' ROOT\\HOST\\0002",
                                      "notify t=2005 event=7",
                                      "arrive t=2005 HID HID\\PAD '' HID\\PAD\\7&2A&0&0000",
                                      "notify t=2005 event=32768 type=5"}));
    // The last change at 2005: the first look 1000 ms later ends it.
    EXPECT_EQ(host::Now(), 3100u);
    // One line of introduction and three for the changes. Notifications are kept in the recording
    // but have no plain line.
    ASSERT_EQ(out_.size(), 4u);
    EXPECT_EQ(out_[0].rfind("; watching 1 present devices", 0), 0u);
    EXPECT_EQ(out_[2], "t=1400 - [USB] instance ROOT\\HOST\\0002  lived 0.30 s  text USB\\PAD&REV_1,USB\\PAD");
}

// Without any change it records until the most; closing the window, as
// Ctrl+C does, ends it at once; devices that cannot be looked at at all
// make no recording.
TEST_F(RecordPlugTest, EndsAtTheMostOrWhenClosedAndFailsWithoutDevices) {
    Add(kUsb, {"USB\\ROOT_HUB"});
    // The quiet time of 500 ms does not end this run, because it starts with the first change and
    // there is none. It goes on to its limit of 2000 ms.
    ASSERT_TRUE(Record(500, 2000));
    EXPECT_EQ(host::Now(), 2000u);
    EXPECT_EQ(Describe(plug_), Lines{"present t=0 USB USB\\ROOT_HUB '' ROOT\\HOST\\0001"});

    // The clock stands at 2000 now. The device added 120 ms later is recorded with t=200, so the
    // times in a recording count from its own start and not from the clock's.
    DWORD start = host::Now();
    host::At(start + 250, [] { PostMessageA(ghProbeWatchWnd, WM_CLOSE, 0, 0); });
    host::At(start + 120, [] { Add(kHid, {"HID\\PAD"}); });
    ASSERT_TRUE(Record(5000, 120000));
    // Closing takes effect at once, without waiting for the next look at 300 or for the quiet
    // time. What was recorded until then is kept and counts as a success.
    EXPECT_EQ(host::Now(), start + 250);
    EXPECT_EQ(Describe(plug_), (Lines{"present t=0 USB USB\\ROOT_HUB '' ROOT\\HOST\\0001",
                                      "arrive t=200 HID HID\\PAD '' ROOT\\HOST\\0002"}));

    // No class named: every opening of a device set fails. The recording then gives up at the
    // first look instead of waiting for its limit, and leaves no events behind.
    host::FailEveryCall("SetupDiGetClassDevsA");
    EXPECT_FALSE(Record(500, 2000));
    EXPECT_EQ(plug_.size(), 0u);
    EXPECT_EQ(out_, Lines{"; the devices cannot be looked at: their device set cannot be opened"});
}

// learn records the plug itself and keeps the recording beside the
// proposal; its start line has the time the recording started, not the
// time it ended.
TEST_F(RecordPlugTest, LearnKeepsItsRecordingWithTheTimeItStarted) {
    Add(kUsb, {"USB\\ROOT_HUB"});
    // The installing form lives from 1030 to 1330 and the installed one comes at 1500, which is
    // the pattern of a keypad being plugged in.
    DWORD brief = 0;
    host::At(1030, [&] { brief = Add(kHid, {"HID\\PAD&MI_00"}); });
    host::At(1330, [&] { host::SetDeviceState(brief, host::DeviceState::Removed); });
    host::At(1500, [] { Add(kHid, {"HID\\PAD&MI_01"}); });
    // The system time is moved on while the recording still runs, so a start line written at its
    // end would show the later time.
    host::At(3000, [] { host::SetSystemTime({2026, 12, 6, 19, 4, 7, 0, 0}); });
    const std::string out = TempDir() + "/learned.CFG";
    Probe({"learn", "--out", out});
    EXPECT_EQ(out_.front(), "Plug the keypad in now.");
    // The recording's name is the proposal's with .plug.json behind it.
    std::ifstream file(out + ".plug.json");
    Lines recording;
    for (std::string line; std::getline(file, line);) recording.push_back(line);
    // The start line, the hub that was present, the arrival and departure of the first form and
    // the arrival of the second. recording[2] is therefore the first arrival.
    ASSERT_EQ(recording.size(), 5u);
    EXPECT_EQ(recording[0], "{\"op\":\"start\",\"t\":0,\"version\":\"" QUORVEL_VERSION_TEXT
                            "\",\"computer\":\"QUORVEL-HOST\",\"time\":\"2026-12-19T04:05:06Z\"}");
    EXPECT_EQ(recording[2].rfind("{\"op\":\"arrive\",\"t\":1100,\"class\":\"HID\",\"text\":\"HID\\\\PAD&MI_00\"", 0),
              0u) << recording[2];
}

// watch --json prints the recording's lines alone; watch --record writes
// the same lines to the file and prints the plain ones.
TEST_F(ProbeWatch, JsonAndRecordGiveTheSameLines) {
    Config("[Remove Device]\nDevice 1=Keypad\n[Keypad]\nClass=USB\nInstalling HardwareID 1=USB\\PAD\n");
    Add(kUsb, {"USB\\ROOT_HUB"});
    // Both runs get the same plug at the same distance from their start, so their recordings can
    // be compared line by line.
    auto stage = [](DWORD start) {
        // A fixed instance ID, since the host would otherwise number the device by its order of
        // adding and the second run would differ from the first.
        host::At(start + 150, [] { host::SetDeviceInstanceId(Add(kUsb, {"USB\\PAD"}), "USB\\PAD\\1"); });
        host::At(start + 420, [] { host::BroadcastDeviceChange(DBT_DEVNODES_CHANGED, 0); });
    };
    stage(host::Now());
    EXPECT_EQ(Watch({"watch", "--json", path_}, host::Now() + 600), PROBE_EXIT_CLEAN);
    // Copied, because the next run empties out_.
    const Lines json = out_;
    // Start, present, arrival and notification. No line of introduction is printed in this form,
    // so the output can be read as JSON line by line.
    ASSERT_EQ(json.size(), 4u);
    EXPECT_EQ(json[0].rfind("{\"op\":\"start\",\"t\":0,", 0), 0u) << json[0];
    EXPECT_EQ(json[1], "{\"op\":\"present\",\"t\":0,\"class\":\"USB\",\"text\":\"USB\\\\ROOT_HUB\",\"name\":\"\","
                       "\"instance\":\"ROOT\\\\HOST\\\\0001\"}");
    EXPECT_EQ(json[2], "{\"op\":\"arrive\",\"t\":200,\"class\":\"USB\",\"text\":\"USB\\\\PAD\",\"name\":\"\","
                       "\"instance\":\"USB\\\\PAD\\\\1\"}");
    EXPECT_EQ(json[3], "{\"op\":\"notify\",\"t\":420,\"event\":7}");

    // The hub was added first and the pad second, so the pad is device 2. It has to go before the
    // second run, which would otherwise list it among the present devices.
    host::SetDeviceState(2, host::DeviceState::Removed);  // the pad of the first run
    const std::string record = dir_ + "/plug.json";
    stage(host::Now());
    EXPECT_EQ(Watch({"watch", "--record", record, path_}, host::Now() + 600), PROBE_EXIT_CLEAN);
    std::ifstream in(record);
    Lines recorded;
    for (std::string line; std::getline(in, line);) recorded.push_back(line);
    // The file holds what --json printed, the start line included, although this run prints the
    // plain lines on the screen.
    EXPECT_EQ(recorded, json);
    // The plain line gives the time of the clock, while the recording counts from its start. The
    // run ended at start + 600 and the arrival was seen at start + 200, hence Now() - 400.
    EXPECT_EQ(out_, (Lines{"; marking the texts named by " + path_, "; recording to " + record,
                           "; watching 1 present devices; a line for each that appears (+) or vanishes (-); Ctrl+C "
                           "ends",
                           "t=" + std::to_string(host::Now() - 400) +
                               " + [USB] instance USB\\PAD\\1  = Installing HardwareID 1 of [Keypad]  text "
                               "USB\\PAD"}));

    // --record needs its file and belongs to watch; a file that cannot be
    // made is said before any look.
    EXPECT_EQ(Probe({"watch", "--record"}), PROBE_EXIT_USAGE);
    // The option is known but belongs to another command, which is a wrong command line; a folder
    // that does not exist is a failure of the run. The two have different exit codes.
    EXPECT_EQ(Probe({"list", "--record", record}), PROBE_EXIT_USAGE);
    EXPECT_EQ(Probe({"watch", "--record", dir_ + "/no/such/folder/plug.json"}), PROBE_EXIT_CANNOT_WORK);
    EXPECT_EQ(out_, Lines{"The recording cannot be written: " + dir_ + "/no/such/folder/plug.json"});
    // A recording that cannot be written whole ends the watch and says so.
    EXPECT_EQ(Watch({"watch", "--record", "/dev/full"}, host::Now() + 5000), PROBE_EXIT_CANNOT_WORK);
    // On Linux every write to /dev/full fails for lack of space, while opening it succeeds, so the
    // failure appears during the recording and not before it.
    ASSERT_FALSE(out_.empty());
    EXPECT_EQ(out_.back(), "; the recording could not be written whole: /dev/full");
    // The window is destroyed on this way out too, so a watch that ends by itself leaves no handle
    // behind.
    EXPECT_EQ(ghProbeWatchWnd, nullptr);
}
}  // namespace
}  // namespace devtest
