// The record in the event log ([System] Event Log), on the virtual clock
// through the real WinMain: nothing of it without the key or with 0; with
// 1, the start with the file's SHA-256, each repair's start and end, a
// run-out installed poll and every device acted on with Windows' text of a
// refusal, all put on one queue that one worker drains under a source it
// releases; the queue's bound, its count of dropped records, and the exit's
// bounded wait for a worker that has not run.
#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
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
#include "tools/probe/sha256.h"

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

    static std::vector<host::EventReport> ReportsOf(DWORD id) {
        std::vector<host::EventReport> found;
        for (const host::EventReport &report : host::EventReports())
            if (report.id == id) found.push_back(report);
        return found;
    }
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

TEST_F(EventLogTest, TheStartTheRepairsThePollThatRanOutAndTheRemovedDevice) {
    std::string config = Keypad("Show Window=1\r\nEvent Log=1\r\n");
    DWORD installing = Repair(config);
    const std::vector<host::EventReport> &reports = host::EventReports();
    std::vector<DWORD> ids;
    for (const host::EventReport &report : reports) ids.push_back(report.id);
    // The dialog opens at 3 s and waits through the first series of
    // installed polls; the installed form's notification at 14 s brings a
    // device poll at 16 s that finds the installing form still there and
    // starts the repair again, done at the installed poll of 17 s.
    ASSERT_EQ(ids, (std::vector<DWORD>{EVENT_STARTED, EVENT_REPAIR_STARTED, EVENT_INSTALLED_POLL_OUT,
                                       EVENT_REPAIR_STARTED, EVENT_DEVICE_REMOVED, EVENT_REPAIR_DONE}));

    EXPECT_EQ(reports[0].type, EVENTLOG_INFORMATION_TYPE);
    EXPECT_EQ(reports[0].strings, (std::vector<std::string>{
        QUORVEL_VERSION_TEXT, TempDir() + "/Quorvel.CFG",
        "Show Window=1, Installing Device Interval=2000, Remove Device Interval=1000, "
        "Close Info Dialog Interval=3000, Event Log=1",
        Sha256Hex(std::vector<char>(config.begin(), config.end()))}));

    EXPECT_EQ(reports[1].type, EVENTLOG_INFORMATION_TYPE);
    EXPECT_EQ(reports[1].strings, (std::vector<std::string>{"Keypad", kInstallingId}));

    // Only the value that no present device has is named.
    EXPECT_EQ(reports[2].type, EVENTLOG_WARNING_TYPE);
    EXPECT_EQ(reports[2].strings, std::vector<std::string>{std::string("Keypad: ") + kInstalledId});

    EXPECT_EQ(reports[4].type, EVENTLOG_INFORMATION_TYPE);
    EXPECT_EQ(reports[4].strings,
              (std::vector<std::string>{"Keypad", "HID", kInstallingId, Id(installing), "removed"}));
    EXPECT_EQ(host::GetDeviceState(installing), host::DeviceState::Removed);

    // One device acted on, the installed poll's tick 1 s after the repair's
    // second start.
    EXPECT_EQ(reports[5].type, EVENTLOG_INFORMATION_TYPE);
    EXPECT_EQ(reports[5].strings, (std::vector<std::string>{"1", "1000"}));

    // Each record, put on an empty queue, hands over a worker; the first
    // registers the source, which stays until the exit.
    std::vector<std::string> first = {"QueueUserWorkItem flags=0x0", "RegisterEventSource local Quorvel",
                                      "ReportEvent type=4 id=1 strings=4", "QueueUserWorkItem flags=0x0",
                                      "ReportEvent type=4 id=7 strings=2"};
    std::vector<std::string> calls = host::EventLogCalls();
    ASSERT_EQ(calls.size(), 14u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 5), first);
    EXPECT_EQ(calls.back(), "DeregisterEventSource");
}

