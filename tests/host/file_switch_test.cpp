// A tick decides from one file in one state.  Two files of the same size,
// neither of which ever removes anything, take turns under the file's name
// during the installed poll's tick: a read that took its installed values
// from one and its HardwareID values from the other would remove the
// keypad's installing form.  Whatever reads the switch spans, nothing is
// removed, and the repair completes once the right file stays put.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "app/app.h"
#include "config/config.h"
#include "device/device.h"
#include "fixture.h"
#include "platform/host/profile_control.h"
#include "platform/host/setupapi_control.h"

namespace {

const char kInstallingId[] = "HID\\VID_1A2C&PID_0021&MI_00";
const char kInstalledId[] = "HID\\VID_1A2C&PID_0021&MI_01";

// The texts no device has, each as long as the text it stands for.
const char kNoInstalledId[] = "HID\\VID_0000&PID_0000&MI_01";
const char kNoInstallingId[] = "HID\\VID_0000&PID_0000&MI_00";

std::string Head() {
    return std::string("[Remove Device]\r\nDevice 1=Keypad\r\n[Keypad]\r\nClass=HID\r\nInstalling HardwareID 1=") +
           kInstallingId + "\r\n";
}

// Never installed: its installed value names no device.
std::string FileA() {
    return Head() + "Installed HardwareID 1=" + kNoInstalledId + "\r\nUnrelated key number 2=HID\\NONE\r\n" +
           "HardwareID 1=" + kInstallingId + "\r\n";
}

// Never installed either (its second installed value names no device),
// and it names nothing to remove.
std::string FileB() {
    return Head() + "Installed HardwareID 1=" + kInstalledId + "\r\nInstalled HardwareID 2=HID\\NONE\r\n" +
           "HardwareID 1=" + kNoInstallingId + "\r\n";
}

// The file a technician puts in place at last: installed, and removing.
std::string FileRight() {
    return Head() + "Installed HardwareID 1=" + kInstalledId + "\r\nHardwareID 1=" + kInstallingId + "\r\n";
}

struct SwitchCase {
    const char *name;
    host::FileSwitch how;
};

const SwitchCase kSwitches[] = {
    {"Replaced", host::FileSwitch::Replaced},
    {"Relinked", host::FileSwitch::Relinked},
};

class FileSwitchTest : public HostTest, public ::testing::WithParamInterface<SwitchCase> {
protected:
    // A fresh platform, the two files, the name holding B (itself, or a
    // link to it), and both forms of the keypad present.
    void Stage() {
        host::ResetAll();
        ResetSystemState();
        host::SetModuleFileName(TempDir() + "/Quorvel.exe");
        other_ = WriteFile("A.CFG", FileA());
        name_ = TempDir() + "/Quorvel.CFG";
        unlink(name_.c_str());
        if (GetParam().how == host::FileSwitch::Relinked) {
            ASSERT_EQ(symlink(WriteFile("B.CFG", FileB()).c_str(), name_.c_str()), 0);
        } else {
            WriteFile("Quorvel.CFG", FileB());
        }
        installing_ = host::AddDevice(*GetDeviceClassGuid("HID"), host::MultiSz({kInstallingId}));
        host::AddDevice(*GetDeviceClassGuid("HID"), host::MultiSz({kInstalledId}));
    }

    static int Run(DWORD until, std::function<void()> at5000, std::function<void()> at7000) {
        host::At(5000, std::move(at5000));
        host::At(7000, std::move(at7000));
        host::At(until, [] { PostMessageA(FindWindowA(MAIN_WINDOW_CLASS, NULL), WM_CLOSE, 0, 0); });
        char tail[] = "";
        return WinMain(host::ModuleHandle(), NULL, tail, SW_SHOWDEFAULT);
    }

    std::string name_, other_;
    DWORD installing_ = 0;
};

TEST_P(FileSwitchTest, ATickNeverDecidesFromTwoFiles) {
    ASSERT_EQ(FileA().size(), FileB().size());
    // The profile reads of the installed poll's first tick, at 6000.
    Stage();
    int reads = -1;
    ASSERT_EQ(Run(6500, [] { host::ClearProfileReads(); }, [&] {}), EXIT_CODE_CLOSED);
    reads = host::ProfileReadCount();
    ASSERT_GT(reads, 5);
    for (int first = 1; first <= reads; ++first) {
        for (int last = first - 1; last <= reads; ++last) {
            SCOPED_TRACE(std::string(GetParam().name) + " from read " + std::to_string(first) + " to " +
                         std::to_string(last) + " of " + std::to_string(reads));
            Stage();
            DWORD removedAt = 0;
            ASSERT_EQ(Run(
                          10500,
                          [&] { host::SwitchFileAtReads(name_, other_, first, last, GetParam().how); },
                          [&] {
                              if (host::GetDeviceState(installing_) == host::DeviceState::Removed) removedAt = 7000;
                              // The writer stops.
                              host::SwitchFileAtReads(name_, other_, 0, 0, GetParam().how);
                              // Written through the name: a link's target.
                              FILE *file = fopen(name_.c_str(), "wb");
                              ASSERT_NE(file, nullptr);
                              fputs(FileRight().c_str(), file);
                              fclose(file);
                          }),
                      EXIT_CODE_CLOSED);
            EXPECT_EQ(removedAt, 0u) << "removed by the tick at 6000";
            EXPECT_EQ(host::TraceLines("remove HID"), std::vector<std::string>{"remove HID " + std::string(kInstallingId)});
            EXPECT_EQ(host::GetDeviceState(installing_), host::DeviceState::Removed) << "the repair at 10000";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Switches, FileSwitchTest, ::testing::ValuesIn(kSwitches),
                         [](const ::testing::TestParamInfo<SwitchCase> &info) { return std::string(info.param.name); });

}  // namespace
