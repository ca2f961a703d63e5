// Removal and disabling of the devices that the device sections select.
#include <algorithm>

#include "device_fixture.h"

namespace devtest {
namespace {

using host::DeviceState;

// Runs RemoveDevice on simulated devices and checks what became of them, Removed, Disabled or
// still Present, together with the exact device operations recorded on the way. Dev and
// DisableCalls build the expected log lines, which the fixture's Actions filters out of the full
// call log. The tests go from an absent device list through keyboard sections, the "Disable
// Device" value and the selection by ID text to failing calls and to several sections that share a
// class. Set names such as set1 follow the order in which the classes are opened, so the expected
// lines depend on the order of the sections.
std::string Dev(DWORD devInst) { return "dev=" + std::to_string(devInst); }

// A disabling takes two calls in this order: the parameters are stored for the device, then the
// state change acts on them. State 2 is DICS_DISABLE, scope 1 is DICS_FLAG_GLOBAL, and 20 is the
// size of SP_PROPCHANGE_PARAMS.
std::vector<std::string> DisableCalls(const std::string &set, DWORD devInst) {
    return {"SetClassInstallParams " + set + " " + Dev(devInst) +
                " DIF_PROPERTYCHANGE state=2 scope=1 profile=0 size=20 -> TRUE",
            "ChangeState " + set + " " + Dev(devInst) + " -> TRUE"};
}

TEST_F(DeviceTest, RemoveWithoutADeviceListTouchesNothing) {
    // No file, an empty file, and a list whose "Device 1" is absent, so that the keyboard section
    // behind the gap is not reached.
    const char *configs[] = {nullptr, "", "[Remove Device]\nDevice 2=A\n[A]\nClass=Keyboard\n"};
    Add(kKeyboard, {"KBD"});
    for (const char *config : configs) {
        SCOPED_TRACE(config ? config : "no file");
        if (config) {
            Config(config);
        } else {
            NoConfigFile();
        }
        RemoveDevice();
        // The call log is not reset between the passes, so each pass also confirms those before
        // it.
        EXPECT_TRUE(host::SetupApiCalls().empty());
    }
}

TEST_F(DeviceTest, RemoveKeyboardSectionTakesEveryReadableKeyboardDevice) {
    // The HardwareID entry fits none of the devices; if a keyboard section looked at its list,
    // nothing would be removed.
    Config("[Remove Device]\nDevice 1=Keys\n[Keys]\nClass=KeyBoard\nHardwareID 1=NOT\\THESE\n");
    DWORD k1 = Add(kKeyboard, {"KBD\\ONE"});
    DWORD unreadable = host::AddDeviceWithoutHardwareId(kKeyboard);
    DWORD k2 = Add(kKeyboard, {"KBD\\TWO", "KBD\\GENERIC"});
    // The same text as the first keyboard but in another class, which shows that the class decides
    // here.
    DWORD usb = Add(kUsb, {"KBD\\ONE"});

    RemoveDevice();
    EXPECT_EQ(host::GetDeviceState(k1), DeviceState::Removed);
    EXPECT_EQ(host::GetDeviceState(k2), DeviceState::Removed);
    EXPECT_EQ(host::GetDeviceState(unreadable), DeviceState::Present);
    EXPECT_EQ(host::GetDeviceState(usb), DeviceState::Present);
    // The trace gives the joined text, so the second device appears with both of its IDs.
    EXPECT_EQ(host::TraceLines("remove"),
              (std::vector<std::string>{"remove Keyboard KBD\\ONE", "remove Keyboard KBD\\TWO,KBD\\GENERIC"}));
    EXPECT_EQ(host::SetupApiCallCount("SetClassInstallParams"), 0);
    // Only names that begin with "HardwareID" are refused, so reads of the Installing or Installed
    // lists would not fail this check.
    for (const host::ProfileRead &read : host::ProfileReads()) {
        EXPECT_FALSE(read.section == "Keys" && read.key.rfind("HardwareID", 0) == 0) << read.key;
    }
}

TEST_F(DeviceTest, RemoveKeyboardSectionDisablesWhenAsked) {
    Config("[Remove Device]\nDevice 1=Keys\n[Keys]\nClass=keyboard\nDisable Device=1\n");
    DWORD k1 = Add(kKeyboard, {"KBD\\ONE"});
    DWORD k2 = Add(kKeyboard, {"KBD\\TWO"});

    RemoveDevice();
    EXPECT_EQ(host::GetDeviceState(k1), DeviceState::Disabled);
    EXPECT_EQ(host::GetDeviceState(k2), DeviceState::Disabled);
    // The pair of calls for the first device is complete before the second device's begins, both
    // on the one set of the class.
    std::vector<std::string> expected = DisableCalls("set1", k1);
    std::vector<std::string> second = DisableCalls("set1", k2);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(Actions(), expected);
    EXPECT_EQ(host::TraceLines("disable"),
              (std::vector<std::string>{"disable Keyboard KBD\\ONE", "disable Keyboard KBD\\TWO"}));
}

struct DisableValueCase {
    const char *line;  // the "Disable Device" line of the section, if any
    bool disables;
};

TEST_F(DeviceTest, RemoveOrDisableByTheDisableDeviceValue) {
    // An absent, empty or zero value removes; a value other than zero disables, 2 and -1 as well
    // as 1.
    const DisableValueCase cases[] = {
        {"", false}, {"Disable Device=\n", false}, {"Disable Device=0\n", false},
        {"Disable Device=1\n", true}, {"Disable Device=2\n", true}, {"Disable Device=-1\n", true},
    };
    for (const DisableValueCase &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(host::LedgerOutstanding(), "");  // what the case before held
        // Without the reset the devices and calls of the previous value would remain, and set1
        // would not be the name of the set in each pass. Config and Add must therefore follow it.
        host::ResetAll();
        Config(std::string("[Remove Device]\nDevice 1=Pad\n[Pad]\nClass=USB\nHardwareID 1=USB\\PAD\n") + c.line);
        DWORD pad = Add(kUsb, {"USB\\PAD"});
        // Stays untouched whichever way the value decides, as its text is not listed.
        DWORD other = Add(kUsb, {"USB\\OTHER"});

        RemoveDevice();
        EXPECT_EQ(host::GetDeviceState(pad), c.disables ? DeviceState::Disabled : DeviceState::Removed);
        EXPECT_EQ(host::GetDeviceState(other), DeviceState::Present);
        if (c.disables) {
            EXPECT_EQ(Actions(), DisableCalls("set1", pad));
        } else {
            // A removal is one call, without parameters set first.
            EXPECT_EQ(Actions(), std::vector<std::string>{"CallClassInstaller DIF_REMOVE set1 " + Dev(pad) + " -> TRUE"});
        }
        EXPECT_EQ(host::LedgerOutstanding(), "");
    }
}

TEST_F(DeviceTest, RemoveSelectsByTheWholeTextOfTheHardwareIdList) {
    // Entry 1 is one value with a comma, not two IDs. The twins have the text USB\VID_1,USB\GEN
    // and match it aside from case; the device with USB\VID_1 alone does not. The texts in the
    // Installing and Installed lists must not select anything for removal.
    Config("[Remove Device]\nDevice 1=Pad\n[Pad]\nClass=USB\nHardwareID 1=usb\\vid_1,usb\\gen\n"
           "HardwareID 2=USB\\SECOND\nInstalling HardwareID 1=USB\\INSTALLING\nInstalled HardwareID 1=USB\\INSTALLED\n");
    DWORD twin1 = Add(kUsb, {"USB\\VID_1", "USB\\GEN"});
    DWORD single = Add(kUsb, {"USB\\VID_1"});
    DWORD twin2 = Add(kUsb, {"USB\\VID_1", "USB\\GEN"});
    DWORD installing = Add(kUsb, {"USB\\INSTALLING"});
    DWORD installed = Add(kUsb, {"USB\\INSTALLED"});
    DWORD second = Add(kUsb, {"USB\\SECOND"});
    // Has the text of entry 2 but belongs to HID, so a USB section must leave it.
    DWORD otherClass = Add(kHid, {"USB\\SECOND"});

    RemoveDevice();
    for (DWORD gone : {twin1, twin2, second}) EXPECT_EQ(host::GetDeviceState(gone), DeviceState::Removed) << gone;
    for (DWORD kept : {single, installing, installed, otherClass}) {
        EXPECT_EQ(host::GetDeviceState(kept), DeviceState::Present) << kept;
    }
    // The list and "Disable Device" are read once for the section, however
    // many devices it selects.
    std::vector<std::string> keys = host::ProfileReadKeys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "Disable Device"), 1);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "HardwareID 1"), 1);
    // The absent entry 3 ends the list. Three devices are removed, yet it is asked for once, so
    // the list is not walked again for each device.
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "HardwareID 3"), 1);
}

