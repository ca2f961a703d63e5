// The record in the event log ([System] Event Log), on the virtual clock
// through the real WinMain: nothing of it without the key or with 0; with
// 1, the start, a run-out installed poll and every device acted on, each
// handed to the thread pool and reported under a source it releases.
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "config/config.h"
#include "device/device.h"
#include "fault_loop.h"
#include "fixture.h"
#include "platform/host/profile_control.h"
#include "platform/host/setupapi_control.h"

namespace {

const char kInstallingId[] = "HID\\VID_1A2C&PID_0021&MI_00";
const char kInstalledId[] = "HID\\VID_1A2C&PID_0021&MI_01";
const char kPresentId[] = "HID\\VID_046D&PID_C31C";

const GUID &Hid() { return *GetDeviceClassGuid("HID"); }

std::string Keypad(const std::string &system, const std::string &section = "") {
    return "[System]\r\nRemove Device Interval=1000\r\n" + system +
           "[Remove Device]\r\nDevice 1=Keypad\r\n"
           "[Keypad]\r\nClass=HID\r\n" + section +
           "Installing HardwareID 1=" + kInstallingId + "\r\n"
           "Installed HardwareID 1=" + kPresentId + "\r\n"
           "Installed HardwareID 2=" + kInstalledId + "\r\n"
           "HardwareID 1=" + kInstallingId + "\r\n";
}

class EventLogTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        host::SetModuleFileName(TempDir() + "/Quorvel.exe");
    }

    // A fresh platform and program for the next case of a table.
    void Fresh() {
        host::ResetAll();
        ResetSystemState();
        host::SetModuleFileName(TempDir() + "/Quorvel.exe");
    }

    // The keypad plugged in at 1 s; its installed form after the first
    // series of installed polls (10 x 1 s from 2 s) has run out.
    DWORD Repair(const std::string &config) {
        WriteFile("Quorvel.CFG", config);
        host::AddDevice(Hid(), host::MultiSz({kPresentId}));
        DWORD installing = 0;
        host::At(1000, [&] {
            installing = host::AddDevice(Hid(), host::MultiSz({kInstallingId}));
            host::BroadcastDeviceChange(DBT_DEVNODES_CHANGED, 0);
        });
        host::At(14000, [] {
            host::AddDevice(Hid(), host::MultiSz({kInstalledId}));
            host::BroadcastDeviceChange(DBT_DEVNODES_CHANGED, 0);
        });
        host::At(30000, [] { PostMessageA(FindWindowA(MAIN_WINDOW_CLASS, NULL), WM_CLOSE, 0, 0); });
        char tail[] = "";
        WinMain(host::ModuleHandle(), NULL, tail, SW_SHOWDEFAULT);
        return installing;
    }

    static std::string Id(DWORD devInst) { return host::Format("ROOT\\HOST\\%04u", static_cast<unsigned>(devInst)); }
};

TEST_F(EventLogTest, WithoutTheKeyOrWithZeroNothingIsReportedNorRead) {
    for (const char *system : {"", "Event Log=0\r\n"}) {
        SCOPED_TRACE(system);
        Fresh();
        Repair(Keypad(system));
        EXPECT_EQ(host::SetupApiCallCount("CallClassInstaller DIF_REMOVE"), 1);
        EXPECT_EQ(host::EventLogCalls(), std::vector<std::string>{});
        EXPECT_EQ(host::SetupApiCallCount("GetDeviceInstanceId"), 0);
    }
}

