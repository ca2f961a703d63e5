// The host SETUPAPI model checks its callers as the library does: record
// sizes, buffer sizes, the order of parameters and state change, and the
// release of every set.
#include "device_fixture.h"

namespace devtest {
namespace {

// Each test begins with one USB device, a set opened on its class and the record of entry 0. A
// test that destroys set_ itself must put null into it, or TearDown destroys it a second time.
class SetupApiModel : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // The device is added before the set is opened, so entry 0 of the set is this device and
        // data_.DevInst equals device_.
        device_ = Add(kUsb, {"USB\\A", "USB\\B"});
        set_ = SetupDiGetClassDevsA(&kUsb, NULL, NULL, DIGCF_PRESENT);
        ASSERT_NE(set_, INVALID_HANDLE_VALUE);
        // The size must be filled in before the first call: the model refuses a record whose
        // cbSize is not the one it knows.
        data_.cbSize = sizeof(SP_DEVINFO_DATA);
        ASSERT_TRUE(SetupDiEnumDeviceInfo(set_, 0, &data_));
    }
    void TearDown() override {
        if (set_) SetupDiDestroyDeviceInfoList(set_);
        DeviceTest::TearDown();
    }

    DWORD device_ = 0;
    HDEVINFO set_ = nullptr;
    SP_DEVINFO_DATA data_{};
};

// 28 is the 32-bit layout: 4 bytes of cbSize, 16 of GUID, 4 of DevInst and 4 of Reserved. With an
// 8-byte Reserved the record has 32 bytes, which is refused here like 0 and 24.
TEST_F(SetupApiModel, RecordSizeOtherThan28IsRejected) {
    SP_DEVINFO_DATA data{};
    for (DWORD size : {0u, 24u, 32u}) {
        data.cbSize = size;
        // Cleared in each round, so the code left by the round before cannot satisfy the check
        // below.
        SetLastError(0);
        EXPECT_FALSE(SetupDiEnumDeviceInfo(set_, 0, &data)) << size;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
    }
    // The size is checked again on every use of the record, not only when it is enumerated.
    // TearDown needs set_ alone, so data_ may stay spoilt.
    data_.cbSize = 32;
    BYTE buffer[256];
    DWORD required = 0;
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set_, &data_, SPDRP_HARDWAREID, NULL, buffer, 256, &required));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
}

TEST_F(SetupApiModel, PropertyReadReportsItsSizeAndRefusesSmallBuffers) {
    BYTE buffer[256] = {};
    DWORD required = 0;
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set_, &data_, SPDRP_HARDWAREID, NULL, buffer, 5, &required));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // Two texts of 5 characters with a NUL each make 12, and the NUL that ends the list makes 13.
    // The size is reported although the call fails.
    EXPECT_EQ(required, 13u);
    DWORD type = 0;
    EXPECT_TRUE(SetupDiGetDeviceRegistryPropertyA(set_, &data_, SPDRP_HARDWAREID, &type, buffer, 256, &required));
    EXPECT_EQ(required, 13u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
    // The length is given so that the NULs inside the list are compared too; without it the string
    // would end after the first ID.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), 13), host::MultiSz({"USB\\A", "USB\\B"}));
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set_, &data_, SPDRP_DEVICEDESC, NULL, buffer, 256, &required));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

