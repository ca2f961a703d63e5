// The repair workflow on the virtual clock, driven through the real WinMain
// loop: notifications, the three timers and their counters, the status
// line, the progress dialog and the device operations.
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "config/config.h"
#include "device/device.h"
#include "fault_loop.h"
#include "fixture.h"
#include "platform/host/setupapi_control.h"
#include "res/resource.h"
#include "workflow/workflow.h"

namespace {

const char kInstallingId[] = "HID\\VID_1A2C&PID_0021&MI_00";
const char kInstalledId[] = "HID\\VID_1A2C&PID_0021&MI_01";
const char kOtherId[] = "HID\\VID_046D&PID_C31C";
const char kTitle[] = "text KorvanQuorvel4ForwardWndClass ";

const GUID &Hid() { return *GetDeviceClassGuid("HID"); }

std::string Keypad(const std::string &system) {
    return "[System]\r\n" + system +
           "[Remove Device]\r\nDevice 1=Keypad\r\n"
           "[Keypad]\r\nClass=HID\r\n"
           "Installing HardwareID 1=" + std::string(kInstallingId) + "\r\n"
           "Installed HardwareID 1=" + kInstalledId + "\r\n"
           "HardwareID 1=" + kInstallingId + "\r\n";
}

class WorkflowTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        host::SetModuleFileName(TempDir() + "/Quorvel.exe");
    }

    void Config(const std::string &text) { WriteFile("Quorvel.CFG", text); }

    // Runs the program until a later start closes it at the time.
    int RunUntil(DWORD closeAt) {
        host::At(closeAt, [] { PostMessageA(FindWindowA(MAIN_WINDOW_CLASS, NULL), WM_CLOSE, 0, 0); });
        char tail[] = "";
        return WinMain(host::ModuleHandle(), NULL, tail, SW_SHOWDEFAULT);
    }

    static void Plug(const char *id, DWORD *devInst = nullptr) {
        DWORD added = host::AddDevice(Hid(), host::MultiSz({id}));
        if (devInst) *devInst = added;
    }

    static void Notify(WPARAM event = DBT_DEVNODES_CHANGED) { host::BroadcastDeviceChange(event, 0); }

    // The trace lines a user or a device sees, with their times.
    static std::vector<std::string> Timeline() {
        static const char *shown[] = {"text ", "create dialog", "destroy dialog", "foreground ",
                                      "remove ", "disable "};
        std::vector<std::string> lines;
        for (const host::TraceEntry &entry : host::TraceLog())
            for (const char *prefix : shown)
                if (entry.text.rfind(prefix, 0) == 0) {
                    lines.push_back(std::to_string(entry.time) + " " + entry.text);
                    break;
                }
        return lines;
    }

    // The status lines written, with their times.
    static std::vector<std::string> Status() {
        std::vector<std::string> lines;
        for (const host::TraceEntry &entry : host::TraceLog())
            if (entry.text.rfind(kTitle, 0) == 0)
                lines.push_back(std::to_string(entry.time) + " " + entry.text.substr(sizeof kTitle - 1));
        return lines;
    }

    static std::string Counted(DWORD time, const char *timer, const char *counter, int value) {
        return std::to_string(time) + " \"" + timer + ": " + counter + "=" + std::to_string(value) + "\"";
    }
    static std::string Installing(DWORD time, int value) {
        return Counted(time, "IDT_DEVICE_CHANGE", "guCheckDeviceInstallingCount", value);
    }
    static std::string Installed(DWORD time, int value) {
        return Counted(time, "IDT_REMOVE_DEVICE", "guCheckDeviceInstalledCount", value);
    }
    static std::string At(DWORD time, const std::string &text) {
        return std::to_string(time) + " \"" + text + "\"";
    }
};