TEST_F(EventLogTest, TheStartThePollThatRanOutAndTheRemovedDevice) {
    DWORD installing = Repair(Keypad("Show Window=1\r\nEvent Log=1\r\n"));
    const std::vector<host::EventReport> &reports = host::EventReports();
    ASSERT_EQ(reports.size(), 3u);

    EXPECT_EQ(reports[0].type, EVENTLOG_INFORMATION_TYPE);
    EXPECT_EQ(reports[0].id, static_cast<DWORD>(EVENT_STARTED));
    EXPECT_EQ(reports[0].strings, (std::vector<std::string>{
        QUORVEL_VERSION_TEXT, TempDir() + "/Quorvel.CFG",
        "Show Window=1, Installing Device Interval=2000, Remove Device Interval=1000, "
        "Close Info Dialog Interval=3000, Event Log=1"}));

    // Only the value that no present device has is named.
    EXPECT_EQ(reports[1].type, EVENTLOG_WARNING_TYPE);
    EXPECT_EQ(reports[1].id, static_cast<DWORD>(EVENT_INSTALLED_POLL_OUT));
    EXPECT_EQ(reports[1].strings, std::vector<std::string>{std::string("Keypad: ") + kInstalledId});

    EXPECT_EQ(reports[2].type, EVENTLOG_INFORMATION_TYPE);
    EXPECT_EQ(reports[2].id, static_cast<DWORD>(EVENT_DEVICE_REMOVED));
    EXPECT_EQ(reports[2].strings,
              (std::vector<std::string>{"Keypad", "HID", kInstallingId, Id(installing), "removed"}));
    EXPECT_EQ(host::GetDeviceState(installing), host::DeviceState::Removed);

    // Each record: queued, then a source of its own, released again.
    std::vector<std::string> once = {"QueueUserWorkItem flags=0x0", "RegisterEventSource local Quorvel",
                                     "ReportEvent type=4 id=1 strings=3", "DeregisterEventSource"};
    std::vector<std::string> calls = host::EventLogCalls();
    ASSERT_EQ(calls.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4), once);
}

// The record of a run-out poll names what that poll's own read and look
// found missing, copied before the read is released (the sanitizers'
// build would catch a released read being used); when that last read
// failed, because another program held the file, it says so instead of
// listing nothing.  The repair still completes once the file is back.
TEST_F(EventLogTest, ThePollOutRecordComesFromTheLastRead) {
    struct Case {
        bool held;
        std::string missing;
    };
    for (const Case &c : {Case{false, std::string("Keypad: ") + kInstalledId},
                          Case{true, "none known: the configuration file could not be read whole"}}) {
        SCOPED_TRACE(c.held);
        Fresh();
        if (c.held) {
            // The last installed poll of the series ticks at 13 s.
            host::At(12500, [] { host::FaultFileFromRead(1, host::FileFault::Held); });
            host::At(13500, [] { host::ReleaseHeldFiles(); });
        }
        DWORD installing = Repair(Keypad("Event Log=1\r\n"));
        std::vector<std::string> pollOuts;
        for (const host::EventReport &report : host::EventReports()) {
            if (report.id == static_cast<DWORD>(EVENT_INSTALLED_POLL_OUT)) {
                ASSERT_EQ(report.strings.size(), 1u);
                pollOuts.push_back(report.strings[0]);
            }
        }
        EXPECT_EQ(pollOuts, std::vector<std::string>{c.missing});
        EXPECT_EQ(host::GetDeviceState(installing), host::DeviceState::Removed);
    }
}

// A disabled device, and one whose disabling Windows refuses: the refusal
// is a warning with the error code.
TEST_F(EventLogTest, ADisabledDeviceAndARefusalWithItsErrorCode) {
    struct Case {
        bool refuse;
        WORD type;
        int id;
    };
    for (const Case &c : {Case{false, EVENTLOG_INFORMATION_TYPE, EVENT_DEVICE_DISABLED},
                          Case{true, EVENTLOG_WARNING_TYPE, EVENT_DISABLE_FAILED}}) {
        SCOPED_TRACE(c.refuse);
        Fresh();
        if (c.refuse) host::FailEveryCall("SetupDiSetClassInstallParamsA");
        DWORD installing = Repair(Keypad("Event Log=1\r\n", "Disable Device=1\r\n"));
        const std::vector<host::EventReport> &reports = host::EventReports();
        ASSERT_FALSE(reports.empty());
        const host::EventReport &last = reports.back();
        EXPECT_EQ(last.type, c.type);
        EXPECT_EQ(last.id, static_cast<DWORD>(c.id));
        std::vector<std::string> expected = {"Keypad", "HID", kInstallingId, Id(installing), "disabled"};
        if (c.refuse) expected.push_back(std::to_string(static_cast<unsigned>(ERROR_INVALID_CLASS_INSTALLER)));
        EXPECT_EQ(last.strings, expected);
    }
}

