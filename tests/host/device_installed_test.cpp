// The installed check: every installed value must be the whole text of a
// present device of its section's class.
#include <algorithm>

#include "device_fixture.h"

namespace devtest {
namespace {

// Runs IsDeviceInstalled against written configurations and simulated devices. The table cases go
// through the fixture's Stage, which writes the file, adds the devices and makes chosen class sets
// unopenable, and then compare the answer, 0 or 1. The separate tests also look into the recorded
// SetupAPI calls and profile reads, to pin how the answer was reached: how often a class is
// scanned, where the check ends and which keys were read in which order. Configuration and devices
// must be in place before the check is called, as it takes both from the host layer at that
// moment.
class Installed : public CheckTest {};

TEST_P(Installed, AnswersWhetherEveryInstalledValueIsPresent) {
    const CheckCase &c = GetParam();
    Stage(c);
    EXPECT_EQ(IsDeviceInstalled(), c.expected);
}

// Ends inside [Keypad], so that the keys a case appends belong to that section.
const char kOneSection[] = "[Remove Device]\nDevice 1=Keypad\n[Keypad]\n";

// An empty configuration string means that the file does not exist; an empty list needs at least
// its heading. The three sections that require nothing give 1 without a device: A has no Installed
// value, B no class, and C a class the table does not know. A device with several IDs is compared
// by its joined text, so USB\A and USB\B match usb\a,usb\b but not USB\A alone. A list ends at its
// first absent number, which is why a value 2 without a value 1 requires nothing.
const CheckCase kInstalledCases[] = {
    // Without a readable device list there is nothing to call installed.
    {"no configuration file", "", {}, {}, 0},
    {"empty device list", "[Remove Device]\n", {}, {}, 0},
    {"gap before Device 1", "[Remove Device]\nDevice 2=A\n[A]\nClass=USB\n", {}, {}, 0},
    {"sections that require nothing",
     "[Remove Device]\nDevice 1=A\nDevice 2=B\nDevice 3=C\n[A]\nClass=USB\nHardwareID 1=X\n"
     "[B]\nInstalled HardwareID 1=X\n[C]\nClass=Monitor\nInstalled HardwareID 1=X\nInstalled HardwareID 2=Y\n",
     {}, {}, 1},
    {"both values present, case aside",
     std::string(kOneSection) + "Class=USB\nInstalled HardwareID 1=usb\\a,usb\\b\nInstalled HardwareID 2=USB\\C\n",
     {{&kUsb, {"USB\\C"}}, {&kUsb, {"USB\\A", "USB\\B"}}}, {}, 1},
    {"second value missing",
     std::string(kOneSection) + "Class=USB\nInstalled HardwareID 1=USB\\A\nInstalled HardwareID 2=USB\\C\n",
     {{&kUsb, {"USB\\A"}}}, {}, 0},
    {"value holds only one of the ids",
     std::string(kOneSection) + "Class=USB\nInstalled HardwareID 1=USB\\A\n",
     {{&kUsb, {"USB\\A", "USB\\B"}}}, {}, 0},
    {"value present only in another class",
     std::string(kOneSection) + "Class=USB\nInstalled HardwareID 1=HID\\A\n", {{&kHid, {"HID\\A"}}}, {}, 0},
    {"first section present, second missing a value",
     "[Remove Device]\nDevice 1=A\nDevice 2=B\n[A]\nClass=USB\nInstalled HardwareID 1=USB\\A\n"
     "[B]\nClass=HID\nInstalled HardwareID 1=HID\\A\nInstalled HardwareID 2=HID\\B\n",
     {{&kUsb, {"USB\\A"}}, {&kHid, {"HID\\A"}}}, {}, 0},
    {"keyboard section needs its own value",
     std::string(kOneSection) + "Class=Keyboard\nInstalled HardwareID 1=KBD\\KEYPAD\n",
     {{&kKeyboard, {"KBD\\OTHER"}}}, {}, 0},
    {"keyboard section with its value present",
     std::string(kOneSection) + "Class=keyboard\nInstalled HardwareID 1=KBD\\KEYPAD\n",
     {{&kKeyboard, {"KBD\\OTHER"}}, {&kKeyboard, {"KBD\\KEYPAD"}}}, {}, 1},
    {"gap before the first value",
     std::string(kOneSection) + "Class=USB\nInstalled HardwareID 2=USB\\MISSING\n", {}, {}, 1},
    {"set cannot be opened", std::string(kOneSection) + "Class=USB\nInstalled HardwareID 1=USB\\A\n",
     {{&kUsb, {"USB\\A"}}}, {&kUsb}, 0},
    {"one device satisfies equal values",
     std::string(kOneSection) + "Class=USB\nInstalled HardwareID 1=USB\\A\nInstalled HardwareID 2=usb\\a\n",
     {{&kUsb, {"USB\\A"}}}, {}, 1},
    {"device with unreadable ids does not count",
     std::string(kOneSection) + "Class=USB\nInstalled HardwareID 1=U\n", {{&kUsb, {}}}, {}, 0},
};

// The case names become test names, so they must stay distinct after CaseName has replaced blanks
// and commas: "gap before Device 1" becomes gap_before_Device_1.
INSTANTIATE_TEST_SUITE_P(Cases, Installed, ::testing::ValuesIn(kInstalledCases),
                         [](const ::testing::TestParamInfo<CheckCase> &info) { return CaseName(info.param.name); });

TEST_F(DeviceTest, InstalledScansEachClassOnce) {
    // Value 3 repeats value 1, and B writes both the class and U2 in lower case, so a scan per
    // section, per value or per spelling would show in the counts below.
    Config("[Remove Device]\nDevice 1=A\nDevice 2=B\n[A]\nClass=USB\nInstalled HardwareID 1=U1\n"
           "Installed HardwareID 2=U2\nInstalled HardwareID 3=U1\n[B]\nClass=usb\nInstalled HardwareID 1=u2\n");
    Add(kUsb, {"U1"});
    Add(kUsb, {"U2"});

    EXPECT_EQ(IsDeviceInstalled(), 1);
    // Four values of two sections of one class: one scan, each device's
    // text read once.
    EXPECT_EQ(host::SetupApiCallCount("GetClassDevs USB"), 1);
    // Two devices, two reads; reading anew for each of the four values could take up to eight.
    EXPECT_EQ(host::SetupApiCallCount("GetDeviceRegistryProperty"), 2);
    EXPECT_EQ(host::SetupApiCallCount("DestroyDeviceInfoList"), 1);
}

TEST_F(DeviceTest, InstalledReturnsAtTheFirstMissingValue) {
    // The missing value comes first while U1 and H1 are present, so the 0 can come from MISSING
    // alone.
    Config("[Remove Device]\nDevice 1=A\nDevice 2=B\n[A]\nClass=USB\nInstalled HardwareID 1=MISSING\n"
           "Installed HardwareID 2=U1\n[B]\nClass=HID\nInstalled HardwareID 1=H1\n");
    Add(kUsb, {"U1"});
    Add(kHid, {"H1"});

    EXPECT_EQ(IsDeviceInstalled(), 0);
    // B's class is not scanned.  The file was read once, whole, before the
    // check: every key of the two sections exactly once.
    EXPECT_EQ(host::SetupApiCallCount("GetClassDevs"), 1);
    std::vector<std::string> keys = host::ProfileReadKeys();
    // The order is that of the file walk: a "Device n" key, then the keys of its section. Each
    // numbered list is read up to its first absent number, hence "Installed HardwareID 3" for A,
    // "Installed HardwareID 2" for B and "Device 3" at the end.
    EXPECT_EQ(keys, (std::vector<std::string>{"Device 1", "Class", "Installed HardwareID 1", "Installed HardwareID 2",
                                              "Installed HardwareID 3", "Disable Device", "Installing HardwareID 1",
                                              "HardwareID 1", "Device 2", "Class", "Installed HardwareID 1",
                                              "Installed HardwareID 2", "Disable Device", "Installing HardwareID 1",
                                              "HardwareID 1", "Device 3"}));
}

TEST_F(DeviceTest, InstalledReadsEveryValueOfAnUnknownClass) {
    // "Keyboards" is not in the class table, so X and Y require nothing and U1 decides the answer.
    Config("[Remove Device]\nDevice 1=A\nDevice 2=B\n[A]\nClass=Keyboards\nInstalled HardwareID 1=X\n"
           "Installed HardwareID 2=Y\n[B]\nClass=USB\nInstalled HardwareID 1=U1\n");
    Add(kUsb, {"U1"});

    EXPECT_EQ(IsDeviceInstalled(), 1);
    std::vector<std::string> keysOfA;
    // Filtered by section, because B has keys of the same names.
    for (const host::ProfileRead &read : host::ProfileReads()) {
        if (read.section == "A") keysOfA.push_back(read.key);
    }
    // For an unknown class the reading ends with the Installed list; "Disable Device" and the
    // other two lists are not asked for.
    EXPECT_EQ(keysOfA, (std::vector<std::string>{"Class", "Installed HardwareID 1", "Installed HardwareID 2",
                                                 "Installed HardwareID 3"}));
    EXPECT_EQ(host::SetupApiCalls("GetClassDevs"), std::vector<std::string>{"GetClassDevs USB flags=0x2 -> set1"});
}

}  // namespace
}  // namespace devtest