// A Keyboard section starts a repair from any device of its class: the
// record names the device's text.  A file that cannot be read for the
// hash is named as such, with Windows' text.
TEST_F(EventLogTest, AKeyboardStartNamesTheDeviceAndAnUnreadableFileItsError) {
    WriteFile("Quorvel.CFG", "[System]\r\nEvent Log=1\r\nInstalling Device Interval=100\r\n"
                             "[Remove Device]\r\nDevice 1=Keys\r\n[Keys]\r\nClass=Keyboard\r\n"
                             "Installed HardwareID 1=NONE\\NEVER\r\n");
    host::AddDevice(*GetDeviceClassGuid("Keyboard"), host::MultiSz({"HID\\KEYS_A", "HID\\KEYS_B"}));
    host::FailEveryCall("ReadFile", "", ERROR_ACCESS_DENIED);
    host::At(500, [] { PostMessageA(FindWindowA(MAIN_WINDOW_CLASS, NULL), WM_CLOSE, 0, 0); });
    char tail[] = "";
    EXPECT_EQ(WinMain(host::ModuleHandle(), NULL, tail, SW_SHOWDEFAULT), 18);
    std::vector<host::EventReport> started = ReportsOf(EVENT_STARTED);
    ASSERT_EQ(started.size(), 1u);
    ASSERT_EQ(started[0].strings.size(), 4u);
    EXPECT_EQ(started[0].strings[3], "not known: the file cannot be read (error 5: Access is denied.)");
    std::vector<host::EventReport> repairs = ReportsOf(EVENT_REPAIR_STARTED);
    ASSERT_EQ(repairs.size(), 1u);
    EXPECT_EQ(repairs[0].strings, (std::vector<std::string>{"Keys", "HID\\KEYS_A,HID\\KEYS_B"}));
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
// is a warning with the error code and Windows' text for it, or the code
// alone when Windows has none or FormatMessage fails.
TEST_F(EventLogTest, ADisabledDeviceAndARefusalWithItsErrorCodeAndText) {
    struct Case {
        const char *what;
        bool refuse;
        DWORD error;  // of the refusal; 0: the class installer's usual one
        bool failFormat;
        WORD type;
        int id;
        std::string errorText;
    };
    const std::string installerCode = std::to_string(static_cast<unsigned>(ERROR_INVALID_CLASS_INSTALLER));
    for (const Case &c : {Case{"disabled", false, 0, false, EVENTLOG_INFORMATION_TYPE, EVENT_DEVICE_DISABLED, ""},
                          Case{"refused, a code with text", true, ERROR_ACCESS_DENIED, false, EVENTLOG_WARNING_TYPE,
                               EVENT_DISABLE_FAILED, "5: Access is denied."},
                          Case{"refused, FormatMessage fails", true, ERROR_ACCESS_DENIED, true,
                               EVENTLOG_WARNING_TYPE, EVENT_DISABLE_FAILED, "5"},
                          Case{"refused, a code Windows has no text for", true, 0, false, EVENTLOG_WARNING_TYPE,
                               EVENT_DISABLE_FAILED, installerCode}}) {
        SCOPED_TRACE(c.what);
        Fresh();
        if (c.refuse) host::FailEveryCall("SetupDiSetClassInstallParamsA", "", c.error);
        if (c.failFormat) host::FailEveryCall("FormatMessageA");
        DWORD installing = Repair(Keypad("Event Log=1\r\n", "Disable Device=1\r\n"));
        std::vector<host::EventReport> acted = ReportsOf(static_cast<DWORD>(c.id));
        ASSERT_FALSE(acted.empty());
        EXPECT_EQ(acted.back().type, c.type);
        std::vector<std::string> expected = {"Keypad", "HID", kInstallingId, Id(installing), "disabled"};
        if (c.refuse) expected.push_back(c.errorText);
        EXPECT_EQ(acted.back().strings, expected);
        // A refused device counts among those acted on.
        std::vector<host::EventReport> done = ReportsOf(EVENT_REPAIR_DONE);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].strings[0], "1");
    }
}

