// Configuration: where the file lies, the settings of section "System", the
// reading rules, and the hardware-ID list lookup.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.h"
#include "reference_walk.h"

#include "app/app.h"
#include "config/config.h"
#include "platform/host/control.h"
#include "platform/host/profile_control.h"
#include "platform/platform.h"
#include "workflow/workflow.h"

namespace {

// Writes configuration files into a temporary directory and checks how the program finds its file,
// loads its settings, reads text, numbers and numbered lists, and looks up hardware IDs. The usual
// path is Write for the content, then Locate, which puts the simulated executable beside it and
// fills the global gszCfgFile; the readers work from that path, so they must come after it. The
// host also records the profile reads, and tests use that record to prove which keys were asked
// for. It covers all reads since it was last cleared, so a check on a single call clears it first.
class ConfigTest : public HostTest {
protected:
    void SetUp() override {
        dir_ = TempDir();
        cfg_ = dir_ + "/Quorvel.CFG";
        ghInstance = host::ModuleHandle();
    }
    // Writes under the name that cfg_ holds. A test may call it again after Locate, since the path
    // stays the same and only the content changes.
    void Write(const std::string &content) { WriteFile("Quorvel.CFG", content); }
    // The executable beside the fixture file, and the file located.
    void Locate() {
        host::SetModuleFileName(dir_ + "/Quorvel.exe");
        LocateConfigFile(ghInstance);
        // A fatal assertion leaves only the function it stands in, so after a mismatch here the
        // calling test still goes on with its own checks.
        ASSERT_EQ(std::string(gszCfgFile), cfg_);
    }
    std::string dir_;
    std::string cfg_;
};

// ---- Locating the file.

struct PathCase {
    const char *name;
    // What the simulated GetModuleFileNameA has to report; no such file needs to exist.
    std::string modulePath;
    bool fails;
    // The whole of gszCfgFile afterwards; empty means that no file was located.
    std::string expected;
};

// The expected paths follow one rule: the last three characters give way to "CFG", wherever the
// dot is. So "Quorvel.ex" loses ".ex" and becomes "QuorvelCFG", while "Quorvel.exex" keeps ".e"
// and becomes "Quorvel.eCFG". A path shorter than three characters, one over 255 or a failed call
// gives an empty path.
TEST_F(ConfigTest, ConfigFileBesideTheExecutable) {
    const std::string longDir = "C:\\" + std::string(240, 'd') + "\\";  // 244 characters
    const PathCase cases[] = {
        {".exe", "C:\\Program Files\\Korvan\\Quorvel.exe", false, "C:\\Program Files\\Korvan\\Quorvel.CFG"},
        {".EXE", "C:\\Program Files\\Korvan\\Quorvel.EXE", false, "C:\\Program Files\\Korvan\\Quorvel.CFG"},
        {"two-letter extension", "C:\\Tools\\Quorvel.ex", false, "C:\\Tools\\QuorvelCFG"},
        {"four-letter extension", "C:\\Tools\\Quorvel.exex", false, "C:\\Tools\\Quorvel.eCFG"},
        {"no extension", "C:\\Tools\\Quorvel", false, "C:\\Tools\\QuorCFG"},
        {"dot in a folder name", "C:\\v1.2\\Quorvel.exe", false, "C:\\v1.2\\Quorvel.CFG"},
        {"exactly three characters", "abc", false, "CFG"},
        {"255 characters fit", longDir + "Quorvel.exe", false, longDir + "Quorvel.CFG"},
        {"256 characters are cut by the call", longDir + "Quorvel.exe1", false, ""},
        {"far too long", std::string(600, 'p') + ".exe", false, ""},
        {"fewer than three characters", "ab", false, ""},
        {"empty path", "", false, ""},
        {"failed call", "C:\\Tools\\Quorvel.exe", true, ""},
    };
    // Guards the length arithmetic: 244 characters of folder and 11 of "Quorvel.exe" make 255, the
    // longest path that fits. The index is the case's position in the table, so a case inserted
    // before it shifts the index.
    ASSERT_EQ(cases[7].modulePath.size(), 255u);
    for (const PathCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The trace already names the new case, so a failure of this line is reported under that
        // name although the case before it caused it.
        EXPECT_EQ(host::LedgerOutstanding(), "");  // what the case before held
        host::ResetAll();
        // A stale path shows whether LocateConfigFile empties the buffer on failure; if it merely
        // returned, this text would remain and the cases that expect "" would fail.
        strcpy(gszCfgFile, "left over from before");
        host::SetModuleFileName(c.modulePath);
        if (c.fails) host::FailCall("GetModuleFileNameA", 1);
        LocateConfigFile(ghInstance);
        EXPECT_EQ(std::string(gszCfgFile), c.expected);
    }
}

TEST_F(ConfigTest, WithoutALocatedFileNothingIsRead) {
    // A cut path never names some other file: nothing at all is read.
    host::SetModuleFileName(dir_ + "/" + std::string(300, 'q') + ".exe");
    // The file is there with values unlike the defaults, so the 0 and 2000 expected below can only
    // mean that it was not read.
    Write("[System]\nShow Window=1\nInstalling Device Interval=5\n");
    LocateConfigFile(ghInstance);
    ASSERT_STREQ(gszCfgFile, "");
    LoadSystemSettings();
    // Filled beforehand, so that the empty string expected below proves that the reader cleared
    // the buffer as well as answering FALSE.
    char szValue[CFG_TEXT_SIZE] = "x";
    EXPECT_FALSE(ReadConfigText("System", "Show Window", szValue));
    EXPECT_STREQ(szValue, "");
    EXPECT_FALSE(ReadDeviceSectionName(1, szValue));
    // The caller's default comes back: 4, not the 1 that stands in the file.
    EXPECT_EQ(ReadConfigInt("System", "Show Window", 4), 4u);
    // Covers all the calls above, the settings load included: with an empty path none of them may
    // even ask the profile functions.
    EXPECT_EQ(host::ProfileReadCount(), 0);
    EXPECT_EQ(gbShowWindow, 0);
    EXPECT_EQ(guInstallingDeviceInterval, 2000u);
    EXPECT_EQ(guRemoveDeviceInterval, 4000u);
    EXPECT_EQ(guCloseInfoDialogInterval, 3000u);
}

// ---- Section "System".

struct SettingsCase {
    const char *name;
    const char *content;  // null: no file at all
    // A number rather than a yes or no, because the setting is kept as read: 2 stays 2 and 3 stays
    // 3.
    int showWindow;
    UINT installing, remove, closeInfo;
};

// An interval of 0 is replaced by that interval's own default, and text such as "soon" reads as 0
// and so ends at 2000 too. The smallest interval kept is 1. There is no upper limit: 4000000000 is
// beyond a signed 32-bit integer but fits the unsigned one.
TEST_F(ConfigTest, SystemSettings) {
    const SettingsCase cases[] = {
        {"no file", nullptr, 0, 2000, 4000, 3000},
        {"empty file", "", 0, 2000, 4000, 3000},
        {"no section System", "[Remove Device]\nDevice 1=A\n", 0, 2000, 4000, 3000},
        {"all set",
         "[System]\nShow Window=1\nInstalling Device Interval=150\nRemove Device Interval=250\n"
         "Close Info Dialog Interval=350\n",
         1, 150, 250, 350},
        {"Show Window 2", "[System]\nShow Window=2\n", 2, 2000, 4000, 3000},
        {"Show Window 0", "[System]\nShow Window=0\n", 0, 2000, 4000, 3000},
        {"Show Window empty", "[System]\nShow Window=\n", 0, 2000, 4000, 3000},
        {"Installing 0", "[System]\nInstalling Device Interval=0\n", 0, 2000, 4000, 3000},
        {"Remove 0", "[System]\nRemove Device Interval=0\n", 0, 2000, 4000, 3000},
        {"Close Info 0", "[System]\nClose Info Dialog Interval=0\n", 0, 2000, 4000, 3000},
        {"Installing 1", "[System]\nInstalling Device Interval=1\n", 0, 1, 4000, 3000},
        {"Remove 1", "[System]\nRemove Device Interval=1\n", 0, 2000, 1, 3000},
        {"Close Info 1", "[System]\nClose Info Dialog Interval=1\n", 0, 2000, 4000, 1},
        {"each interval keeps its own default",
         "[System]\nInstalling Device Interval=0\nRemove Device Interval=0\nClose Info Dialog Interval=0\n", 0,
         2000, 4000, 3000},
        {"not a number reads as 0", "[System]\nInstalling Device Interval=soon\nRemove Device Interval=x1\n", 0,
         2000, 4000, 3000},
        {"empty intervals", "[System]\nInstalling Device Interval=\nClose Info Dialog Interval=\n", 0, 2000,
         4000, 3000},
        {"no upper bound", "[System]\nRemove Device Interval=4000000000\n", 0, 2000, 4000000000u, 3000},
        {"names in another case", "[SYSTEM]\nshow window=3\nremove device INTERVAL=77\n", 3, 2000, 77, 3000},
    };
    for (const SettingsCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the file of the case before; otherwise a case with null content would read that
        // one instead of finding no file.
        unlink(cfg_.c_str());
        if (c.content) Write(c.content);
        // Passes without a file as well, since locating only works out the path and does not ask
        // whether anything lies there.
        Locate();
        // The loop does not set the four globals back between cases, so the load has to write
        // every one of them. After "Installing 1" has left 1 behind, for example, "Remove 1"
        // expects 2000 again.
        LoadSystemSettings();
        EXPECT_EQ(gbShowWindow, c.showWindow);
        EXPECT_EQ(guInstallingDeviceInterval, c.installing);
        EXPECT_EQ(guRemoveDeviceInterval, c.remove);
        EXPECT_EQ(guCloseInfoDialogInterval, c.closeInfo);
    }
}

// Each setting is read once, from section System of the located file;
// the order among them does not matter.
TEST_F(ConfigTest, EachSettingIsReadOnceFromSystem) {
    // The section is there but holds no keys, so the reads counted below are attempts, made
    // whether or not a value exists.
    Write("[System]\n");
    Locate();
    LoadSystemSettings();
    std::vector<std::string> keys = host::ProfileReadKeys();
    for (const char *key : {"Show Window", "Installing Device Interval", "Remove Device Interval",
                            "Close Info Dialog Interval"})
        EXPECT_EQ(std::count(keys.begin(), keys.end(), key), 1) << key;
    // Goes through all recorded reads, not just the four keys: a read from another section or file
    // fails here, while a further key of System would pass.
    for (const host::ProfileRead &read : host::ProfileReads()) {
        EXPECT_EQ(read.section, "System");
        EXPECT_EQ(read.file, cfg_);
    }
}

// OnCreate inside the creation of a window, as the main window has it.
HWND CreateTestWindow() {
    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    // Only WM_CREATE goes to OnCreate, and its result is passed on, because a window procedure
    // that answers -1 to that message makes the creation fail and CreateWindowExA return NULL.
    wc.lpfnWndProc = [](HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (uMsg == WM_CREATE) return OnCreate(hWnd, uMsg, wParam, lParam);
        return DefWindowProcA(hWnd, uMsg, wParam, lParam);
    };
    wc.hInstance = host::ModuleHandle();
    wc.lpszClassName = "QuorvelConfigTestClass";
    RegisterClassA(&wc);
    // The style is 0, without WS_VISIBLE, so a window found visible afterwards was shown by
    // OnCreate and not by its creation.
    return CreateWindowExA(0, "QuorvelConfigTestClass", "test", 0, 0, 0, 100, 100, NULL, NULL,
                           host::ModuleHandle(), NULL);
}

struct ShowCase {
    const char *content;
    bool visible;
};

// Each case goes through OnCreate alone, which has to locate the file, load it, show the window
// for a setting other than 0 and start the timer. A missing Show Window counts as 0.
TEST_F(ConfigTest, OnCreateShowsTheWindowAndArmsTheFirstPoll) {
    const ShowCase cases[] = {
        {"[System]\nShow Window=1\nInstalling Device Interval=123\n", true},
        {"[System]\nShow Window=2\nInstalling Device Interval=123\n", true},
        {"[System]\nShow Window=0\nInstalling Device Interval=123\n", false},
        {"[System]\nInstalling Device Interval=123\n", false},
    };
    for (const ShowCase &c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(host::LedgerOutstanding(), "");  // what the case before held
        host::ResetAll();
        // SetUp runs once for the whole test, not once per case, so after the reset each pass sets
        // up the instance and the module path itself.
        ghInstance = host::ModuleHandle();
        // Emptied so that the path found after the creation must come from OnCreate and not from
        // the case before.
        gszCfgFile[0] = 0;
        host::SetModuleFileName(dir_ + "/Quorvel.exe");
        // Has to come before the window is created, because OnCreate reads the file during the
        // creation.
        Write(c.content);
        HWND hWnd = CreateTestWindow();
        ASSERT_NE(hWnd, (HWND)NULL);
        EXPECT_EQ(std::string(gszCfgFile), cfg_);
        EXPECT_EQ(IsWindowVisible(hWnd) != 0, c.visible);
        EXPECT_EQ(guInstallingDeviceInterval, 123u);
        // The first poll is due after the interval from the file, 123, which also shows that the
        // settings were loaded before the timer was started; otherwise it would be due after
        // another time.
        EXPECT_EQ(host::TimerDue(hWnd, IDT_DEVICE_CHANGE), (long long)host::Now() + 123);
        DestroyWindow(hWnd);
    }
}

// ---- Reading rules.

TEST_F(ConfigTest, TextValues) {
    // One value is longer than the limit and one exactly at it: 300 characters come back as their
    // first 255, and 255 come back whole. Truncation is not an error, so both count as present.
    const std::string v300(300, 'v');
    Write("[Dev]\nClass=HID\nEmpty=\nBlank=   \nQuoted=\"\"\nLong=" + v300 + "\nExact=" + std::string(255, 'e') +
          "\n");
    Locate();
    // An empty value, one of blanks only and an empty pair of quotes all count as absent, just
    // like a missing key.
    struct {
        const char *key;
        BOOL present;
        std::string value;
    } cases[] = {
        {"Class", TRUE, "HID"},
        {"class", TRUE, "HID"},
        {"Empty", FALSE, ""},
        {"Blank", FALSE, ""},
        {"Quoted", FALSE, ""},
        {"Missing", FALSE, ""},
        {"Long", TRUE, std::string(255, 'v')},
        {"Exact", TRUE, std::string(255, 'e')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        // Eight bytes more than the reader may use, as a guard area behind the buffer.
        char szValue[CFG_TEXT_SIZE + 8];
        memset(szValue, '#', sizeof szValue);
        EXPECT_EQ(ReadConfigText("Dev", c.key, szValue), c.present);
        EXPECT_EQ(std::string(szValue), c.value);
        // The guard bytes must still hold their fill; the 300-character value is the one that
        // would run into them if the reader ignored the size.
        for (size_t i = CFG_TEXT_SIZE; i < sizeof szValue; ++i) ASSERT_EQ(szValue[i], '#');
    }
    char szValue[CFG_TEXT_SIZE];
    EXPECT_FALSE(ReadConfigText("NoSuchSection", "Class", szValue));
    // In the Windows profile functions a null section or key name asks for a list of names. The
    // reader must answer FALSE instead of handing out such a list as a value.
    EXPECT_FALSE(ReadConfigText(NULL, "Class", szValue));
    EXPECT_FALSE(ReadConfigText("Dev", NULL, szValue));
}

TEST_F(ConfigTest, DeviceListEntries) {
    // The key is built from the plain number, so entry 5 asks for "Device 5" and does not find
    // "Device 05". Entry 3 is found although entry 2 is empty: reading one entry does not depend
    // on those before it, and ending a list at a gap is left to the code that walks it.
    Write("[Remove Device]\nDevice 1=Keypad\nDevice 2=\nDevice 3=Other\nDEVICE 4=Fourth\nDevice 05=Padded\n");
    Locate();
    struct {
        int n;
        BOOL present;
        const char *value;
    } cases[] = {
        {1, TRUE, "Keypad"}, {2, FALSE, ""}, {3, TRUE, "Other"},
        {4, TRUE, "Fourth"}, {5, FALSE, ""},  {0, FALSE, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        char szSection[CFG_TEXT_SIZE] = "x";
        EXPECT_EQ(ReadDeviceSectionName(c.n, szSection), c.present);
        EXPECT_STREQ(szSection, c.value);
    }
    // Drops the reads of the loop above, so that the count of 1 and the index 0 below belong to
    // the next call alone.
    host::ClearProfileReads();
    char szValue[CFG_TEXT_SIZE];
    EXPECT_TRUE(ReadConfigListEntry("Remove Device", "Device %d", 3, szValue));
    EXPECT_STREQ(szValue, "Other");
    ASSERT_EQ(host::ProfileReadCount(), 1);
    EXPECT_EQ(host::ProfileReads()[0].section, "Remove Device");
    EXPECT_EQ(host::ProfileReads()[0].key, "Device 3");
}

// Unlike the intervals of section System, a 0 read here stays 0. "Word=yes" also gives 0, since
// the key has a value, if not a number; only a missing or empty value gives the default 5, a
// number that stands nowhere in the file.
TEST_F(ConfigTest, IntegerValuesUseTheirDefaultOnlyWhenAbsent) {
    Write("[Dev]\nDisable Device=1\nZero=0\nEmpty=\nWord=yes\n");
    Locate();
    EXPECT_EQ(ReadConfigInt("Dev", "Disable Device", 0), 1u);
    EXPECT_EQ(ReadConfigInt("dev", "disable device", 0), 1u);
    EXPECT_EQ(ReadConfigInt("Dev", "Zero", 5), 0u);
    EXPECT_EQ(ReadConfigInt("Dev", "Word", 5), 0u);
    EXPECT_EQ(ReadConfigInt("Dev", "Empty", 5), 5u);
    EXPECT_EQ(ReadConfigInt("Dev", "Missing", 5), 5u);
    EXPECT_EQ(ReadConfigInt("Other", "Disable Device", 5), 5u);
}

// ---- Hardware-ID list lookup.

struct LookupCase {
    const char *name;
    const char *section;
    const char *text;
    // Null or empty selects the keys "HardwareID n"; "Installing" selects "Installing HardwareID
    // n".
    const char *prefix;
    int expected;
    // The exact keys in the order read, which shows where the walk stopped as well as what it
    // answered.
    std::vector<std::string> keysRead;
};

// The walk starts at entry 1 and ends at the first equal entry or the first empty or missing one.
// In section Gap, "third" is not found: entry 1 differs, entry 2 is missing, and entry 3 is never
// read. Entries are compared whole and without regard to letter case, so one ID out of a
// comma-separated entry does not match it.
TEST_F(ConfigTest, HardwareIdListLookup) {
    // 17 characters before the 283 letters make 300, well over the 255 that a read returns.
    const std::string id300 = "USB\\VID_1234&PID_" + std::string(283, 'A');
    Write("[Keypad]\n"
          "HardwareID 1=USB\\VID_05A4&PID_9759&REV_0101,USB\\VID_05A4&PID_9759\n"
          "HardwareID 2=HID\\VID_05A4&PID_9759&MI_00\n"
          "Installing HardwareID 1=USB\\VID_05A4&PID_9881\n"
          "Installing HardwareID 2=USB\\Install_Two\n"
          "[Gap]\n"
          "HardwareID 1=first\n"
          "HardwareID 3=third\n"
          "[EmptyFirst]\n"
          "HardwareID 1=\n"
          "HardwareID 2=second\n"
          "[Empty]\n"
          "[Lower]\n"
          "hardwareid 1=lower\n"
          "installing HARDWAREID 1=lowerinstalling\n"
          "[Long]\n"
          "HardwareID 1=" + id300 + "\n");
    Locate();
    // What a read of the long entry gives back. Text of just these 255 characters therefore
    // matches, while the full 300 characters do not, and the walk goes on to entry 2.
    const std::string id255 = id300.substr(0, 255);
    // For a null or empty section or text the lookup must answer 0 before it reads anything.
    const std::vector<std::string> none;
    const LookupCase cases[] = {
        {"null section", nullptr, "first", nullptr, 0, none},
        {"empty section", "", "first", nullptr, 0, none},
        {"null text", "Keypad", nullptr, nullptr, 0, none},
        {"empty text", "Keypad", "", nullptr, 0, none},
        {"null section and text", nullptr, nullptr, "Installing", 0, none},
        {"entry 1 equal", "Keypad", "USB\\VID_05A4&PID_9759&REV_0101,USB\\VID_05A4&PID_9759", nullptr, 1,
         {"HardwareID 1"}},
        {"equal but for letter case", "Keypad", "usb\\vid_05a4&pid_9759&rev_0101,usb\\VID_05a4&PID_9759",
         nullptr, 1, {"HardwareID 1"}},
        {"entry 2 equal", "Keypad", "HID\\VID_05A4&PID_9759&MI_00", nullptr, 1, {"HardwareID 1", "HardwareID 2"}},
        {"not listed", "Keypad", "USB\\VID_FFFF", nullptr, 0, {"HardwareID 1", "HardwareID 2", "HardwareID 3"}},
        {"one ID of a longer text", "Keypad", "USB\\VID_05A4&PID_9759", nullptr, 0,
         {"HardwareID 1", "HardwareID 2", "HardwareID 3"}},
        {"entry longer than the text", "Keypad", "USB\\VID_05A4&PID_9759&REV_0101", nullptr, 0,
         {"HardwareID 1", "HardwareID 2", "HardwareID 3"}},
        {"empty prefix is the plain list", "Keypad", "HID\\VID_05A4&PID_9759&MI_00", "", 1,
         {"HardwareID 1", "HardwareID 2"}},
        {"installing list", "Keypad", "USB\\Install_Two", "Installing", 1,
         {"Installing HardwareID 1", "Installing HardwareID 2"}},
        {"plain entries not in the installing list", "Keypad", "HID\\VID_05A4&PID_9759&MI_00", "Installing", 0,
         {"Installing HardwareID 1", "Installing HardwareID 2", "Installing HardwareID 3"}},
        {"installing entries not in the plain list", "Keypad", "USB\\VID_05A4&PID_9881", nullptr, 0,
         {"HardwareID 1", "HardwareID 2", "HardwareID 3"}},
        {"entry behind a gap", "Gap", "third", nullptr, 0, {"HardwareID 1", "HardwareID 2"}},
        {"entry before a gap", "Gap", "first", nullptr, 1, {"HardwareID 1"}},
        {"empty entry 1 ends the list", "EmptyFirst", "second", nullptr, 0, {"HardwareID 1"}},
        {"section without entries", "Empty", "first", nullptr, 0, {"HardwareID 1"}},
        {"missing section", "Nowhere", "first", nullptr, 0, {"HardwareID 1"}},
        {"section name in another case", "KEYPAD", "USB\\Install_Two", "Installing", 1,
         {"Installing HardwareID 1", "Installing HardwareID 2"}},
        {"key names in another case", "Lower", "LOWER", nullptr, 1, {"HardwareID 1"}},
        {"installing key names in another case", "Lower", "lowerINSTALLING", "Installing", 1,
         {"Installing HardwareID 1"}},
        {"long entry compared by its first 255 characters", "Long", id255.c_str(), nullptr, 1, {"HardwareID 1"}},
        {"long text against a long entry", "Long", id300.c_str(), nullptr, 0, {"HardwareID 1", "HardwareID 2"}},
    };
    for (const LookupCase &c : cases) {
        SCOPED_TRACE(c.name);
        host::ClearProfileReads();
        EXPECT_EQ(reference::IsHardwareIdListed(c.section, c.text, c.prefix), c.expected);
        EXPECT_EQ(host::ProfileReadKeys(), c.keysRead);
    }
}

TEST_F(ConfigTest, LookupReadsTheFileAnewOnEveryCall) {
    Write("[Keypad]\nHardwareID 1=A\n");
    Locate();
    EXPECT_EQ(reference::IsHardwareIdListed("Keypad", "B", NULL), 0);
    // No new Locate: the next lookup must see the added entry through the same path, which a list
    // kept in memory from the first call would miss.
    Write("[Keypad]\nHardwareID 1=A\nHardwareID 2=B\n");
    EXPECT_EQ(reference::IsHardwareIdListed("Keypad", "B", NULL), 1);
    // With the file gone, even "A", which both contents listed, must not be found.
    unlink(cfg_.c_str());
    EXPECT_EQ(reference::IsHardwareIdListed("Keypad", "A", NULL), 0);
}

TEST_F(ConfigTest, LookupWithoutAFile) {
    Locate();
    EXPECT_EQ(reference::IsHardwareIdListed("Keypad", "A", NULL), 0);
    EXPECT_EQ(reference::IsHardwareIdListed("Keypad", "A", "Installing"), 0);
    // A missing file and an unknown path are different cases: above, the path is set and the
    // lookup just finds no entry; here the path is empty and no read may take place.
    gszCfgFile[0] = 0;
    host::ClearProfileReads();
    EXPECT_EQ(reference::IsHardwareIdListed("Keypad", "A", NULL), 0);
    EXPECT_EQ(host::ProfileReadCount(), 0);
}

TEST_F(ConfigTest, LongPrefixNeverOverrunsTheKeyBuffer) {
    // The longest prefix that fits is used; a longer one finds nothing and
    // reads nothing.
    const std::string fits(233, 'P');
    const std::string tooLong(234, 'P');
    // The key with the longer prefix is in the file too, so an answer of 0 for it comes from the
    // refusal and not from a missing entry.
    Write("[Keypad]\n" + fits + " HardwareID 1=A\n" + tooLong + " HardwareID 1=A\n");
    Locate();
    host::ClearProfileReads();
    EXPECT_EQ(reference::IsHardwareIdListed("Keypad", "A", fits.c_str()), 1);
    EXPECT_EQ(host::ProfileReadKeys(), (std::vector<std::string>{fits + " HardwareID 1"}));
    host::ClearProfileReads();
    EXPECT_EQ(reference::IsHardwareIdListed("Keypad", "A", tooLong.c_str()), 0);
    // Rules out a lookup under a shortened key, which would also answer 0 but leave a read behind.
    EXPECT_EQ(host::ProfileReadCount(), 0);
    EXPECT_EQ(reference::IsHardwareIdListed("Keypad", "A", std::string(5000, 'P').c_str()), 0);
}

}  // namespace