TEST_F(SetupApiModel, StateChangeNeedsAcceptedParams) {
    EXPECT_FALSE(SetupDiChangeState(set_, &data_));
    SP_PROPCHANGE_PARAMS params{};
    params.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    params.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
    params.StateChange = DICS_DISABLE;
    params.Scope = DICS_FLAG_GLOBAL;
    // The parameters take 20 bytes: a header of 8 and three fields of 4. A length of 16 cuts off
    // the last field.
    EXPECT_FALSE(SetupDiSetClassInstallParamsA(set_, &data_, &params.ClassInstallHeader, 16));
    // Now the length is right but cbSize is not: it must be the size of the header alone, 8, and
    // not that of the whole record.
    params.ClassInstallHeader.cbSize = 20;
    EXPECT_FALSE(SetupDiSetClassInstallParamsA(set_, &data_, &params.ClassInstallHeader, 20));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
    // Neither refused call left parameters behind, so the state change still has nothing to work
    // with and the device stays present.
    EXPECT_FALSE(SetupDiChangeState(set_, &data_));
    EXPECT_EQ(host::GetDeviceState(device_), host::DeviceState::Present);

    params.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    EXPECT_TRUE(SetupDiSetClassInstallParamsA(set_, &data_, &params.ClassInstallHeader, 20));
    EXPECT_TRUE(SetupDiChangeState(set_, &data_));
    EXPECT_EQ(host::GetDeviceState(device_), host::DeviceState::Disabled);
    EXPECT_EQ(host::TraceLines("disable"), std::vector<std::string>{"disable USB USB\\A,USB\\B"});
}

TEST_F(SetupApiModel, RemovedDeviceKeepsItsPlaceInTheOpenSet) {
    DWORD second = Add(kUsb, {"USB\\C"});
    HDEVINFO set = SetupDiGetClassDevsA(&kUsb, NULL, NULL, DIGCF_PRESENT);
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &data));
    EXPECT_TRUE(SetupDiCallClassInstaller(DIF_REMOVE, set, &data));
    // The record still names the removed device, but a second removal fails, and the trace below
    // holds one line only.
    EXPECT_FALSE(SetupDiCallClassInstaller(DIF_REMOVE, set, &data));
    // The removal does not move the entries up: the second device is still at 1, and 2 is past the
    // end.
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 1, &data));
    EXPECT_EQ(data.DevInst, second);
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 2, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    EXPECT_EQ(host::TraceLines("remove"), std::vector<std::string>{"remove USB USB\\A,USB\\B"});
    // The set opened before the removal still holds it; a new one does not.
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set_, 0, &data_));
    EXPECT_EQ(data_.DevInst, device_);
    EXPECT_EQ(host::DevicesOfClass(kUsb), std::vector<DWORD>{second});
}

TEST_F(SetupApiModel, SecondDestroyIsALedgerFault) {
    EXPECT_EQ(host::LedgerCount("devinfo"), 1);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set_));
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set_));
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set_, 0, &data_));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Only the second destroy counts. The enumeration on the closed set fails as well but adds no
    // fault.
    EXPECT_EQ(host::LedgerFaults().size(), 1u);
    // Keeps TearDown from destroying the set a third time, after the reset below.
    set_ = nullptr;
    host::ResetAll();  // the fault was the point of this test
}

// An all-classes set holds every present device of every class, each with
// its class; a class GUID with DIGCF_ALLCLASSES is not a set the model
// knows.
TEST_F(SetupApiModel, AllClassesSetHoldsThePresentDevicesOfEveryClass) {
    DWORD hid = Add(kHid, {"HID\\A"});
    DWORD gone = Add(kMouse, {"HID\\M"});
    host::SetDeviceState(gone, host::DeviceState::Removed);
    HDEVINFO all = SetupDiGetClassDevsA(NULL, NULL, NULL, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    ASSERT_NE(all, INVALID_HANDLE_VALUE);
    std::vector<std::pair<DWORD, std::string>> members;
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof(data);
    for (DWORD i = 0; SetupDiEnumDeviceInfo(all, i, &data); ++i) {
        members.push_back({data.DevInst, host::ClassName(data.ClassGuid)});
    }
    EXPECT_EQ(members, (std::vector<std::pair<DWORD, std::string>>{{device_, "USB"}, {hid, "HID"}}));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(all));
    EXPECT_EQ(SetupDiGetClassDevsA(&kUsb, NULL, NULL, DIGCF_ALLCLASSES), INVALID_HANDLE_VALUE);
    EXPECT_EQ(SetupDiGetClassDevsA(NULL, NULL, NULL, DIGCF_PRESENT), INVALID_HANDLE_VALUE);
}

}  // namespace
}  // namespace devtest