TEST_F(DeviceTest, RemoveGoesOnWhenInstallParamsFailForOneDevice) {
    Config("[Remove Device]\nDevice 1=Pad\n[Pad]\nClass=USB\nHardwareID 1=USB\\PAD\nDisable Device=1\n");
    DWORD first = Add(kUsb, {"USB\\PAD"});
    DWORD second = Add(kUsb, {"USB\\PAD"});
    // Tied to the first device, so the second one shows whether the loop goes on after a failure.
    host::FailEveryCall("SetupDiSetClassInstallParamsA", host::DeviceSubject(first));

    RemoveDevice();
    EXPECT_EQ(host::GetDeviceState(first), DeviceState::Present);
    EXPECT_EQ(host::GetDeviceState(second), DeviceState::Disabled);
    // Without stored parameters there is nothing for the state change to act on, so it must not be
    // called for this device.
    EXPECT_EQ(host::SetupApiCallCount("ChangeState set1 " + Dev(first)), 0);
    EXPECT_EQ(host::SetupApiCallCount("ChangeState set1 " + Dev(second) + " -> TRUE"), 1);
}

TEST_F(DeviceTest, RemoveMakesNoStateChangeWhenInstallParamsFailForAll) {
    Config("[Remove Device]\nDevice 1=Keys\n[Keys]\nClass=Keyboard\nDisable Device=1\n");
    DWORD k1 = Add(kKeyboard, {"K1"});
    DWORD k2 = Add(kKeyboard, {"K2"});
    host::FailEveryCall("SetupDiSetClassInstallParamsA");

    RemoveDevice();
    // Both devices are tried although the first has failed already.
    EXPECT_EQ(host::SetupApiCallCount("SetClassInstallParams"), 2);
    EXPECT_EQ(host::SetupApiCallCount("ChangeState"), 0);
    EXPECT_EQ(host::GetDeviceState(k1), DeviceState::Present);
    EXPECT_EQ(host::GetDeviceState(k2), DeviceState::Present);
}