TEST_F(WorkflowTest, TypicalRepairFromPlugInToClosedDialog) {
    Config(Keypad("Show Window=1\r\n"));
    DWORD installing = 0, installed = 0, other = 0;
    Plug(kOtherId, &other);
    host::At(3000, [&] { Plug(kInstallingId, &installing), Notify(); });
    host::At(6000, [&] { Plug(kInstalledId, &installed), Notify(); });

    EXPECT_EQ(RunUntil(16000), EXIT_CODE_CLOSED);

    const std::string main = "text KorvanQuorvel4ForwardWndClass ";
    std::vector<std::string> expected = {
        "2000 " + main + "\"IDT_DEVICE_CHANGE: guCheckDeviceInstallingCount=9\"",
        "3000 " + main + "\"OnDeviceChange: DBT_DEVNODES_CHANGED\"",
        "5000 create dialog 102",
        "5000 text dialog \"Add USB Keypad Device\"",
        "5000 text dialog/1000 \"Please wait a monment ....\"",
        "5000 foreground dialog",
        "5000 " + main + "\"IDT_REMOVE_DEVICE: Start\"",
        "6000 " + main + "\"OnDeviceChange: DBT_DEVNODES_CHANGED\"",
        // The device poll still sees the installing form: the dialog comes
        // to the front again and the installed poll starts its delay anew.
        "8000 foreground dialog",
        "8000 " + main + "\"IDT_REMOVE_DEVICE: Start\"",
        "12000 " + main + "\"RemoveDevice: Start\"",
        "12000 remove HID " + std::string(kInstallingId),
        "12000 text dialog/1000 \"USB keypad device have installed.\"",
        "12000 foreground dialog",
        "15000 destroy dialog",
    };
    EXPECT_EQ(Timeline(), expected);
    EXPECT_EQ(host::GetDeviceState(installing), host::DeviceState::Removed);
    EXPECT_EQ(host::GetDeviceState(installed), host::DeviceState::Present);
    EXPECT_EQ(host::GetDeviceState(other), host::DeviceState::Present);
    EXPECT_FALSE(IsWindow(ghInfoDlg));
    EXPECT_EQ(guCheckDeviceInstallingCount, 10u);
    EXPECT_EQ(guCheckDeviceInstalledCount, 10u);
    EXPECT_EQ(host::ArmedTimerCount(), 0);
}

// The installed poll's tick and the removal it makes look at the class
// once: one set, opened, acted on and released within the tick.
TEST_F(WorkflowTest, TheInstalledTickScansTheClassOnceForTheCheckAndTheRemoval) {
    Config(Keypad(""));
    Plug(kInstallingId);
    Plug(kInstalledId);
    std::vector<std::string> tick;
    size_t before = 0;
    host::At(5500, [&] { before = host::SetupApiCalls().size(); });
    host::At(6500, [&] {
        std::vector<std::string> calls = host::SetupApiCalls();
        tick.assign(calls.begin() + static_cast<long>(before), calls.end());
        EXPECT_EQ(host::LedgerCount("devinfo"), 0);
    });

    EXPECT_EQ(RunUntil(10000), EXIT_CODE_CLOSED);
    std::vector<std::string> opened, released, removed;
    for (const std::string &line : tick) {
        if (line.rfind("GetClassDevs", 0) == 0) opened.push_back(line);
        if (line.rfind("DestroyDeviceInfoList", 0) == 0) released.push_back(line);
        if (line.rfind("CallClassInstaller", 0) == 0) removed.push_back(line);
    }
    ASSERT_EQ(opened.size(), 1u);
    std::string set = opened[0].substr(opened[0].rfind(' ') + 1);
    EXPECT_EQ(opened[0], "GetClassDevs HID flags=0x2 -> " + set);
    EXPECT_EQ(released, std::vector<std::string>{"DestroyDeviceInfoList " + set + " -> TRUE"});
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].rfind("CallClassInstaller DIF_REMOVE " + set + " ", 0), 0u) << removed[0];
    EXPECT_EQ(tick.back(), released[0]);
}

