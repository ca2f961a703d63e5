// Each tick decides from one read of the configuration file, and only from
// a read shown complete: the file held by another program, or emptied by an
// editor, from any one profile read of the tick on gives a tick that did
// not succeed, with nothing removed or disabled.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "config/config.h"
#include "device/device.h"
#include "fixture.h"
#include "platform/host/profile_control.h"
#include "platform/host/setupapi_control.h"
#include "workflow/workflow.h"

namespace {

const char kInstallingId[] = "HID\\VID_1A2C&PID_0021&MI_00";
const char kInstalledId[] = "HID\\VID_1A2C&PID_0021&MI_01";
const char kPadId[] = "USB\\VID_1A2C&PID_0021";

// Two sections, one removing and one disabling, with lists of several
// values: a tick makes a few dozen profile reads.
std::string TwoSections() {
    return std::string("[System]\r\nShow Window=1\r\n"
                       "[Remove Device]\r\nDevice 1=Keypad\r\nDevice 2=Pad\r\n"
                       "[Keypad]\r\nClass=HID\r\n"
                       "Installing HardwareID 1=HID\\NONE\r\nInstalling HardwareID 2=") +
           kInstallingId + "\r\nInstalled HardwareID 1=" + kInstalledId + "\r\nInstalled HardwareID 2=" +
           kInstalledId + "\r\nHardwareID 1=HID\\NONE\r\nHardwareID 2=" + kInstallingId +
           "\r\n[Pad]\r\nClass=USB\r\nDisable Device=1\r\nInstalled HardwareID 1=" + kPadId +
           "\r\nHardwareID 1=" + kPadId + "\r\n";
}

const char *FaultName(host::FileFault fault) { return fault == host::FileFault::Held ? "held" : "emptied"; }

class TickReadTest : public HostTest, public ::testing::WithParamInterface<host::FileFault> {
protected:
    struct Devices {
        DWORD installing = 0, installed = 0, pad = 0;
    };

    // A fresh platform and program state with the file and the devices.
    Devices Stage() {
        host::ResetAll();
        ResetSystemState();
        host::SetModuleFileName(TempDir() + "/Quorvel.exe");
        WriteFile("Quorvel.CFG", TwoSections());
        Devices d;
        d.installing = host::AddDevice(*GetDeviceClassGuid("HID"), host::MultiSz({kInstallingId}));
        d.installed = host::AddDevice(*GetDeviceClassGuid("HID"), host::MultiSz({kInstalledId}));
        d.pad = host::AddDevice(*GetDeviceClassGuid("USB"), host::MultiSz({kPadId}));
        return d;
    }

    // Runs the program to the time; the action runs at its time.
    static int Run(DWORD until, DWORD actionAt, std::function<void()> action) {
        host::At(actionAt, std::move(action));
        host::At(until, [] { PostMessageA(FindWindowA(MAIN_WINDOW_CLASS, NULL), WM_CLOSE, 0, 0); });
        char tail[] = "";
        return WinMain(host::ModuleHandle(), NULL, tail, SW_SHOWDEFAULT);
    }

    static std::vector<std::string> Seen() {
        std::vector<std::string> lines;
        for (const host::TraceEntry &entry : host::TraceLog()) {
            const std::string &text = entry.text;
            if (text.rfind("text ", 0) == 0 || text.rfind("remove ", 0) == 0 || text.rfind("disable ", 0) == 0 ||
                text.rfind("create dialog", 0) == 0)
                lines.push_back(std::to_string(entry.time) + " " + text);
        }
        return lines;
    }