TEST_F(DeviceTest, RemoveActsAgainForEverySectionThatSelectsADevice) {
    // Disabled devices are still present, so the second section disables the
    // same device again; a removed one is no longer among the present
    // devices when the second section is handled.  A section behind a
    // device that was acted on scans its class anew.
    Config("[Remove Device]\nDevice 1=A\nDevice 2=B\nDevice 3=C\nDevice 4=D\n"
           "[A]\nClass=USB\nHardwareID 1=USB\\OFF\nDisable Device=1\n"
           "[B]\nClass=USB\nHardwareID 1=USB\\OFF\nDisable Device=1\n"
           "[C]\nClass=HID\nHardwareID 1=HID\\GONE\n[D]\nClass=HID\nHardwareID 1=HID\\GONE\n");
    DWORD off = Add(kUsb, {"USB\\OFF"});
    DWORD gone = Add(kHid, {"HID\\GONE"});

    RemoveDevice();
    std::vector<std::string> expected = DisableCalls("set1", off);
    std::vector<std::string> again = DisableCalls("set2", off);
    expected.insert(expected.end(), again.begin(), again.end());
    expected.push_back("CallClassInstaller DIF_REMOVE set3 " + Dev(gone) + " -> TRUE");
    EXPECT_EQ(Actions(), expected);
    EXPECT_EQ(host::SetupApiCalls("GetClassDevs"),
              (std::vector<std::string>{"GetClassDevs USB flags=0x2 -> set1", "GetClassDevs USB flags=0x2 -> set2",
                                        "GetClassDevs HID flags=0x2 -> set3", "GetClassDevs HID flags=0x2 -> set4"}));
    EXPECT_EQ(host::GetDeviceState(off), DeviceState::Disabled);
    EXPECT_EQ(host::GetDeviceState(gone), DeviceState::Removed);
}