// A record whose source cannot be registered (the next worker tries
// again), or whose report fails, is dropped without a word; one whose worker cannot be handed over waits on
// the queue for the next record's worker.  Either way the repair runs as
// it does with every record made, and no source is left registered.
TEST_F(EventLogTest, AFailedRecordIsDroppedAndTheRepairGoesOn) {
    std::string dir = TempDir();
    DWORD installing = 0;
    size_t allReports = 0;
    struct Case {
        const char *point;
        size_t lost;
        int calls;
    };
    for (const Case &c : {Case{"QueueUserWorkItem", 0, 6}, Case{"RegisterEventSourceA", 1, 1},
                          Case{"ReportEventA", 1, 6}}) {
        SCOPED_TRACE(c.point);
        FaultLoop loop;
        loop.only = c.point;
        loop.stage = [&] { host::SetModuleFileName(dir + "/Quorvel.exe"); };
        loop.run = [&] { installing = Repair(Keypad("Show Window=1\r\nEvent Log=1\r\n")); };
        loop.check = [&](const Fault *fault) {
            EXPECT_EQ(host::GetDeviceState(installing), host::DeviceState::Removed);
            EXPECT_TRUE(host::WindowsOfClass(MAIN_WINDOW_CLASS).empty());
            if (!fault) {
                allReports = host::EventReports().size();
                return;
            }
            EXPECT_EQ(host::EventReports().size(), allReports - c.lost);
        };
        EXPECT_EQ(loop.Run(), c.calls);
    }
}

// The queue holds 1,024 records: those over it are dropped and counted,
// and once the worker has drained the queue one record says how many.
// The worker registers the source once for all of them.
TEST_F(EventLogTest, TheQueuesBoundAndItsCountOfDroppedRecords) {
    gbEventLog = 1;
    host::HoldWorkItems(true);
    for (int i = 0; i < 1030; i++) {
        std::string text = std::to_string(i);
        LPCSTR strings[1] = {text.c_str()};
        QueueEventRecord(EVENTLOG_INFORMATION_TYPE, EVENT_DEVICE_REMOVED, 1, strings);
    }
    EXPECT_EQ(host::HeldWorkItemCount(), 1u);
    EXPECT_TRUE(host::EventReports().empty());
    EXPECT_EQ(host::RunHeldWorkItems(), 1);
    const std::vector<host::EventReport> &reports = host::EventReports();
    ASSERT_EQ(reports.size(), 1025u);
    EXPECT_EQ(reports[0].strings, std::vector<std::string>{"0"});
    EXPECT_EQ(reports[1023].strings, std::vector<std::string>{"1023"});
    EXPECT_EQ(reports[1024].id, static_cast<DWORD>(EVENT_RECORDS_DROPPED));
    EXPECT_EQ(reports[1024].type, EVENTLOG_WARNING_TYPE);
    EXPECT_EQ(reports[1024].strings, std::vector<std::string>{"6"});
    std::vector<std::string> calls = host::EventLogCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "RegisterEventSource local Quorvel"), 1);

    // Drained, the queue takes records again and starts a new worker.
    LPCSTR again[1] = {"again"};
    QueueEventRecord(EVENTLOG_INFORMATION_TYPE, EVENT_DEVICE_REMOVED, 1, again);
    EXPECT_EQ(host::RunHeldWorkItems(), 1);
    ASSERT_EQ(host::EventReports().size(), 1026u);
    EXPECT_EQ(host::EventReports().back().strings, std::vector<std::string>{"again"});
    calls = host::EventLogCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "RegisterEventSource local Quorvel"), 1);
    FinishEventLog(0);
    EXPECT_EQ(host::EventLogCalls().back(), "DeregisterEventSource");
}