// The template's own styles and layout are checked in the built executable
// (wine.test_resources); here, what the system does with the dialog.
TEST_F(WorkflowTest, TheDialogIsTheTemplatesOwnedByTheMainWindow) {
    Config(Keypad(""));
    Plug(kInstallingId);
    host::At(2001, [] {
        HWND dialog = ghInfoDlg;
        ASSERT_TRUE(IsWindow(dialog));
        EXPECT_EQ(host::WindowsOfClass("#32770"), std::vector<HWND>{dialog});
        EXPECT_TRUE(IsWindowVisible(dialog));
        EXPECT_EQ(host::WindowOwner(dialog), ghMainWnd);
        HWND text = GetDlgItem(dialog, IDC_INFO_TEXT);
        ASSERT_NE(text, (HWND)NULL);
        EXPECT_EQ(host::WindowText(dialog), "Add USB Keypad Device");
        EXPECT_EQ(host::WindowText(text), "Please wait a monment ....");
        // The window stays hidden and its title untouched without "Show Window".
        EXPECT_FALSE(IsWindowVisible(ghMainWnd));
        EXPECT_EQ(host::WindowText(ghMainWnd), "Quorvel Application");
    });
    EXPECT_EQ(RunUntil(2002), EXIT_CODE_CLOSED);
    EXPECT_TRUE(Status().empty());
}

TEST_F(WorkflowTest, TenFailingPollsAtStartThenSilenceUntilANotification) {
    Config(Keypad("Show Window=1\r\n"));
    host::At(25000, [] { EXPECT_EQ(host::ArmedTimerCount(), 0); });
    host::At(30000, [] { Notify(); });
    EXPECT_EQ(RunUntil(32500), EXIT_CODE_CLOSED);

    std::vector<std::string> expected;
    for (int poll = 1; poll <= 10; ++poll) expected.push_back(Installing(2000 * poll, poll < 10 ? 10 - poll : 10));
    expected.push_back(At(30000, "OnDeviceChange: DBT_DEVNODES_CHANGED"));
    expected.push_back(Installing(32000, 9));
    EXPECT_EQ(Status(), expected);
}

TEST_F(WorkflowTest, WithoutShowWindowTheTitleNeverChanges) {
    Config(Keypad("Show Window=0\r\n"));
    // A failing series, a notification, a detection and a failing installed
    // poll: every kind of status text would have been written.
    host::At(25000, [] { Plug(kInstallingId), Notify(DBT_DEVICEARRIVAL), Notify(); });
    EXPECT_EQ(RunUntil(40000), EXIT_CODE_CLOSED);
    EXPECT_TRUE(Status().empty()) << ::testing::PrintToString(Status());
    EXPECT_EQ(host::TraceLines("create dialog").size(), 1u);
}

TEST_F(WorkflowTest, ABurstOfNotificationsGivesOnePollAfterTheLast) {
    Config(Keypad("Show Window=1\r\nInstalling Device Interval=2000\r\n"));
    // The start series is running; the burst replaces its pending poll.
    for (DWORD time : {1000, 1500, 2000}) host::At(time, [] { Notify(); });
    EXPECT_EQ(RunUntil(6500), EXIT_CODE_CLOSED);
    std::vector<std::string> expected = {
        At(1000, "OnDeviceChange: DBT_DEVNODES_CHANGED"),
        At(1500, "OnDeviceChange: DBT_DEVNODES_CHANGED"),
        At(2000, "OnDeviceChange: DBT_DEVNODES_CHANGED"),
        Installing(4000, 9),
        Installing(6000, 8),
    };
    EXPECT_EQ(Status(), expected);
}

TEST_F(WorkflowTest, ANotificationResetsARunningSeries) {
    Config(Keypad("Show Window=1\r\n"));
    host::At(13000, [] {
        EXPECT_EQ(guCheckDeviceInstallingCount, 4u);
        Notify();
        EXPECT_EQ(guCheckDeviceInstallingCount, 10u);
    });
    EXPECT_EQ(RunUntil(15500), EXIT_CODE_CLOSED);
    std::vector<std::string> status = Status();
    ASSERT_EQ(status.size(), 8u);
    EXPECT_EQ(status[5], Installing(12000, 4));
    EXPECT_EQ(status[6], At(13000, "OnDeviceChange: DBT_DEVNODES_CHANGED"));
    EXPECT_EQ(status[7], Installing(15000, 9));  // not at 14000
}