TEST_F(DeviceTest, RemovePassesOverSectionsItCannotUse) {
    // Three sections that cannot be used come before the good one: a class whose set will not
    // open, a section without a class and one with an unknown class name. Each must be passed over
    // without ending the walk.
    Config("[Remove Device]\nDevice 1=Unopened\nDevice 2=NoClass\nDevice 3=Unknown\nDevice 4=Pad\n"
           "[Unopened]\nClass=Mouse\nHardwareID 1=M\n[NoClass]\nHardwareID 1=USB\\PAD\n"
           "[Unknown]\nClass=Keypads\nHardwareID 1=USB\\PAD\n[Pad]\nClass=usb\nHardwareID 1=USB\\PAD\n");
    // Its text matches the list, so it is the failed opening that keeps it.
    DWORD mouse = Add(kMouse, {"M"});
    DWORD pad = Add(kUsb, {"USB\\PAD"});
    host::FailEveryCall("SetupDiGetClassDevsA", host::ClassName(kMouse));

    RemoveDevice();
    EXPECT_EQ(host::GetDeviceState(mouse), DeviceState::Present);
    EXPECT_EQ(host::GetDeviceState(pad), DeviceState::Removed);
    // NoClass and Unknown both list the pad's text, so the pad's state cannot show which section
    // removed it. The calls do: neither section opened a set, and USB was opened for the last
    // section.
    EXPECT_EQ(host::SetupApiCalls("GetClassDevs"),
              (std::vector<std::string>{"GetClassDevs Mouse flags=0x2 -> INVALID", "GetClassDevs USB flags=0x2 -> set1"}));
}

// The keypad's USB composite device is removed by the first section; its
// HID interface, which the second section selects, went with it.  As the
// installed poll's tick runs them, the installed check has looked at both
// classes before the removal; the second section still looks at the
// devices present now: nothing is done to the child, whether that section
// removes or disables, and no record says Windows refused.  With the first
// section disabling instead, the child stays present and the second
// section acts on it.
TEST_F(DeviceTest, ASectionBehindARemovalSeesTheChildrenGoneWithIt) {
    struct Case {
        const char *name;
        int firstDisables;
        int secondDisables;
        DeviceState composite;
        DeviceState child;
    };
    const Case cases[] = {
        {"removed, then removing", 0, 0, DeviceState::Removed, DeviceState::Removed},
        {"removed, then disabling", 0, 1, DeviceState::Removed, DeviceState::Removed},
        {"disabled, then disabling", 1, 1, DeviceState::Disabled, DeviceState::Disabled},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host::ResetAll();
        gbEventLog = 1;
        Config("[Remove Device]\nDevice 1=Keypad\nDevice 2=Keypad HID\n"
               "[Keypad]\nClass=USB\nHardwareID 1=USB\\VID_1A2C&PID_0021\nDisable Device=" +
               std::to_string(c.firstDisables) +
               "\nInstalled HardwareID 1=USB\\VID_1A2C&PID_0021\n"
               "[Keypad HID]\nClass=HID\nInstalled HardwareID 1=HID\\VID_1A2C&PID_0021&MI_01\n"
               "HardwareID 1=HID\\VID_1A2C&PID_0021&MI_01\nDisable Device=" +
               std::to_string(c.secondDisables) + "\n");
        DWORD composite = Add(kUsb, {"USB\\VID_1A2C&PID_0021"});
        DWORD other = Add(kHid, {"HID\\VID_046D&PID_C31C"});
        DWORD child = Add(kHid, {"HID\\VID_1A2C&PID_0021&MI_01"});
        host::SetDeviceParent(child, composite);

        DEVICE_SECTIONS sections;
        DEVICE_VIEW view;
        InitDeviceView(&view);
        ASSERT_TRUE(ReadDeviceSections(&sections, READ_CHECKS));
        EXPECT_EQ(IsDeviceInstalledInView(&sections, &view, nullptr), 1);
        RemoveDeviceInView(&sections, &view, RepairDevice, nullptr);
        ReleaseDeviceView(&view);
        ReleaseDeviceSections(&sections);
        EXPECT_EQ(host::GetDeviceState(composite), c.composite);
        EXPECT_EQ(host::GetDeviceState(child), c.child);
        EXPECT_EQ(host::GetDeviceState(other), DeviceState::Present);
        std::vector<std::string> onChild;
        for (const std::string &line : Actions()) {
            if (line.find(" " + Dev(child) + " ") != std::string::npos) onChild.push_back(line);
        }
        EXPECT_EQ(onChild.empty(), c.composite == DeviceState::Removed) << ::testing::PrintToString(onChild);
        for (const host::EventReport &report : host::EventReports()) {
            EXPECT_TRUE(report.id == static_cast<DWORD>(EVENT_DEVICE_REMOVED) ||
                        report.id == static_cast<DWORD>(EVENT_DEVICE_DISABLED))
                << report.id;
        }
        EXPECT_EQ(host::EventReports().size(), c.composite == DeviceState::Removed ? 1u : 2u);
        // As at the program's exit: the event source goes.
        FinishEventLog(0);
        gbEventLog = 0;
    }
}

