// The class table, the hardware-ID text and the scan of present devices.
#include <cctype>
#include <cstring>

#include "device/view.h"
#include "device_fixture.h"

namespace devtest {
namespace {

// Checks the parts on which the device checks rest: the sizes of the SetupAPI records, the table
// from class names to GUIDs, the text made from a hardware-ID property and the walk over the
// present devices of a class. The scans go through reference::ScanPresentDevices, which hands each
// device with a usable text to the visitor Record. Record notes instance and text in a Visits and
// can stop the walk or remove the device, as the test sets it. The tests then compare the visits
// with the staged devices and the call log with the calls expected.
static_assert(sizeof(SP_DEVINFO_DATA) == 28, "the 32-bit record size");
static_assert(sizeof(SP_CLASSINSTALL_HEADER) == 8, "header size");
// The header of 8 bytes and three DWORDs for state, scope and profile: 8 + 3 * 4 = 20.
static_assert(sizeof(SP_PROPCHANGE_PARAMS) == 20, "params size");

// The GUID counts only when the name is known; otherwise it is left zero and not looked at.
struct ClassCase {
    const char *name;
    bool known;
    GUID guid;
};

// Case may differ, but nothing else: a blank before or after the name, a plural or a longer name
// is not found. "Unknown" is itself one of the ten names and has a GUID.
const ClassCase kClassCases[] = {
    {"USB", true, {0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}}},
    {"usb", true, {0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}}},
    {"Usb", true, {0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}}},
    {"1394", true, {0x6BDD1FC1, 0x810F, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}}},
    {"hid", true, {0x745A17A0, 0x74D3, 0x11D0, {0xB6, 0xFE, 0x00, 0xA0, 0xC9, 0x0F, 0x57, 0xDA}}},
    {"Display", true, {0x4D36E968, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {"KEYBOARD", true, {0x4D36E96B, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {"Mouse", true, {0x4D36E96F, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {"printer", true, {0x4D36E979, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {"Media", true, {0x4D36E96C, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {"NET", true, {0x4D36E972, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {"Unknown", true, {0x4D36E97E, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {"Keyboards", false, {}},
    {"Keyboard ", false, {}},
    {" USB", false, {}},
    {"", false, {}},
    {"HIDClass", false, {}},
    {"Monitor", false, {}},
};

TEST(DeviceClassTable, MapsTheTenNamesIgnoringCaseOnly) {
    for (const ClassCase &c : kClassCases) {
        SCOPED_TRACE(std::string("class name '") + c.name + "'");
        const GUID *guid = GetDeviceClassGuid(c.name);
        if (!c.known) {
            EXPECT_EQ(guid, nullptr);
            continue;
        }
        // Must end the test on null, because the next line dereferences the pointer.
        ASSERT_NE(guid, nullptr);
        // A GUID is 4 + 2 + 2 + 8 = 16 bytes without padding, so comparing the memory compares the
        // value.
        EXPECT_EQ(std::memcmp(guid, &c.guid, sizeof(GUID)), 0) << host::ClassName(*guid);
    }
}

// What a scan visited: the device instance and its text, per call.
struct Visits {
    // The two vectors grow together: texts[i] belongs to devices[i].
    std::vector<DWORD> devices;
    std::vector<std::string> texts;
    size_t stopAfter = 0;  // 0: never stop
    // Removes each device during its visit, while the scan is still running.
    bool removeEach = false;
};

// The visit is noted before anything else happens, so a device that is removed or that ends the
// scan is still recorded. The text is copied into a string, as the scan's buffer serves the next
// device too.
int Record(HDEVINFO set, SP_DEVINFO_DATA *data, LPCSTR text, void *context) {
    Visits *visits = static_cast<Visits *>(context);
    visits->devices.push_back(data->DevInst);
    visits->texts.push_back(text);
    if (visits->removeEach) SetupDiCallClassInstaller(DIF_REMOVE, set, data);
    // Compared after the push: with stopAfter 3 the third device is recorded and then ends the
    // scan.
    if (visits->stopAfter && visits->devices.size() == visits->stopAfter) return SCAN_STOP;
    return SCAN_CONTINUE;
}

// The class as a check's view holds it, in enumeration order: FALSE when
// the view cannot look at it.  The view is released before it returns.
BOOL ViewClass(const GUID *pClassGuid, Visits *pVisits) {
    DEVICE_VIEW view;
    InitDeviceView(&view);
    CLASS_VIEW *pClass = GetClassView(&view, pClassGuid);
    for (DWORD i = 0; pClass != NULL && i < pClass->dwCount; ++i) {
        pVisits->devices.push_back(pClass->pEntries[i].devInfoData.DevInst);
        pVisits->texts.push_back(pClass->pEntries[i].szText);
    }
    ReleaseDeviceView(&view);
    return pClass != NULL;
}

// The enumeration of a set with a visitor, over a set the test opens.
void VisitClass(const GUID *pClassGuid, Visits *pVisits) {
    HDEVINFO set = SetupDiGetClassDevsA(pClassGuid, NULL, NULL, DIGCF_PRESENT);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    VisitDeviceSet(set, Record, pVisits);
    SetupDiDestroyDeviceInfoList(set);
}

// For a device that is passed over, visited is false and the text is not used.
struct TextCase {
    const char *name;
    std::string bytes;
    bool visited;
    std::string text;
};

// The size is given because a string made from the literal alone would end at its first zero byte.
std::string Bytes(const char *data, size_t size) { return std::string(data, size); }

// A static inside the function is built at the first call, so the list is ready when the suite
// below asks for its size during start-up. The texts follow the 256-byte buffer: zeros before a
// later ID become commas, zeros at the end are dropped, and a list of zeros alone leaves one
// comma. A property that fills the buffer without a terminator loses its last byte: 100 A, a zero
// and 155 B give 100 + 1 + 154 = 255 characters. Fewer than two bytes or more than 256 give no
// text.
const std::vector<TextCase> &TextCases() {
    static const std::vector<TextCase> cases = {
        {"single id", Bytes("USB\\VID_1\0\0", 11), true, "USB\\VID_1"},
        {"two ids", Bytes("A\0B\0\0", 5), true, "A,B"},
        {"three ids in order", Bytes("C\0A\0B\0\0", 7), true, "C,A,B"},
        {"two zero bytes", Bytes("\0\0", 2), true, ","},
        {"three zero bytes", Bytes("\0\0\0", 3), true, ","},
        {"leading empty id", Bytes("\0A\0\0", 4), true, ",A"},
        {"empty id inside", Bytes("A\0\0B\0\0", 6), true, "A,,B"},
        {"trailing empty ids", Bytes("A\0\0\0\0", 5), true, "A"},
        {"no zero before the last byte", Bytes("ABC\0", 4), true, "ABC"},
        {"no zero at all", Bytes("ABC", 3), true, "ABC"},
        {"one byte", Bytes("A", 1), false, ""},
        {"one zero byte", Bytes("\0", 1), false, ""},
        {"empty property", std::string(), false, ""},
        {"255 characters and terminator", std::string(255, 'X') + Bytes("\0", 1), true,
         std::string(255, 'X')},
        {"list filling 256 bytes", std::string(127, 'P') + Bytes("\0", 1) + std::string(126, 'Q') +
                                       Bytes("\0\0", 2),
         true, std::string(127, 'P') + "," + std::string(126, 'Q')},
        {"256 bytes without terminator", std::string(256, 'Y'), true, std::string(255, 'Y')},
        {"256 bytes, ids, no final terminator", std::string(100, 'A') + Bytes("\0", 1) + std::string(155, 'B'),
         true, std::string(100, 'A') + "," + std::string(154, 'B')},
        {"257 bytes", std::string(255, 'Z') + Bytes("\0\0", 2), false, ""},
    };
    return cases;
}

// The parameter is an index into TextCases, not the case itself.
class HardwareIdText : public DeviceTest, public ::testing::WithParamInterface<size_t> {};

// Each case is staged between two ordinary devices: the skipped ones must
// not end the scan, and every text must come from a cleared buffer.
TEST_P(HardwareIdText, BuildsTheTextFromThePropertyBytes) {
    const TextCase &c = TextCases()[GetParam()];
    SCOPED_TRACE(c.name);
    DWORD before = host::AddDevice(kUsb, Bytes("LONG-PREVIOUS-ID-TEXT-THAT-FILLS\0\0", 34));
    DWORD device = host::AddDevice(kUsb, c.bytes);
    DWORD after = Add(kUsb, {"AFTER"});

    Visits visits;
    EXPECT_TRUE(ViewClass(&kUsb, &visits));

    std::vector<DWORD> expectedDevices = {before};
    std::vector<std::string> expectedTexts = {"LONG-PREVIOUS-ID-TEXT-THAT-FILLS"};
    if (c.visited) {
        expectedDevices.push_back(device);
        expectedTexts.push_back(c.text);
    }
    expectedDevices.push_back(after);
    expectedTexts.push_back("AFTER");
    EXPECT_EQ(visits.devices, expectedDevices);
    EXPECT_EQ(visits.texts, expectedTexts);
    for (const std::string &line : host::SetupApiCalls("GetDeviceRegistryProperty")) {
        EXPECT_NE(line.find(" prop=1 size=256 "), std::string::npos) << line;
    }
}

std::string TextCaseName(const ::testing::TestParamInfo<size_t> &info) {
    std::string name;
    for (char c : std::string(TextCases()[info.param].name)) name += isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// Range leaves out its upper end, so the last index is size - 1 and a new case is taken up without
// a change here.
INSTANTIATE_TEST_SUITE_P(Cases, HardwareIdText, ::testing::Range<size_t>(0, TextCases().size()), TextCaseName);

TEST_F(DeviceTest, ReadHardwareIdTextWithNoPropertyOrAFailedReadSkips) {
    DWORD absent = host::AddDeviceWithoutHardwareId(kUsb);
    DWORD failing = Add(kUsb, {"FAILS"});
    DWORD good = Add(kUsb, {"GOOD"});
    host::FailEveryCall("SetupDiGetDeviceRegistryPropertyA", host::DeviceSubject(failing));

    Visits visits;
    EXPECT_TRUE(ViewClass(&kUsb, &visits));
    EXPECT_EQ(visits.devices, std::vector<DWORD>{good});
    EXPECT_EQ(host::SetupApiCallCount("GetDeviceRegistryProperty set1 dev=" + std::to_string(absent)), 1);
    EXPECT_EQ(host::SetupApiCallCount("GetDeviceRegistryProperty set1 dev=" + std::to_string(failing)), 1);
}

TEST_F(DeviceTest, ScanOpensPresentDevicesOfTheClassOnly) {
    DWORD usb1 = Add(kUsb, {"U1"});
    Add(kHid, {"H1"});
    DWORD removed = Add(kUsb, {"GONE"});
    DWORD disabled = Add(kUsb, {"OFF"});
    DWORD usb2 = Add(kUsb, {"U2"});
    host::SetDeviceState(removed, host::DeviceState::Removed);
    host::SetDeviceState(disabled, host::DeviceState::Disabled);

    Visits visits;
    EXPECT_TRUE(ViewClass(&kUsb, &visits));
    EXPECT_EQ(visits.devices, (std::vector<DWORD>{usb1, disabled, usb2}));
    EXPECT_EQ(host::SetupApiCalls("GetClassDevs"), std::vector<std::string>{"GetClassDevs USB flags=0x2 -> set1"});
    EXPECT_EQ(host::SetupApiCalls("DestroyDeviceInfoList"),
              std::vector<std::string>{"DestroyDeviceInfoList set1 -> TRUE"});
}

TEST_F(DeviceTest, ScanStopsAtTheVisitorsAnswerAndReleasesOnce) {
    std::vector<DWORD> devices;
    for (int i = 0; i < 5; ++i) devices.push_back(Add(kUsb, {"D" + std::to_string(i)}));

    Visits visits;
    visits.stopAfter = 3;
    VisitClass(&kUsb, &visits);
    EXPECT_EQ(visits.devices, std::vector<DWORD>(devices.begin(), devices.begin() + 3));
    EXPECT_EQ(host::SetupApiCallCount("EnumDeviceInfo set1 index=3"), 0);
    EXPECT_EQ(host::SetupApiCallCount("GetDeviceRegistryProperty set1 dev=" + std::to_string(devices[3])), 0);
    EXPECT_EQ(host::SetupApiCallCount("DestroyDeviceInfoList"), 1);
}

TEST_F(DeviceTest, ScanEndsAtAFailedEnumeration) {
    std::vector<DWORD> devices;
    for (int i = 0; i < 5; ++i) devices.push_back(Add(kUsb, {"D" + std::to_string(i)}));
    host::FailEveryCall("SetupDiEnumDeviceInfo", "USB index=2");

    Visits visits;
    EXPECT_TRUE(ViewClass(&kUsb, &visits));
    EXPECT_EQ(visits.devices, std::vector<DWORD>(devices.begin(), devices.begin() + 2));
    EXPECT_EQ(host::SetupApiCallCount("EnumDeviceInfo set1 index=3"), 0);
    EXPECT_EQ(host::SetupApiCallCount("DestroyDeviceInfoList set1 -> TRUE"), 1);
}

TEST_F(DeviceTest, ScanOfASetThatCannotBeOpenedCallsNothingElse) {
    Add(kUsb, {"U1"});
    host::FailEveryCall("SetupDiGetClassDevsA", host::ClassName(kUsb));

    Visits visits;
    EXPECT_FALSE(ViewClass(&kUsb, &visits));
    EXPECT_TRUE(visits.devices.empty());
    EXPECT_EQ(host::SetupApiCalls(), std::vector<std::string>{"GetClassDevs USB flags=0x2 -> INVALID"});
}

TEST_F(DeviceTest, ScanIndexDoesNotShiftWhenTheVisitorRemovesDevices) {
    DWORD a = Add(kUsb, {"A"});
    DWORD b = Add(kUsb, {"B"});
    DWORD c = Add(kUsb, {"C"});

    Visits visits;
    visits.removeEach = true;
    VisitClass(&kUsb, &visits);
    EXPECT_EQ(visits.devices, (std::vector<DWORD>{a, b, c}));
    EXPECT_TRUE(host::DevicesOfClass(kUsb).empty());
}

}  // namespace
}  // namespace devtest