// A record that cannot be queued, nor its source registered, nor the
// report made, is dropped without a word: the repair runs as it does with
// every record made, the other records are still made, and no source is
// left registered.
TEST_F(EventLogTest, AFailedRecordIsDroppedAndTheRepairGoesOn) {
    std::string dir = TempDir();
    DWORD installing = 0;
    size_t allReports = 0;
    for (const char *point : {"QueueUserWorkItem", "RegisterEventSourceA", "ReportEventA"}) {
        SCOPED_TRACE(point);
        FaultLoop loop;
        loop.only = point;
        loop.stage = [&] { host::SetModuleFileName(dir + "/Quorvel.exe"); };
        loop.run = [&] { installing = Repair(Keypad("Show Window=1\r\nEvent Log=1\r\n")); };
        loop.check = [&](const Fault *fault) {
            EXPECT_EQ(host::GetDeviceState(installing), host::DeviceState::Removed);
            EXPECT_TRUE(host::WindowsOfClass(MAIN_WINDOW_CLASS).empty());
            if (!fault) {
                allReports = host::EventReports().size();
                return;
            }
            EXPECT_EQ(host::EventReports().size(), allReports - 1);
        };
        EXPECT_EQ(loop.Run(), 3);
    }
}

// The message table names every event the program reports by the same ID,
// with as many inserts as the program gives: the records of repairs that
// remove, disable, and are refused either, against the table's %N.
TEST_F(EventLogTest, TheMessageTableMatchesTheReports) {
    std::ifstream file(QUORVEL_MESSAGES_FILE);
    std::stringstream text;
    text << file.rdbuf();
    std::map<int, int> inserts;  // by message ID: the highest %N of its text
    std::regex entry("MessageId=(\\d+)[^]*?Language=English\\r?\\n([^]*?)\\r?\\n\\.");
    std::regex insert("%(\\d)");
    std::string all = text.str();
    for (std::sregex_iterator it(all.begin(), all.end(), entry), end; it != end; ++it) {
        int highest = 0;
        std::string body = (*it)[2];
        for (std::sregex_iterator i(body.begin(), body.end(), insert), e; i != e; ++i)
            highest = std::max(highest, std::stoi((*i)[1]));
        inserts[std::stoi((*it)[1])] = highest;
    }
    ASSERT_FALSE(inserts.empty());

    struct Run {
        const char *section;
        const char *refused;  // the call Windows refuses, or null
    };
    std::map<int, int> reported;
    for (const Run &run : {Run{"", nullptr}, Run{"", "SetupDiCallClassInstaller"}, Run{"Disable Device=1\r\n", nullptr},
                           Run{"Disable Device=1\r\n", "SetupDiSetClassInstallParamsA"}}) {
        SCOPED_TRACE(std::string(run.section) + (run.refused ? run.refused : ""));
        Fresh();
        if (run.refused) host::FailEveryCall(run.refused);
        Repair(Keypad("Event Log=1\r\n", run.section));
        for (const host::EventReport &report : host::EventReports()) {
            int id = static_cast<int>(report.id);
            ASSERT_EQ(inserts.count(id), 1u) << "event " << id << " is not in the message table";
            EXPECT_EQ(static_cast<int>(report.strings.size()), inserts[id]) << "event " << id;
            ++reported[id];
        }
    }
    // Every message of the table was reported by one of the runs.
    for (const auto &message : inserts) EXPECT_GT(reported[message.first], 0) << "event " << message.first;
}

}  // namespace
