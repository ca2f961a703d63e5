// The host window manager itself: timers on the virtual clock behave like
// USER's, the queue's order, and a loop that would wait forever fails.
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/platform.h"

namespace {

// Each entry is the virtual time and then the timer identifier, as "100:7", or "user" for a posted
// WM_USER. It is global because the plain window procedure can't reach the fixture, so SetUp
// empties it for each test.
std::vector<std::string> gTicks;

LRESULT CALLBACK TickProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER) gTicks.push_back(std::to_string(host::Now()) + ":" + std::to_string(wParam));
    if (message == WM_USER) gTicks.push_back(std::to_string(host::Now()) + ":user");
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

class UserTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        gTicks.clear();
        WNDCLASSA wc = {};
        wc.lpfnWndProc = TickProc;
        wc.lpszClassName = "TickClass";
        ASSERT_NE(RegisterClassA(&wc), 0);
        hwnd_ = CreateWindowExA(0, "TickClass", "", WS_POPUP, 0, 0, 0, 0, NULL, NULL, host::ModuleHandle(), NULL);
        ASSERT_NE(hwnd_, (HWND)NULL);
    }

    // Pumps messages until the time; returns what the window saw.
    std::vector<std::string> PumpUntil(DWORD time) {
        // The quit message makes GetMessageA return 0 and so ends the loop; with the timers
        // killed, nothing else would.
        host::At(time, [] { PostQuitMessage(0); });
        MSG msg;
        while (GetMessageA(&msg, NULL, 0, 0)) DispatchMessageA(&msg);
        return gTicks;
    }

    HWND hwnd_ = NULL;
};

TEST_F(UserTest, ATimerTicksUntilItIsKilled) {
    SetTimer(hwnd_, 7, 100, NULL);
    // The kill at 350 falls between the third tick at 300 and the one that would follow at 400.
    host::At(350, [this] { KillTimer(hwnd_, 7); });
    EXPECT_EQ(PumpUntil(1000), (std::vector<std::string>{"100:7", "200:7", "300:7"}));
}

TEST_F(UserTest, ArmingAnArmedTimerReplacesIt) {
    SetTimer(hwnd_, 7, 100, NULL);
    // The same window and identifier start the interval anew from 50, so ticks come at 150 and
    // 250; a surviving first timer would show as "100:7".
    host::At(50, [this] { SetTimer(hwnd_, 7, 100, NULL); });
    host::At(260, [this] { KillTimer(hwnd_, 7); });
    EXPECT_EQ(PumpUntil(1000), (std::vector<std::string>{"150:7", "250:7"}));
}

TEST_F(UserTest, ShortIntervalsAreRoundedUpAndTimersEndWithTheirWindow) {
    // An interval of 1 is raised to 10, giving ticks at 10 and 20, while 15 is kept. The window
    // goes at 25, before both would be due at 30.
    SetTimer(hwnd_, 1, 1, NULL);
    SetTimer(hwnd_, 2, 15, NULL);
    host::At(25, [this] { DestroyWindow(hwnd_); });
    EXPECT_EQ(PumpUntil(100), (std::vector<std::string>{"10:1", "15:2", "20:1"}));
    EXPECT_EQ(host::ArmedTimerCount(), 0);
}

TEST_F(UserTest, PostedMessagesComeBeforeDueTimersAndQuitAfterTheQueue) {
    SetTimer(hwnd_, 3, 10, NULL);
    // The timer is due at 10 too, yet both posted messages are delivered first, even the one
    // posted after the quit request. WM_QUIT then ends the loop before the tick is recorded.
    host::At(10, [this] {
        PostMessageA(hwnd_, WM_USER, 0, 0);
        PostQuitMessage(42);
        PostMessageA(hwnd_, WM_USER, 0, 0);
    });
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0)) DispatchMessageA(&msg);
    EXPECT_EQ(msg.message, (UINT)WM_QUIT);
    EXPECT_EQ(msg.wParam, 42u);
    EXPECT_EQ(gTicks, (std::vector<std::string>{"10:user", "10:user"}));
}

TEST_F(UserTest, ALoopThatWouldWaitForeverFailsWithAClearMessage) {
    MSG msg;
    try {
        // No timer, posted message or scheduled action exists here, so the host throws Stall
        // instead of blocking the test run.
        GetMessageA(&msg, NULL, 0, 0);
        FAIL() << "GetMessageA returned although nothing could ever arrive";
    } catch (const host::Stall &stall) {
        EXPECT_NE(std::string(stall.what()).find("no timer armed"), std::string::npos) << stall.what();
    }
}

}  // namespace