TEST_F(WorkflowTest, DetectionAtTheThirdPollLeavesItsCounterAt8) {
    Config(Keypad("Show Window=1\r\n"));
    host::At(5000, [] { Plug(kInstallingId); });
    host::At(9999, [] { EXPECT_EQ(host::TimerDue(ghMainWnd, IDT_REMOVE_DEVICE), 10000); });
    EXPECT_EQ(RunUntil(20000), EXIT_CODE_CLOSED);
    EXPECT_EQ(guCheckDeviceInstallingCount, 8u);
    std::vector<std::string> status = Status();
    ASSERT_GE(status.size(), 4u);
    EXPECT_EQ(status[0], Installing(2000, 9));
    EXPECT_EQ(status[1], Installing(4000, 8));
    EXPECT_EQ(status[2], At(6000, "IDT_REMOVE_DEVICE: Start"));
    EXPECT_EQ(status[3], Installed(10000, 9));  // the installed form is not there
    for (size_t i = 2; i < status.size(); ++i) EXPECT_EQ(status[i].find("IDT_DEVICE_CHANGE"), std::string::npos);
}

TEST_F(WorkflowTest, AnInstalledPollThatNeverSucceedsLeavesTheDialogWaiting) {
    Config(Keypad("Show Window=1\r\n"));
    Plug(kInstallingId);
    host::At(50000, [] {
        EXPECT_EQ(host::ArmedTimerCount(), 0);
        EXPECT_TRUE(IsWindow(ghInfoDlg));
        EXPECT_EQ(host::WindowText(GetDlgItem(ghInfoDlg, 1000)), "Please wait a monment ....");
    });
    EXPECT_EQ(RunUntil(60000), EXIT_CODE_CLOSED);
    std::vector<std::string> expected = {At(2000, "IDT_REMOVE_DEVICE: Start")};
    for (int poll = 1; poll <= 10; ++poll)
        expected.push_back(Installed(2000 + 4000 * poll, poll < 10 ? 10 - poll : 10));
    EXPECT_EQ(Status(), expected);
    EXPECT_TRUE(host::TraceLines("remove ").empty());
}

TEST_F(WorkflowTest, TheInstalledCounterCarriesOverToTheNextRepair) {
    Config(Keypad("Show Window=1\r\n"));
    // First repair: the installed form appears before the third installed poll.
    Plug(kInstallingId);
    DWORD installed = 0;
    host::At(13000, [&] { Plug(kInstalledId, &installed); });
    // Second repair: the installing form comes back, the installed one is gone.
    host::At(20000, [&] {
        EXPECT_EQ(guCheckDeviceInstalledCount, 8u);
        host::SetDeviceState(installed, host::DeviceState::Removed);
        Plug(kInstallingId);
        Notify();
    });
    // Third repair after the second ran out.
    host::At(70000, [] { Notify(); });
    EXPECT_EQ(RunUntil(120000), EXIT_CODE_CLOSED);

    std::vector<std::string> status = Status();
    std::vector<std::string> expected = {
        At(2000, "IDT_REMOVE_DEVICE: Start"), Installed(6000, 9), Installed(10000, 8),
        At(14000, "RemoveDevice: Start"),
        At(20000, "OnDeviceChange: DBT_DEVNODES_CHANGED"), At(22000, "IDT_REMOVE_DEVICE: Start")};
    // At most eight polls: 7 down to 1, then 10.
    for (int poll = 1; poll <= 8; ++poll) expected.push_back(Installed(22000 + 4000 * poll, poll < 8 ? 8 - poll : 10));
    expected.push_back(At(70000, "OnDeviceChange: DBT_DEVNODES_CHANGED"));
    expected.push_back(At(72000, "IDT_REMOVE_DEVICE: Start"));
    for (int poll = 1; poll <= 10; ++poll) expected.push_back(Installed(72000 + 4000 * poll, poll < 10 ? 10 - poll : 10));
    EXPECT_EQ(status, expected);
}