// Within one section: the composite device and a child of the same class
// are both selected; the child went with the composite, so it is passed
// over, with no refusal recorded, and the next device is still handled.
TEST_F(DeviceTest, ADeviceThatWentWithOneRemovedInItsSectionIsPassedOver) {
    gbEventLog = 1;
    Config("[Remove Device]\nDevice 1=Pad\n[Pad]\nClass=USB\nHardwareID 1=USB\\PAD\nHardwareID 2=USB\\PAD&MI_00\n");
    DWORD composite = Add(kUsb, {"USB\\PAD"});
    DWORD child = Add(kUsb, {"USB\\PAD&MI_00"});
    DWORD second = Add(kUsb, {"USB\\PAD"});
    host::SetDeviceParent(child, composite);

    RemoveDevice();
    EXPECT_EQ(Actions(), (std::vector<std::string>{"CallClassInstaller DIF_REMOVE set1 " + Dev(composite) + " -> TRUE",
                                                   "CallClassInstaller DIF_REMOVE set1 " + Dev(second) + " -> TRUE"}));
    EXPECT_EQ(host::GetDeviceState(child), DeviceState::Removed);
    ASSERT_EQ(host::EventReports().size(), 2u);
    for (const host::EventReport &report : host::EventReports())
        EXPECT_EQ(report.id, static_cast<DWORD>(EVENT_DEVICE_REMOVED));
    FinishEventLog(0);
    gbEventLog = 0;
}

// A view over a list of devices (the probe's replay of a plug) goes through
// the same removal: every present listed device a section selects is handed
// to the action, also behind one already acted on, which a listed class
// cannot read again; one removed is gone for the sections behind, one
// disabled is seen again.  No SETUPAPI call is made.
std::vector<std::string> gActed;

BOOL RecordListedAction(void *pContext, DWORD n, const DEVICE_SECTION *pSection, int m, HDEVINFO hDevInfo,
                        SP_DEVINFO_DATA *pDevInfoData, LPCSTR lpHardwareIdText) {
    gActed.push_back(std::to_string(n) + ":" + std::to_string(pDevInfoData->DevInst) + " " + lpHardwareIdText);
    return TRUE;
}

TEST_F(DeviceTest, RemovalOverAListedViewActsOnEverySelectedPresentDevice) {
    const LISTED_DEVICE_ENTRY entries[] = {
        {&kUsb, "USB\\PAD", TRUE}, {&kUsb, "USB\\PAD", FALSE}, {&kUsb, "USB\\PAD", TRUE},
        {&kHid, "USB\\PAD", TRUE}, {nullptr, "USB\\PAD", TRUE},
    };
    const DEVICE_LIST list = {entries, sizeof(entries) / sizeof(entries[0])};
    const struct {
        const char *disable;
        std::vector<std::string> acted;
    } cases[] = {
        {"0", {"0:0 USB\\PAD", "0:2 USB\\PAD"}},
        {"1", {"0:0 USB\\PAD", "0:2 USB\\PAD", "1:0 USB\\PAD", "1:2 USB\\PAD"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.disable);
        Config(std::string("[Remove Device]\nDevice 1=A\nDevice 2=B\n[A]\nClass=USB\nHardwareID 1=usb\\pad\n"
                           "Disable Device=") +
               c.disable + "\n[B]\nClass=USB\nHardwareID 1=USB\\PAD\n");
        DEVICE_SECTIONS sections;
        DEVICE_VIEW view;
        ASSERT_TRUE(ReadDeviceSections(&sections, READ_CHECKS));
        gActed.clear();
        InitListedDeviceView(&view, &list);
        RemoveDeviceInView(&sections, &view, RecordListedAction, nullptr);
        ReleaseDeviceView(&view);
        ReleaseDeviceSections(&sections);
        EXPECT_EQ(gActed, c.acted);
        EXPECT_TRUE(host::SetupApiCalls().empty());
    }
}

}  // namespace
}  // namespace devtest
