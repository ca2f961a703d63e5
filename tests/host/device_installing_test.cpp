// The installing check over configured device sections and staged devices.
#include <algorithm>
#include <map>
#include <utility>

#include "device_fixture.h"

namespace devtest {
namespace {

// Runs IsDeviceInstalling against written configurations and simulated devices. The table cases
// are staged by CheckTest and compare the answer alone; the two tests after them also read the
// recorded calls, to pin where the walk over the sections ends and that a device set is released
// without a match. The answer is 1 as soon as one section matches: a keyboard section by a
// keyboard device with readable IDs, another section by a device whose whole ID text is in its
// Installing list.
const char kKeypadIds[] = "[Remove Device]\nDevice 1=Keypad\n";

class Installing : public CheckTest {};

// The answer must come from the staged state alone, so Stage runs before the check and nothing is
// called between them.
TEST_P(Installing, AnswersWhetherAConfiguredDeviceIsInstalling) {
    const CheckCase &c = GetParam();
    Stage(c);
    EXPECT_EQ(IsDeviceInstalling(), c.expected);
}

// The cases with two sections cover both orders: a section that does not match, has no usable
// class or cannot be opened neither ends the walk nor undoes a match elsewhere. The text compared
// is the IDs joined by commas, so USB\VID_1&PID_2 and USB\Class_03 match the single value that
// holds both. In the last case the keyboard would match, but the absent "Device 1" ends the device
// list before B is reached.
const CheckCase kInstallingCases[] = {
    {"no configuration file", "", {{&kKeyboard, {"KBD"}}}, {}, 0},
    {"empty device list", "[Remove Device]\n", {{&kKeyboard, {"KBD"}}}, {}, 0},
    {"keyboard class in any case matches without lists",
     "[Remove Device]\nDevice 1=Keys\n[Keys]\nClass=keyboard\n", {{&kKeyboard, {"ANY\\THING"}}}, {}, 1},
    {"keyboard class with no keyboard device",
     "[Remove Device]\nDevice 1=Keys\n[Keys]\nClass=Keyboard\n", {{&kUsb, {"USB\\A"}}}, {}, 0},
    {"keyboard class whose device has no readable ids",
     "[Remove Device]\nDevice 1=Keys\n[Keys]\nClass=KEYBOARD\n", {{&kKeyboard, {}}}, {}, 0},
    {"whole text listed, case aside",
     std::string(kKeypadIds) + "[Keypad]\nClass=USB\nInstalling HardwareID 1=usb\\vid_1&pid_2,usb\\class_03\n",
     {{&kUsb, {"USB\\VID_1&PID_2", "USB\\Class_03"}}}, {}, 1},
    {"listed under a later entry",
     std::string(kKeypadIds) + "[Keypad]\nClass=USB\nInstalling HardwareID 1=OTHER\nInstalling HardwareID 2=USB\\A\n",
     {{&kUsb, {"USB\\A"}}}, {}, 1},
    {"value holds only one of the ids",
     std::string(kKeypadIds) + "[Keypad]\nClass=USB\nInstalling HardwareID 1=USB\\A\n",
     {{&kUsb, {"USB\\A", "USB\\B"}}}, {}, 0},
    {"text listed only in the other lists",
     std::string(kKeypadIds) + "[Keypad]\nClass=USB\nHardwareID 1=USB\\A\nInstalled HardwareID 1=USB\\A\n",
     {{&kUsb, {"USB\\A"}}}, {}, 0},
    {"text present only in another class",
     std::string(kKeypadIds) + "[Keypad]\nClass=USB\nInstalling HardwareID 1=HID\\A\n",
     {{&kHid, {"HID\\A"}}}, {}, 0},
    {"device 1 matches and device 2 cannot be opened",
     "[Remove Device]\nDevice 1=A\nDevice 2=B\n[A]\nClass=USB\nInstalling HardwareID 1=USB\\A\n"
     "[B]\nClass=HID\nInstalling HardwareID 1=HID\\B\n",
     {{&kUsb, {"USB\\A"}}, {&kHid, {"HID\\B"}}}, {&kHid}, 1},
    {"device 1 matches and device 2 does not",
     "[Remove Device]\nDevice 1=A\nDevice 2=B\n[A]\nClass=USB\nInstalling HardwareID 1=USB\\A\n"
     "[B]\nClass=HID\nInstalling HardwareID 1=HID\\NONE\n",
     {{&kUsb, {"USB\\A"}}, {&kHid, {"HID\\B"}}}, {}, 1},
    {"device 1 does not match and device 2 does",
     "[Remove Device]\nDevice 1=A\nDevice 2=B\n[A]\nClass=USB\nInstalling HardwareID 1=USB\\NONE\n"
     "[B]\nClass=HID\nInstalling HardwareID 1=HID\\B\n",
     {{&kUsb, {"USB\\A"}}, {&kHid, {"HID\\B"}}}, {}, 1},
    {"device 1 cannot be opened and device 2 matches",
     "[Remove Device]\nDevice 1=A\nDevice 2=B\n[A]\nClass=USB\nInstalling HardwareID 1=USB\\A\n"
     "[B]\nClass=HID\nInstalling HardwareID 1=HID\\B\n",
     {{&kUsb, {"USB\\A"}}, {&kHid, {"HID\\B"}}}, {&kUsb}, 1},
    {"section without class, then a match",
     "[Remove Device]\nDevice 1=A\nDevice 2=B\n[A]\nInstalling HardwareID 1=USB\\A\n"
     "[B]\nClass=USB\nInstalling HardwareID 1=USB\\A\n",
     {{&kUsb, {"USB\\A"}}}, {}, 1},
    {"section of an unknown class, then a match",
     "[Remove Device]\nDevice 1=A\nDevice 2=B\n[A]\nClass=Keyboards\n"
     "[B]\nClass=USB\nInstalling HardwareID 1=USB\\A\n",
     {{&kUsb, {"USB\\A"}}, {&kKeyboard, {"KBD"}}}, {}, 1},
    {"unknown class alone does not match",
     "[Remove Device]\nDevice 1=A\n[A]\nClass=HIDClass\nInstalling HardwareID 1=HID\\A\n",
     {{&kHid, {"HID\\A"}}}, {}, 0},
    {"device 2 behind a gap is not read",
     "[Remove Device]\nDevice 2=B\n[B]\nClass=Keyboard\n", {{&kKeyboard, {"KBD"}}}, {}, 0},
};

// CaseName keeps letters and digits only, so two case names that differ just in punctuation would
// collide as test names.
INSTANTIATE_TEST_SUITE_P(Cases, Installing, ::testing::ValuesIn(kInstallingCases),
                         [](const ::testing::TestParamInfo<CheckCase> &info) { return CaseName(info.param.name); });

TEST_F(DeviceTest, InstallingWalksToTheEndOfTheDeviceListBehindAMatch) {
    Config("[Remove Device]\nDevice 1=A\nDevice 2=B\nDevice 3=C\n"
           "[A]\nClass=USB\nInstalling HardwareID 1=USB\\NONE\n[B]\nClass=Keyboard\nInstalling HardwareID 1=X\n"
           "[C]\nClass=HID\n");
    Add(kKeyboard, {"KBD1"});
    Add(kKeyboard, {"KBD2"});
    Add(kUsb, {"USB\\A"});
    Add(kUsb, {"USB\\OTHER"});

    EXPECT_EQ(IsDeviceInstalling(), 1);
    // The match of B ends the look at its class, not the walk: section C
    // is scanned too, and nothing behind the match turns the answer to 0.
    EXPECT_EQ(host::SetupApiCalls("GetClassDevs"),
              (std::vector<std::string>{"GetClassDevs USB flags=0x2 -> set1", "GetClassDevs Keyboard flags=0x2 -> set2",
                                        "GetClassDevs HID flags=0x2 -> set3"}));
    // The file was read once, whole, before the check: C's keys too, and
    // each key once.  A's list is read to its end for both of its devices;
    // the keyboard section's Installing and plain lists are not read.
    std::vector<std::string> keys = host::ProfileReadKeys();
    EXPECT_EQ(keys.back(), "Device 4");
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "Device 3"), 1);
    std::map<std::pair<std::string, std::string>, int> perKey;
    for (const host::ProfileRead &read : host::ProfileReads()) ++perKey[{read.section, read.key}];
    for (const auto &key : perKey) EXPECT_EQ(key.second, 1) << key.first.first << " " << key.first.second;
    EXPECT_EQ(perKey.count({"A", "Installing HardwareID 2"}), 1u);
    for (const host::ProfileRead &read : host::ProfileReads()) {
        EXPECT_FALSE(read.section == "B" && read.key.find("HardwareID") != std::string::npos &&
                     read.key.rfind("Installed", 0) != 0)
            << read.key;
    }
}

// Three ways to have no usable text: no property at all, a property of a single byte, and a read
// that fails. A keyboard section needs no list, but a device without text must not count as a
// match there either.
TEST_F(DeviceTest, InstallingSkipsDevicesWithUnreadableIdsInAKeyboardSection) {
    Config("[Remove Device]\nDevice 1=Keys\n[Keys]\nClass=Keyboard\n");
    host::AddDeviceWithoutHardwareId(kKeyboard);
    host::AddDevice(kKeyboard, std::string("K", 1));
    DWORD failing = Add(kKeyboard, {"KBD"});
    // The failure is tied to this one device, so the other two are passed over for their own
    // reasons.
    host::FailEveryCall("SetupDiGetDeviceRegistryPropertyA", host::DeviceSubject(failing));

    EXPECT_EQ(IsDeviceInstalling(), 0);
    // The set must be released also when the scan has found nothing.
    EXPECT_EQ(host::SetupApiCallCount("DestroyDeviceInfoList set1 -> TRUE"), 1);
}

}  // namespace
}  // namespace devtest