// A record's inserts share 1,024 bytes, their zeros included: one that
// does not fit is cut, and those behind a full text are empty.
TEST_F(EventLogTest, InsertsThatDoNotFitAreCut) {
    const std::string a(600, 'a');
    const std::string b(600, 'b');
    const std::string c(10, 'c');
    LPCSTR strings[4] = {a.c_str(), b.c_str(), c.c_str(), NULL};
    gbEventLog = 1;
    QueueEventRecord(EVENTLOG_INFORMATION_TYPE, EVENT_DEVICE_REMOVED, 4, strings);
    ASSERT_EQ(host::EventReports().size(), 1u);
    EXPECT_EQ(host::EventReports()[0].strings,
              (std::vector<std::string>{a, std::string(1024 - 601 - 1, 'b'), "", ""}));
    FinishEventLog(0);
}

// A Close while the worker has not come round to the records: the copy
// waits 2 s for it, then ends with 18; the records are still written once
// the worker runs.  With the worker done at once there is no wait at all,
// and the exit deregisters the source.
TEST_F(EventLogTest, TheExitWaitsABoundedTimeForTheQueue) {
    for (bool hold : {false, true}) {
        SCOPED_TRACE(hold ? "the worker held" : "the worker at once");
        Fresh();
        WriteFile("Quorvel.CFG", Keypad("Event Log=1\r\n"));
        host::HoldWorkItems(hold);
        host::At(1000, [] { PostMessageA(FindWindowA(MAIN_WINDOW_CLASS, NULL), WM_CLOSE, 0, 0); });
        char tail[] = "";
        EXPECT_EQ(WinMain(host::ModuleHandle(), NULL, tail, SW_SHOWDEFAULT), 18);
        EXPECT_EQ(host::Now(), hold ? 1000u + EVENT_EXIT_WAIT_MS : 1000u);
        EXPECT_EQ(host::EventReports().size(), hold ? 0u : 1u);
        host::RunHeldWorkItems();
        ASSERT_EQ(host::EventReports().size(), 1u);
        EXPECT_EQ(host::EventReports()[0].id, static_cast<DWORD>(EVENT_STARTED));
        // The source of a worker that outlived the wait stays registered,
        // for the process's end to take; here the test releases it.
        EXPECT_EQ(host::LedgerCount("eventsource"), hold ? 1 : 0);
        FinishEventLog(0);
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
    // Records over the queue's bound: one more record counts them.
    Fresh();
    gbEventLog = 1;
    host::HoldWorkItems(true);
    for (int i = 0; i < 1100; i++) {
        LPCSTR strings[5] = {"Keypad", "HID", kInstallingId, "", "removed"};
        QueueEventRecord(EVENTLOG_INFORMATION_TYPE, EVENT_DEVICE_REMOVED, 5, strings);
    }
    host::RunHeldWorkItems();
    for (const host::EventReport &report : host::EventReports()) {
        int id = static_cast<int>(report.id);
        ASSERT_EQ(inserts.count(id), 1u) << "event " << id << " is not in the message table";
        EXPECT_EQ(static_cast<int>(report.strings.size()), inserts[id]) << "event " << id;
        ++reported[id];
    }
    FinishEventLog(0);
    // Every message of the table was reported by one of the runs.
    for (const auto &message : inserts) EXPECT_GT(reported[message.first], 0) << "event " << message.first;

    // The manual's table lists the same IDs, no more and no fewer.
    std::ifstream manual(std::string(QUORVEL_DOCS_DIR) + "/MANUAL.md");
    std::stringstream manualText;
    manualText << manual.rdbuf();
    std::string doc = manualText.str();
    size_t table = doc.find("| Event ID | Level | When | What it says |");
    ASSERT_NE(table, std::string::npos);
    std::set<int> documented;
    std::istringstream rows(doc.substr(table));
    std::string row;
    std::getline(rows, row);
    std::getline(rows, row);
    std::regex idRow("^\\| (\\d+) \\| (Information|Warning) \\|.*");
    std::smatch match;
    while (std::getline(rows, row) && std::regex_match(row, match, idRow)) documented.insert(std::stoi(match[1]));
    std::set<int> tabled;
    for (const auto &message : inserts) tabled.insert(message.first);
    EXPECT_EQ(documented, tabled);
}

}  // namespace
