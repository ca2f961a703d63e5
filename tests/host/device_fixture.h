// Shared fixture of the device tests: a clean host layer, a configuration
// file in a temporary folder, the setup classes by their published GUIDs,
// and the ledger checked at the end of every test.
#ifndef QUORVEL_TESTS_DEVICE_FIXTURE_H
#define QUORVEL_TESTS_DEVICE_FIXTURE_H

#include <gtest/gtest.h>
#include <ctype.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "fixture.h"
#include "device/device.h"
#include "platform/host/control.h"
#include "platform/host/profile_control.h"
#include "platform/host/setupapi_control.h"

namespace devtest {

// Written out here, independent of the system's class table.
const GUID kUsb = {0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID kHid = {0x745A17A0, 0x74D3, 0x11D0, {0xB6, 0xFE, 0x00, 0xA0, 0xC9, 0x0F, 0x57, 0xDA}};
const GUID kKeyboard = {0x4D36E96B, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
const GUID kMouse = {0x4D36E96F, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

class DeviceTest : public HostTest {
protected:
    void SetUp() override {
        dir_ = TempDir();
        path_ = dir_ + "/Quorvel.CFG";
    }

    // Writes the configuration file and points the system at it.
    void Config(const std::string &text) {
        WriteFile("Quorvel.CFG", text);
        ASSERT_LT(path_.size(), sizeof gszCfgFile);
        snprintf(gszCfgFile, sizeof gszCfgFile, "%s", path_.c_str());
    }

    // Points the system at a file that does not exist.
    void NoConfigFile() { snprintf(gszCfgFile, sizeof gszCfgFile, "%s/absent.CFG", dir_.c_str()); }

    static DWORD Add(const GUID &cls, const std::vector<std::string> &ids) {
        return host::AddDevice(cls, host::MultiSz(ids));
    }

    // The device operations the system made, without enumeration and reads.
    static std::vector<std::string> Actions() {
        std::vector<std::string> result;
        for (const std::string &line : host::SetupApiCalls()) {
            if (line.rfind("CallClassInstaller", 0) == 0 || line.rfind("SetClassInstallParams", 0) == 0 ||
                line.rfind("ChangeState", 0) == 0) {
                result.push_back(line);
            }
        }
        return result;
    }

    std::string dir_;
    std::string path_;
};

// A device to stage: its class and the IDs it reports.
struct Staged {
    const GUID *cls;
    std::vector<std::string> ids;
};

// One case of a check that answers 0 or 1: the configuration, the devices,
// the classes whose sets cannot be opened, and the expected answer.
struct CheckCase {
    const char *name;
    std::string config;
    std::vector<Staged> devices;
    std::vector<const GUID *> unopenable;
    int expected;
};

// Test name of a case: its name with every non-alphanumeric as '_'.
inline std::string CaseName(const char *name) {
    std::string result;
    for (const char *p = name; *p; ++p) result += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return result;
}

class CheckTest : public DeviceTest, public ::testing::WithParamInterface<CheckCase> {
protected:
    void Stage(const CheckCase &c) {
        if (c.config.empty()) {
            NoConfigFile();
        } else {
            Config(c.config);
        }
        for (const Staged &device : c.devices) Add(*device.cls, device.ids);
        for (const GUID *cls : c.unopenable) host::FailEveryCall("SetupDiGetClassDevsA", host::ClassName(*cls));
    }
};

}  // namespace devtest

#endif