    // How many profile reads the tick at the time makes on a file that
    // stays readable (the default intervals: the device poll at 2000, the
    // first installed poll at 6000).
    int ReadsOfTick(DWORD tick) {
        Stage();
        int reads = -1;
        host::At(tick - 1, [] { host::ClearProfileReads(); });
        host::At(tick + 1, [&] { reads = host::ProfileReadCount(); });
        EXPECT_EQ(Run(tick + 2, tick + 2, [] {}), EXIT_CODE_CLOSED);
        return reads;
    }
};

TEST_P(TickReadTest, AFaultAtAnyReadOfTheInstalledTickIsATickThatDidNotSucceed) {
    const host::FileFault fault = GetParam();
    const int reads = ReadsOfTick(6000);
    // Device N up to 3, Class, all three lists to their ends and "Disable
    // Device" of both sections.
    ASSERT_GT(reads, 20);
    for (int nth = 1; nth <= reads; ++nth) {
        Devices d = Stage();
        // The fault begins at the nth read of the tick at 6000 and lasts
        // until 8000; the next installed poll, at 10000, completes.
        host::At(8000, [&] {
            host::ReleaseHeldFiles();
            WriteFile("Quorvel.CFG", TwoSections());
        });
        ASSERT_EQ(Run(10500, 5000, [&] { host::FaultFileFromRead(nth, fault); }), EXIT_CODE_CLOSED);
        std::vector<std::string> expected = {
            "2000 create dialog 102",
            "2000 text dialog \"Add USB Keypad Device\"",
            "2000 text dialog/1000 \"Please wait a monment ....\"",
            "2000 text KorvanQuorvel4ForwardWndClass \"IDT_REMOVE_DEVICE: Start\"",
            "6000 text KorvanQuorvel4ForwardWndClass \"IDT_REMOVE_DEVICE: guCheckDeviceInstalledCount=9\"",
            "10000 text KorvanQuorvel4ForwardWndClass \"RemoveDevice: Start\"",
            "10000 remove HID " + std::string(kInstallingId),
            "10000 disable USB " + std::string(kPadId),
            "10000 text dialog/1000 \"USB keypad device have installed.\"",
        };
        std::vector<std::string> seen = Seen();
        // The title shown at the start and the foreground calls aside.
        seen.erase(std::remove_if(seen.begin(), seen.end(),
                                  [](const std::string &line) { return line.rfind("0 text ", 0) == 0; }),
                   seen.end());
        ASSERT_EQ(seen, expected) << FaultName(fault) << " from read " << nth << " of " << reads;
        EXPECT_EQ(host::GetDeviceState(d.installing), host::DeviceState::Removed);
        EXPECT_EQ(host::GetDeviceState(d.installed), host::DeviceState::Present);
        EXPECT_EQ(host::GetDeviceState(d.pad), host::DeviceState::Disabled);
    }
}

TEST_P(TickReadTest, AFaultAtAnyReadOfTheDevicePollFindsNothing) {
    const host::FileFault fault = GetParam();
    const int reads = ReadsOfTick(2000);
    ASSERT_GT(reads, 10);
    for (int nth = 1; nth <= reads; ++nth) {
        Devices d = Stage();
        ASSERT_EQ(Run(2500, 1000, [&] { host::FaultFileFromRead(nth, fault); }), EXIT_CODE_CLOSED);
        std::vector<std::string> status = host::TraceLines("text KorvanQuorvel4ForwardWndClass \"IDT_");
        EXPECT_EQ(status, std::vector<std::string>{
                              "text KorvanQuorvel4ForwardWndClass \"IDT_DEVICE_CHANGE: guCheckDeviceInstallingCount=9\""})
            << FaultName(fault) << " from read " << nth << " of " << reads;
        EXPECT_TRUE(host::TraceLines("create dialog").empty());
        EXPECT_EQ(host::GetDeviceState(d.installing), host::DeviceState::Present);
    }
}

// The checks called on their own make their own read, as safe as the tick's:
// a fault anywhere in the removal's read removes and disables nothing.
TEST_P(TickReadTest, TheRemovalOnItsOwnActsOnNothingFromAFaultedRead) {
    const host::FileFault fault = GetParam();
    Stage();
    LocateConfigFile(ghInstance);
    host::ClearProfileReads();
    ASSERT_EQ(IsDeviceInstalled(), 1);
    const int reads = host::ProfileReadCount();
    for (int nth = 1; nth <= reads; ++nth) {
        Devices d = Stage();
        LocateConfigFile(ghInstance);
        host::FaultFileFromRead(nth, fault);
        RemoveDevice();
        EXPECT_EQ(host::SetupApiCallCount("CallClassInstaller"), 0) << FaultName(fault) << " from read " << nth;
        EXPECT_EQ(host::SetupApiCallCount("SetClassInstallParams"), 0) << FaultName(fault) << " from read " << nth;
        EXPECT_EQ(host::GetDeviceState(d.installing), host::DeviceState::Present);
        EXPECT_EQ(host::GetDeviceState(d.pad), host::DeviceState::Present);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, TickReadTest, ::testing::Values(host::FileFault::Held, host::FileFault::Emptied),
                         [](const ::testing::TestParamInfo<host::FileFault> &info) {
                             return std::string(info.param == host::FileFault::Held ? "Held" : "Emptied");
                         });

// What the stamp of the file tells apart: a read is complete only when the
// file opens again as it was.
struct StampCase {
    const char *name;
    void (*change)(const std::string &path);
    BOOL unchanged;
};

void SetLastWrite(const std::string &path, long seconds) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = seconds;
    times[1].tv_nsec = 0;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

const StampCase kStampCases[] = {
    {"Unchanged", [](const std::string &) {}, TRUE},
    {"ReadByAnother", [](const std::string &path) { EXPECT_GT(std::filesystem::file_size(path), 0u); }, TRUE},
    {"Emptied", [](const std::string &path) { ASSERT_EQ(truncate(path.c_str(), 0), 0); }, FALSE},
    {"Grown", [](const std::string &path) { ASSERT_EQ(truncate(path.c_str(), 5000), 0); }, FALSE},
    {"RewrittenAtTheSameSize", [](const std::string &path) { SetLastWrite(path, 2000000000); }, FALSE},
    {"Deleted", [](const std::string &path) { std::filesystem::remove(path); }, FALSE},
    {"Held", [](const std::string &path) {
         host::FaultFileFromRead(1, host::FileFault::Held);
         char value[CFG_TEXT_SIZE];
         GetPrivateProfileStringA("System", "Show Window", NULL, value, sizeof value, path.c_str());
     }, FALSE},
};

class StampTest : public HostTest, public ::testing::WithParamInterface<StampCase> {};

TEST_P(StampTest, TheFileOpensAgainAsItWas) {
    host::SetModuleFileName(TempDir() + "/Quorvel.exe");
    const std::string path = WriteFile("Quorvel.CFG", TwoSections());
    SetLastWrite(path, 1000000000);
    LocateConfigFile(ghInstance);
    CONFIG_FILE_STAMP stamp;
    HANDLE hFile = OpenConfigFileStamp(&stamp);
    ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
    EXPECT_EQ(stamp.dwSizeLow, (DWORD)TwoSections().size());
    GetParam().change(path);
    EXPECT_EQ(IsConfigFileUnchanged(&stamp), GetParam().unchanged);
    CloseHandle(hFile);
}

INSTANTIATE_TEST_SUITE_P(Files, StampTest, ::testing::ValuesIn(kStampCases),
                         [](const ::testing::TestParamInfo<StampCase> &info) { return std::string(info.param.name); });

TEST(StampOpen, NoFileOrNoLocatedFileGivesNoStamp) {
    ResetSystemState();
    CONFIG_FILE_STAMP stamp;
    EXPECT_EQ(OpenConfigFileStamp(&stamp), INVALID_HANDLE_VALUE);
    lstrcpyA(gszCfgFile, "/nonexistent/Quorvel.CFG");
    EXPECT_EQ(OpenConfigFileStamp(&stamp), INVALID_HANDLE_VALUE);
    DEVICE_SECTIONS sections;
    EXPECT_FALSE(ReadDeviceSections(&sections, READ_CHECKS));
    EXPECT_EQ(sections.dwCount, 0u);
    ReleaseDeviceSections(&sections);
}

}  // namespace