TEST_F(WorkflowTest, ANotificationDuringAnInstalledPollRestartsOnlyItsDelay) {
    Config(Keypad("Show Window=1\r\n"));
    Plug(kInstallingId);
    host::At(7000, [] {
        EXPECT_EQ(guCheckDeviceInstalledCount, 9u);
        SetWindowTextA(GetDlgItem(ghInfoDlg, 1000), "marker");
        Notify();
    });
    host::At(9001, [] {
        // The poll at 9000 found the installing form again: the installed
        // poll now comes 4000 ms later, its counter unchanged, and the open
        // dialog was neither created again nor reset.
        EXPECT_EQ(host::TimerDue(ghMainWnd, IDT_REMOVE_DEVICE), 13000);
        EXPECT_EQ(guCheckDeviceInstalledCount, 9u);
        EXPECT_EQ(host::WindowText(GetDlgItem(ghInfoDlg, 1000)), "marker");
        EXPECT_EQ(host::TraceLines("create dialog").size(), 1u);
        EXPECT_EQ(host::ForegroundCalls().size(), 2u);
    });
    EXPECT_EQ(RunUntil(13500), EXIT_CODE_CLOSED);
    std::vector<std::string> status = Status();
    std::vector<std::string> expected = {At(2000, "IDT_REMOVE_DEVICE: Start"), Installed(6000, 9),
                                         At(7000, "OnDeviceChange: DBT_DEVNODES_CHANGED"),
                                         At(9000, "IDT_REMOVE_DEVICE: Start"), Installed(13000, 8)};
    EXPECT_EQ(status, expected);
}

TEST_F(WorkflowTest, DetectionDuringTheClosingDelay) {
    Config(Keypad("Show Window=1\r\nInstalling Device Interval=500\r\n"));
    Plug(kInstallingId);
    Plug(kInstalledId);
    // 500: detected; 4500: installed, removed, completion text, close at 7500.
    DWORD again = 0;
    host::At(5000, [&] { Plug(kInstallingId, &again), Notify(); });
    // 5500: detected again while the dialog shows the completion text; the
    // installed poll comes at 9500, after the dialog has closed at 7500.
    EXPECT_EQ(RunUntil(13000), EXIT_CODE_CLOSED);

    std::vector<std::string> expected = {
        "500 create dialog 102",
        "500 text dialog \"Add USB Keypad Device\"",
        "500 text dialog/1000 \"Please wait a monment ....\"",
        "500 foreground dialog",
        "4500 remove HID " + std::string(kInstallingId),
        "4500 text dialog/1000 \"USB keypad device have installed.\"",
        "4500 foreground dialog",
        "5500 foreground dialog",
        "7500 destroy dialog",
        "9500 remove HID " + std::string(kInstallingId),
        // The text change finds no dialog; the closed dialog's handle was
        // forgotten, so the companion gets null; the closing delay at 12500
        // closes nothing.
        "9500 foreground <null>",
    };
    std::vector<std::string> timeline;
    for (const std::string &line : Timeline())
        if (line.find("KorvanQuorvel4ForwardWndClass") == line.npos) timeline.push_back(line);
    EXPECT_EQ(timeline, expected);
    EXPECT_EQ(host::GetDeviceState(again), host::DeviceState::Removed);
}

struct NotificationCase {
    const char *name;
    WPARAM event;
    bool withHeader;
    DWORD deviceType;
    const char *status;  // null: ignored
};

class NotificationTest : public WorkflowTest, public ::testing::WithParamInterface<NotificationCase> {};

TEST_P(NotificationTest, ActsOnDeviceNotificationsOnly) {
    const NotificationCase &c = GetParam();
    Config(Keypad("Show Window=1\r\n"));
    host::At(5000, [&] {
        guCheckDeviceInstallingCount = 7;
        long long dueBefore = host::TimerDue(ghMainWnd, IDT_DEVICE_CHANGE);
        DEV_BROADCAST_HDR header = {sizeof header, c.deviceType, 0};
        LPARAM data = c.withHeader ? (LPARAM)&header : 0;
        LRESULT result = OnDeviceChange(ghMainWnd, WM_DEVICECHANGE, c.event, data);
        EXPECT_EQ(result, DefWindowProcA(ghMainWnd, WM_DEVICECHANGE, c.event, data));
        if (c.status) {
            EXPECT_EQ(host::WindowText(ghMainWnd), c.status);
            EXPECT_EQ(guCheckDeviceInstallingCount, 10u);
            EXPECT_EQ(host::TimerDue(ghMainWnd, IDT_DEVICE_CHANGE), 5000 + 2000);
        } else {
            EXPECT_EQ(host::WindowText(ghMainWnd), "IDT_DEVICE_CHANGE: guCheckDeviceInstallingCount=8");
            EXPECT_EQ(guCheckDeviceInstallingCount, 7u);
            EXPECT_EQ(host::TimerDue(ghMainWnd, IDT_DEVICE_CHANGE), dueBefore);
        }
    });
    EXPECT_EQ(RunUntil(5001), EXIT_CODE_CLOSED);
}

