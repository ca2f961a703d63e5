// The device checks and the removal when any one of their calls fails:
// the opening of a class's set, the enumeration, a property read, the
// memory of the view, a read of the file.
#include "device_fixture.h"
#include "fault_loop.h"

namespace devtest {
namespace {

const char kPad[] =
    "[Remove Device]\nDevice 1=Pad\n[Pad]\nClass=USB\nInstalling HardwareID 1=USB\\PAD\n"
    "Installed HardwareID 1=USB\\PAD\nHardwareID 1=USB\\PAD\n";

class DeviceFaultTest : public DeviceTest {
protected:
    // Twenty devices, so that the view grows its memory once; the pad last.
    void Stage(bool disable) {
        Config(std::string(kPad) + (disable ? "Disable Device=1\n" : ""));
        for (int i = 0; i < 19; ++i) Add(kUsb, {"USB\\OTHER" + std::to_string(i)});
        pad_ = Add(kUsb, {"USB\\PAD"});
    }
    DWORD pad_ = 0;
};

// The answer of a check (installing, installed), of the removal (the pad
// removed) or of the disabling (the pad disabled) when the call failed: a
// class whose set cannot be opened, whose memory cannot be had or whose
// enumeration fails before its last member is passed over, as no decision
// may rest on part of its devices; a device whose IDs cannot be read is
// passed over alone; a removal or a disabling that fails leaves the device
// as it was.  A failed read of the file is a key absent for that read.
// (A failed read of "Disable Device" gives its default, so that the device
// is removed rather than disabled.)
struct Operation {
    const char *name;
    int (*run)(DWORD pad);
    bool disable = false;
};

int Installing(DWORD) { return IsDeviceInstalling(); }
int Installed(DWORD) { return IsDeviceInstalled(); }
int Removal(DWORD pad) {
    RemoveDevice();
    return host::GetDeviceState(pad) == host::DeviceState::Removed;
}
int Disabling(DWORD pad) {
    RemoveDevice();
    return host::GetDeviceState(pad) == host::DeviceState::Disabled;
}

TEST_F(DeviceFaultTest, AFailedCallPassesOverWhatItWouldHaveRead) {
    const int kDevices = 20;
    for (const Operation &op : {Operation{"installing", Installing}, Operation{"installed", Installed},
                                Operation{"removal", Removal}, Operation{"disabling", Disabling, true}}) {
        SCOPED_TRACE(op.name);
        int result = -1;
        FaultLoop loop;
        loop.stage = [&] { Stage(op.disable); };
        loop.run = [&] { result = op.run(pad_); };
        loop.check = [&](const Fault *fault) {
            if (!fault) {
                EXPECT_EQ(result, 1);
                return;
            }
            const std::string &f = fault->function;
            if (f.rfind("GetPrivateProfile", 0) == 0) {
                EXPECT_TRUE(result == 0 || result == 1) << result;
            } else if (f == "GetFinalPathNameByHandleA" || (f == "GetFileInformationByHandle" && fault->nth == 2)) {
                // No final path, or none shown to open the held file: the
                // read goes by name then, and still holds the file.
                EXPECT_EQ(result, 1);
            } else if (f == "SetupDiGetClassDevsA" || f == "LocalAlloc" || f == "GetFileInformationByHandle" || f == "SetupDiCallClassInstaller" ||
                       f == "SetupDiSetClassInstallParamsA" || f == "SetupDiChangeState") {
                EXPECT_EQ(result, 0);
            } else if (f == "SetupDiEnumDeviceInfo") {
                // The call after the last member may fail with any error:
                // every device has been seen then.
                EXPECT_EQ(result, fault->nth <= kDevices ? 0 : 1);
            } else if (f == "SetupDiGetDeviceRegistryPropertyA") {
                EXPECT_EQ(result, fault->nth == kDevices ? 0 : 1);  // the pad is read last
            } else {
                ADD_FAILURE() << "a call the loop does not know: " << fault->Name();
            }
            if (op.run == Installing || op.run == Installed) {
                EXPECT_EQ(host::GetDeviceState(pad_), host::DeviceState::Present);
            }
        };
        loop.Run();
    }
}

}  // namespace
}  // namespace devtest
