// Configuration files that are damaged, huge or not files at all.  Each one
// must leave the general settings at their defaults (window hidden, first
// poll after 2000 ms, intervals 2000/4000/3000) and give a clean device
// walk: nothing detected as installing, the installed check by its rules,
// and no device removed or disabled.  Nothing may crash or hang.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "app/app.h"
#include "config/config.h"
#include "device/device.h"
#include "fixture.h"
#include "platform/host/profile_control.h"
#include "platform/host/setupapi_control.h"
#include "workflow/workflow.h"

namespace {

const GUID kUsb = {0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID kKeyboard = {0x4D36E96B, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// Generous bound on one settings load or one check, far above what the
// cases take: it catches a reader that slows down with the file's size
// much faster than the file grows.
const double kSecondsPerCall = 10.0;

// Deterministic noise over all 256 byte values.
std::string Garbage(size_t size) {
    std::string bytes(size, '\0');
    unsigned state = 0x2545F491u;
    for (char &c : bytes) {
        state = state * 1103515245u + 12345u;
        c = (char)(state >> 23);
    }
    return bytes;
}

std::string OneLongLine() {
    std::string line = "[System]";
    while (line.size() < (1u << 20)) line += " Show Window=1 Installing Device Interval=1";
    return line;  // no line end at all
}

std::string LongDeviceValue() {
    // Device 1 names a section of 1 MiB of characters: only 255 count, no
    // such section exists, and the list ends at Device 2.
    return "[Remove Device]\nDevice 1=" + std::string(1u << 20, 'D') + "\n";
}

std::string ManySections() {
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "[Section " + std::to_string(i) + "]\nClass=USB\nHardwareID 1=USB\\VID_1234&PID_5678\n";
    return text;
}

std::string NulBytes() {
    using namespace std::string_literals;
    // Every line that would count is cut short by a NUL before its value.
    return "\0[System]\n\0Show Window=1\n"s
           "[System]\nShow\0 Window=1\nInstalling Device Interval=\0" "7\n"s
           "[Remove Device]\nDevice 1=\0Pad\n[Pad]\nClass=Keyboard\n"s +
           std::string(4096, '\0');
}

std::string CrOnly() {
    return "[System]\rShow Window=0\rInstalling Device Interval=0\rRemove Device Interval=\r"
           "Close Info Dialog Interval=0\r[Remove Device]\rDevice 1=Pad\r[Pad]\rClass=USB\r"
           "Installing HardwareID 1=USB\\VID_0000&PID_0000\rHardwareID 1=USB\\VID_0000&PID_0000\r";
}

// Device 1 to Device <length>: all but the last name a section with a class
// outside the table (placed first, so that each of its reads is short); the
// last names a USB section whose installed value no device has, so the
// installed check answers 0 only when it reaches the end of the list.
//
// The profile functions read the whole file for every key and look a key up
// line by line, so walking a list of N entries costs about N * N / 2 line
// reads: a walk of 1,000 entries takes about 0.1 s, one of 10,000 about 3 s
// in the Debug build and 8 s with the sanitizers.
const int kChainLength = 1000;
const int kLongChainLength = 10000;
std::string Chain(int length) {
    std::string text = "[Pad]\nClass=Nothing\n[Last]\nClass=USB\nInstalled HardwareID 1=USB\\VID_0000&PID_0000\n"
                       "[Remove Device]\n";
    for (int n = 1; n < length; ++n) text += "Device " + std::to_string(n) + "=Pad\n";
    text += "Device " + std::to_string(length) + "=Last\n";
    return text;
}

const char *const kReadableSettings =
    "[System]\nShow Window=1\nInstalling Device Interval=1\nRemove Device Interval=1\n"
    "Close Info Dialog Interval=1\n[Remove Device]\nDevice 1=Pad\n[Pad]\nClass=Keyboard\n";

enum class Kind { Content, Directory, Unreadable };

struct BadFile {
    const char *name;
    Kind kind;
    std::function<std::string()> content;
    int installed;      // what IsDeviceInstalled answers: 0 without a readable Device 1
    bool walksToEnd;    // the chain is walked through to its last entry
};

void PrintTo(const BadFile &bad, std::ostream *os) { *os << bad.name; }

const BadFile kBadFiles[] = {
    {"Empty", Kind::Content, [] { return std::string(); }, 0, false},
    {"BinaryGarbage", Kind::Content, [] { return Garbage(64 * 1024); }, 0, false},
    {"NulBytes", Kind::Content, NulBytes, 0, false},
    {"OneLineOf1MiB", Kind::Content, OneLongLine, 0, false},
    {"DeviceValueOf1MiB", Kind::Content, LongDeviceValue, 1, false},
    {"HundredThousandSections", Kind::Content, ManySections, 0, false},
    {"CrOnlyLineEnds", Kind::Content, CrOnly, 1, false},
    {"DeviceChainOf1000", Kind::Content, [] { return Chain(kChainLength); }, 0, true},
    {"Directory", Kind::Directory, nullptr, 0, false},
    {"Unreadable", Kind::Unreadable, [] { return std::string(kReadableSettings); }, 0, false},
};

class BadConfigTest : public HostTest, public ::testing::WithParamInterface<BadFile> {
protected:
    // Puts the bad file where the executable's configuration file lies.
    void Stage(const BadFile &bad) {
        host::SetModuleFileName(TempDir() + "/Quorvel.exe");
        cfg_ = TempDir() + "/Quorvel.CFG";
        switch (bad.kind) {
        case Kind::Content:
            WriteFile("Quorvel.CFG", bad.content());
            break;
        case Kind::Directory:
            ASSERT_EQ(mkdir(cfg_.c_str(), 0700), 0);
            break;
        case Kind::Unreadable:
            WriteFile("Quorvel.CFG", bad.content());
            ASSERT_EQ(chmod(cfg_.c_str(), 0), 0);
            if (FILE *file = fopen(cfg_.c_str(), "rb")) {
                fclose(file);
                GTEST_SKIP() << "this process may read files without read permission (root), "
                                "so an unreadable file cannot be made here";
            }
            break;
        }
    }

    // Runs the call and checks that it came back in reasonable time.
    template <typename Call>
    auto Timed(const char *what, Call call) -> decltype(call()) {
        auto start = std::chrono::steady_clock::now();
        auto finish = [&] {
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            EXPECT_LT(seconds, kSecondsPerCall) << what;
            RecordProperty(what, std::to_string((int)(seconds * 1000)) + " ms");
        };
        if constexpr (std::is_void_v<decltype(call())>) {
            call();
            finish();
        } else {
            auto result = call();
            finish();
            return result;
        }
    }

    std::string cfg_;
};

TEST_P(BadConfigTest, GivesTheDefaultSettings) {
    Stage(GetParam());
    if (IsSkipped()) return;
    ASSERT_TRUE(RegisterMainWindowClass(host::ModuleHandle()));
    ASSERT_TRUE(Timed("create", [] { return CreateMainWindow(host::ModuleHandle()); }));
    EXPECT_EQ(std::string(gszCfgFile), cfg_);
    EXPECT_FALSE(IsWindowVisible(ghMainWnd));
    EXPECT_EQ(gbShowWindow, 0);
    EXPECT_EQ(guInstallingDeviceInterval, 2000u);
    EXPECT_EQ(guRemoveDeviceInterval, 4000u);
    EXPECT_EQ(guCloseInfoDialogInterval, 3000u);
    EXPECT_EQ(host::TimerDue(ghMainWnd, IDT_DEVICE_CHANGE), (long long)host::Now() + 2000);
    DestroyWindow(ghMainWnd);
}

TEST_P(BadConfigTest, GivesACleanDeviceWalk) {
    const BadFile &bad = GetParam();
    Stage(bad);
    if (IsSkipped()) return;
    LocateConfigFile(ghInstance);
    ASSERT_EQ(std::string(gszCfgFile), cfg_);
    // A keyboard-class device would be taken as installing by any section of
    // that class, and the USB device is the one the files talk about.
    const DWORD usb = host::AddDevice(kUsb, host::MultiSz({"USB\\VID_1234&PID_5678"}));
    const DWORD keyboard = host::AddDevice(kKeyboard, host::MultiSz({"HID\\VID_1234&PID_5678&MI_00"}));
    const std::string lastKey = "Device " + std::to_string(kChainLength + 1);
    auto readLastKey = [&] {
        std::vector<std::string> keys = host::ProfileReadKeys();
        host::ClearProfileReads();
        return std::find(keys.begin(), keys.end(), lastKey) != keys.end();
    };

    EXPECT_EQ(Timed("installing", [] { return IsDeviceInstalling(); }), 0);
    EXPECT_EQ(readLastKey(), bad.walksToEnd);
    EXPECT_EQ(Timed("installed", [] { return IsDeviceInstalled(); }), bad.installed);
    readLastKey();
    Timed("remove", [] { RemoveDevice(); });
    EXPECT_EQ(readLastKey(), bad.walksToEnd);

    EXPECT_EQ(host::GetDeviceState(usb), host::DeviceState::Present);
    EXPECT_EQ(host::GetDeviceState(keyboard), host::DeviceState::Present);
    EXPECT_EQ(host::SetupApiCallCount("CallClassInstaller"), 0);
    EXPECT_EQ(host::SetupApiCallCount("SetClassInstallParams"), 0);
    EXPECT_EQ(host::SetupApiCallCount("ChangeState"), 0);
}

// The longest chain is walked once: the installed check has to reach its
// last entry to answer 0.
class LongChainTest : public HostTest {};

TEST_F(LongChainTest, DeviceChainOf10000IsWalkedToItsEnd) {
    host::SetModuleFileName(TempDir() + "/Quorvel.exe");
    WriteFile("Quorvel.CFG", Chain(kLongChainLength));
    LocateConfigFile(ghInstance);
    host::AddDevice(kUsb, host::MultiSz({"USB\\VID_1234&PID_5678"}));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(IsDeviceInstalled(), 0);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RecordProperty("installed", std::to_string((int)(seconds * 1000)) + " ms");
    std::vector<std::string> keys = host::ProfileReadKeys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "Device " + std::to_string(kLongChainLength)), 1);
    EXPECT_EQ(host::SetupApiCallCount("GetClassDevs"), 1);
}

INSTANTIATE_TEST_SUITE_P(Files, BadConfigTest, ::testing::ValuesIn(kBadFiles),
                         [](const ::testing::TestParamInfo<BadFile> &info) { return info.param.name; });

}  // namespace