const char kNodes[] = "OnDeviceChange: DBT_DEVNODES_CHANGED";
const char kArrival[] = "OnDeviceChange: DBT_DEVICEARRIVAL";

INSTANTIATE_TEST_SUITE_P(
    Events, NotificationTest,
    ::testing::Values(NotificationCase{"NodesChanged", DBT_DEVNODES_CHANGED, false, 0, kNodes},
                      NotificationCase{"NodesChangedHeaderNotRead", DBT_DEVNODES_CHANGED, true, 2, kNodes},
                      NotificationCase{"ArrivalNull", DBT_DEVICEARRIVAL, false, 0, nullptr},
                      NotificationCase{"ArrivalOem", DBT_DEVICEARRIVAL, true, 0, kArrival},
                      NotificationCase{"ArrivalDevnode", DBT_DEVICEARRIVAL, true, 1, kArrival},
                      NotificationCase{"ArrivalVolume", DBT_DEVICEARRIVAL, true, 2, nullptr},
                      NotificationCase{"ArrivalPort", DBT_DEVICEARRIVAL, true, 3, nullptr},
                      NotificationCase{"ArrivalNet", DBT_DEVICEARRIVAL, true, 4, nullptr},
                      NotificationCase{"ArrivalInterface", DBT_DEVICEARRIVAL, true, 5, kArrival},
                      NotificationCase{"ArrivalHandle", DBT_DEVICEARRIVAL, true, 6, kArrival},
                      NotificationCase{"ArrivalHighType", DBT_DEVICEARRIVAL, true, 0xFFFFFFFF, kArrival},
                      NotificationCase{"RemoveNull", DBT_DEVICEREMOVECOMPLETE, false, 0, nullptr},
                      NotificationCase{"RemoveVolume", DBT_DEVICEREMOVECOMPLETE, true, 2, nullptr},
                      NotificationCase{"RemoveDevnode", DBT_DEVICEREMOVECOMPLETE, true, 1, kArrival},
                      NotificationCase{"RemoveInterface", DBT_DEVICEREMOVECOMPLETE, true, 5, kArrival},
                      NotificationCase{"QueryRemove", DBT_DEVICEQUERYREMOVE, true, 1, nullptr},
                      NotificationCase{"QueryChangeConfig", DBT_QUERYCHANGECONFIG, false, 0, nullptr}),
    [](const ::testing::TestParamInfo<NotificationCase> &info) { return std::string(info.param.name); });

TEST_F(WorkflowTest, OtherTimerIdentifiersChangeNothing) {
    Config(Keypad("Show Window=1\r\n"));
    host::At(3000, [] {
        for (WPARAM id : {0u, 999u, 1003u, 4711u}) {
            EXPECT_EQ(OnTimer(ghMainWnd, WM_TIMER, id, 0), 0);
            PostMessageA(ghMainWnd, WM_TIMER, id, 0);
        }
    });
    host::At(3001, [] {
        EXPECT_EQ(host::TimerDue(ghMainWnd, IDT_DEVICE_CHANGE), 4000);
        EXPECT_EQ(host::ArmedTimerCount(), 1);
        EXPECT_EQ(guCheckDeviceInstallingCount, 9u);
        EXPECT_FALSE(IsWindow(ghInfoDlg));
    });
    EXPECT_EQ(RunUntil(3002), EXIT_CODE_CLOSED);
    EXPECT_EQ(Status(), std::vector<std::string>{Installing(2000, 9)});
}

TEST_F(WorkflowTest, AFailedDialogCreationLeavesTheWorkflowGoing) {
    Config(Keypad(""));
    Plug(kInstallingId);
    Plug(kInstalledId);
    host::FailEveryCall("CreateDialogParamA");
    // 2000: detected, no dialog; 6000: removed, the text change and the
    // closing delay (9000) find no dialog.  7500: the next repair begins.
    host::At(7500, [] {
        EXPECT_EQ(ghInfoDlg, (HWND)NULL);
        host::ClearFaults();
        Plug(kInstallingId);
        Notify();
    });
    HWND dialog = NULL;
    host::At(9501, [&] { dialog = ghInfoDlg; });
    EXPECT_EQ(RunUntil(9600), EXIT_CODE_CLOSED);
    std::vector<HWND> calls = host::ForegroundCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], (HWND)NULL);
    EXPECT_EQ(calls[1], (HWND)NULL);
    EXPECT_NE(calls[2], (HWND)NULL);
    EXPECT_EQ(calls[2], dialog);
    EXPECT_EQ(host::TraceLines("remove ").size(), 1u);
    EXPECT_EQ(host::TraceLines("create dialog").size(), 1u);
}

}  // namespace

namespace {

// The handle of the closed dialog is reused for a window of another program,
// a hidden window with a control 1000 of its own.  The next repair opens a
// dialog of its own and leaves that window alone.
TEST_F(WorkflowTest, AReusedHandleOfTheClosedDialogNamesNoDialog) {
    Config(Keypad(""));
    Plug(kInstallingId);
    Plug(kInstalledId);
    // 2000: detected; 6000: removed, completion text; 9000: the dialog closes.
    HWND old = NULL, foreign = NULL, control = NULL;
    size_t callsBefore = 0;
    host::At(2001, [&] { old = ghInfoDlg; });
    host::At(9500, [&] {
        callsBefore = host::ForegroundCalls().size();
        ASSERT_FALSE(IsWindow(old));
        foreign = host::AddForeignWindow("HelperWndClass", "helper", old);
        ASSERT_EQ(foreign, old);
        control = host::AddForeignControl(foreign, 1000, "helper text");
        Plug(kInstallingId);
        Notify();
    });
    // 11500: detected again; 15500: removed, completion text; 18500: closed.
    host::At(11501, [&] {
        ASSERT_TRUE(IsWindow(ghInfoDlg));
        EXPECT_NE(ghInfoDlg, foreign);
        EXPECT_EQ(host::WindowClass(ghInfoDlg), "#32770");
        EXPECT_EQ(host::WindowText(ghInfoDlg), "Add USB Keypad Device");
        EXPECT_EQ(host::WindowText(GetDlgItem(ghInfoDlg, 1000)), "Please wait a monment ....");
    });
    EXPECT_EQ(RunUntil(19000), EXIT_CODE_CLOSED);

    EXPECT_EQ(host::TraceLines("create dialog").size(), 2u);
    EXPECT_EQ(host::TraceLines("destroy dialog").size(), 2u);
    EXPECT_EQ(host::TraceLines("remove ").size(), 2u);
    EXPECT_EQ(host::TraceLines("text dialog/1000 \"USB keypad device have installed.\"").size(), 2u);
    EXPECT_EQ(host::WindowText(control), "helper text");
    EXPECT_EQ(host::WindowText(foreign), "helper");
    EXPECT_TRUE(host::TraceLines("text HelperWndClass").empty())
        << ::testing::PrintToString(host::TraceLines("text HelperWndClass"));
    std::vector<HWND> calls = host::ForegroundCalls();
    ASSERT_EQ(calls.size(), callsBefore + 2);
    for (size_t i = callsBefore; i < calls.size(); ++i) EXPECT_NE(calls[i], foreign);
    EXPECT_TRUE(host::ForeignMessages(foreign).empty());
}

}  // namespace

namespace {

// The configuration file cannot be read for a while during the installed
// poll: the poll goes on counting, and the repair completes once the file
// can be read again and the installed form is there.
struct UnreadableCase {
    const char *name;
    bool folder;  // replaced by a folder of the same name, else deleted
};

class UnreadableFileTest : public WorkflowTest, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableFileTest, TheInstalledPollWaitsForTheFile) {
    const std::string config = Keypad("Show Window=1\r\n");
    const std::string path = TempDir() + "/Quorvel.CFG";
    Config(config);
    DWORD installing = 0;
    Plug(kInstallingId, &installing);
    // 2000: detected; the installed polls come every 4000 ms from then on.
    host::At(3000, [&] {
        std::filesystem::remove(path);
        if (GetParam().folder) std::filesystem::create_directory(path);
    });
    host::At(11000, [&] {
        std::filesystem::remove(path);
        Config(config);
    });
    host::At(15000, [] { Plug(kInstalledId); });
    EXPECT_EQ(RunUntil(21500), EXIT_CODE_CLOSED);

    std::vector<std::string> expected = {At(2000, "IDT_REMOVE_DEVICE: Start"), Installed(6000, 9),
                                         Installed(10000, 8), Installed(14000, 7),
                                         At(18000, "RemoveDevice: Start")};
    EXPECT_EQ(Status(), expected);
    std::vector<std::string> dialog;
    for (const std::string &line : Timeline())
        if (line.find("KorvanQuorvel4ForwardWndClass") == line.npos && line.find("foreground") == line.npos)
            dialog.push_back(line);
    std::vector<std::string> expectedDialog = {
        "2000 create dialog 102",
        "2000 text dialog \"Add USB Keypad Device\"",
        "2000 text dialog/1000 \"Please wait a monment ....\"",
        "18000 remove HID " + std::string(kInstallingId),
        "18000 text dialog/1000 \"USB keypad device have installed.\"",
        "21000 destroy dialog",
    };
    EXPECT_EQ(dialog, expectedDialog);
    EXPECT_EQ(host::GetDeviceState(installing), host::DeviceState::Removed);
}

INSTANTIATE_TEST_SUITE_P(Files, UnreadableFileTest,
                         ::testing::Values(UnreadableCase{"Deleted", false}, UnreadableCase{"ReplacedByAFolder", true}),
                         [](const ::testing::TestParamInfo<UnreadableCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace

namespace {

// A failure of any one call of a whole repair, from the start to the
// close: the start gives up cleanly (exit code 0, no window), or the
// program runs on and a later tick makes up for the failed call.  Two
// things are not made up for by a tick: the removal, which is made once,
// and a timer that could not be armed, which ends its series.  Then the
// next notification brings the repair back.  Without the path of the file
// there is nothing to repair.  In every case nothing is left held, no
// window stays and no timer stays armed.
TEST_F(WorkflowTest, ARepairSurvivesAFailureOfAnyOneCall) {
    const DWORD kNotified = 30000;
    std::string dir = TempDir();
    DWORD installing = 0;
    int exitCode = -1;
    DWORD cleanRemoval = 0;
    FaultLoop loop;
    loop.stage = [&] {
        host::SetModuleFileName(dir + "/Quorvel.exe");
        Config(Keypad("Show Window=1\r\n"));
        Plug(kInstallingId, &installing);
        Plug(kInstalledId);
        host::At(kNotified, [] { Notify(); });
    };
    loop.run = [&] { exitCode = RunUntil(60000); };
    loop.check = [&](const Fault *fault) {
        EXPECT_TRUE(host::WindowsOfClass(MAIN_WINDOW_CLASS).empty());
        EXPECT_FALSE(IsWindow(ghInfoDlg));
        EXPECT_EQ(host::ArmedTimerCount(), 0);
        bool started = host::MessageCount(WM_CREATE) == 1;
        EXPECT_EQ(exitCode, started ? EXIT_CODE_CLOSED : 0);
        DWORD removedAt = 0;
        for (const host::TraceEntry &entry : host::TraceLog())
            if (entry.text.rfind("remove ", 0) == 0) removedAt = entry.time;
        host::DeviceState state = host::GetDeviceState(installing);
        if (!fault) {
            ASSERT_EQ(state, host::DeviceState::Removed);
            ASSERT_LT(removedAt, kNotified);
            cleanRemoval = removedAt;
            return;
        }
        if (!started || fault->function == "GetModuleFileNameA") {
            EXPECT_EQ(state, host::DeviceState::Present);
            return;
        }
        EXPECT_EQ(state, host::DeviceState::Removed);
        if (removedAt > kNotified) {
            EXPECT_TRUE(fault->function == "SetTimer" || host::LastFaultTime() == cleanRemoval)
                << "the repair waited for the notification after a failure at " << host::LastFaultTime();
        }
    };
    loop.Run();
}

}  // namespace
