// The application shell: the command-line tail, the single-instance rule
// and the command words, the start, the main window and the message loop.
#include <string>
#include <vector>

#include "app/app.h"
#include "config/config.h"
#include "fixture.h"
#include "platform/host/security_control.h"
#include "workflow/workflow.h"

namespace {

// One command line and the part of it that must be left for WinMain. The strings are std::string
// because several lines hold bytes above 0x7F or control bytes.
struct TailCase {
    const char *name;
    std::string line;
    std::string tail;
    bool leadBytes;  // 0x81 to 0x9F are lead bytes of the code page
};

class TailTest : public HostTest, public ::testing::WithParamInterface<TailCase> {};

// The line is copied into a writable buffer with its own ending zero. The buffer outlives the
// call, so the result may point into it until the comparison has copied it.
TEST_P(TailTest, PassesOverTheProgramNameAndTheBlanksAfterIt) {
    const TailCase &c = GetParam();
    // The range changes where a quoted name ends. In "C:\<83>"Q.exe" Close, 0x83 as a lead byte
    // takes the next quote as its second half, so the name runs to the quote after .exe and the
    // tail is Close. Without the range that earlier quote ends the name and the tail is Q.exe"
    // Close.
    if (c.leadBytes) host::SetLeadByteRange(0x81, 0x9F);
    std::vector<char> line(c.line.begin(), c.line.end());
    line.push_back(0);
    EXPECT_EQ(std::string(GetCommandLineTail(line.data())), c.tail);
}

// An unquoted name ends at the first byte up to 0x20, and further such bytes are skipped; 0xE9 and
// 0xA0 must not count among them, as they would in a comparison of signed chars. A hex escape
// swallows every hex digit after it, so a new case with a letter from a to f behind one needs its
// literal split.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, TailTest,
    ::testing::Values(
        TailCase{"NameOnly", "Quorvel.exe", "", false},
        TailCase{"OneWord", "Quorvel.exe Close", "Close", false},
        TailCase{"QuotedNameBlanksAndTabs", "\"C:\\Program Files\\Quorvel.exe\"  \t \tDestroy", "Destroy", false},
        TailCase{"QuotedNameDirectlyFollowed", "\"C:\\Quorvel.exe\"Destroy", "Destroy", false},
        TailCase{"InnerAndTrailingBlanksStay", "Quorvel.exe   Close  now ", "Close  now ", false},
        TailCase{"QuotesAroundTheWordStay", "Quorvel.exe \"Close\"", "\"Close\"", false},
        TailCase{"UnterminatedQuoteTakesTheLine", "\"C:\\Quorvel.exe Close", "", false},
        TailCase{"HighBytesBelongToTheName", "C:\\Qu\xE9rvel\xA0.exe Close", "Close", false},
        TailCase{"ControlByteEndsTheName", "Quorvel.exe\x01\x1f Close", "Close", false},
        TailCase{"OnlyBlanksAfterTheName", "Quorvel.exe   \t ", "", false},
        TailCase{"LeadByteTakesAQuoteAlong", "\"C:\\\x83\"Q.exe\" Close", "Close", true},
        TailCase{"WithoutLeadBytesTheQuoteEndsTheName", "\"C:\\\x83\"Q.exe\" Close", "Q.exe\" Close", false},
        TailCase{"LeadByteAtTheEndStaysInside", "\"C:\\Q\x83", "", true},
        TailCase{"EmptyLine", "", "", false}),
    [](const ::testing::TestParamInfo<TailCase> &info) { return std::string(info.param.name); });

// A test stands in for the start-up code and for everything that happens
// while the program runs, on the virtual clock.
class ShellTest : public HostTest {
protected:
    // Puts the program's module path into the fixture's temporary directory, after the fixture's
    // own set-up.
    void SetUp() override {
        HostTest::SetUp();
        host::SetModuleFileName(TempDir() + "/Quorvel.exe");
    }

    // Runs the whole program inside the calling thread and returns only when WinMain does.
    // Whatever must happen during the run has to be scheduled with host::At beforehand, including
    // the close that ends a run which reaches the message loop.
    int Run(const std::string &tail) {
        std::vector<char> text(tail.begin(), tail.end());
        text.push_back(0);
        return WinMain(host::ModuleHandle(), NULL, text.data(), SW_SHOWDEFAULT);
    }

    // Closes the running program at the time, as a later start would.
    void CloseAt(DWORD time) {
        // The window is looked up when the time comes, since it does not exist yet when the close
        // is scheduled. The message is posted, so it passes through the program's own message
        // loop.
        host::At(time, [] { PostMessageA(FindWindowA(MAIN_WINDOW_CLASS, NULL), WM_CLOSE, 0, 0); });
    }
};

// A row of the start decision: the state found, the tail given and what must follow. The exit code
// is not a column, as it follows from starts. The last two members default to false, so that rows
// may leave them out.
struct DecisionCase {
    const char *name;
    bool running;
    const char *tail;
    bool closesOther;  // WM_CLOSE posted to the running instance
    bool starts;       // this process creates its main window and runs
    // Another start holds the instance mutex: it may not have created its
    // window yet.
    bool mutexHeld = false;
    bool checksAdmin = false;  // the administrator check runs, though it does not start
};

class DecisionTest : public ShellTest, public ::testing::WithParamInterface<DecisionCase> {};

// Sets up the other instance and the mutex, runs one start to its end, then reads the decision
// from the traces: exit code, messages posted to the other window, windows created and security
// calls made.
TEST_P(DecisionTest, DecidesFromTheRunningInstanceAndTheCommandWord) {
    const DecisionCase &c = GetParam();
    // A window of the class is all that marks a running instance; its title plays no part.
    HWND other = c.running ? host::AddForeignWindow(MAIN_WINDOW_CLASS, "any title") : NULL;
    if (c.mutexHeld) host::HoldMutexElsewhere(START_MUTEX_NAME, true);
    // No row has both running and starts. CloseAt finds its window by class alone, so with both
    // set it could reach the foreign window and leave this run without its close.
    if (c.starts) CloseAt(500);

    int exitCode = Run(c.tail);

    EXPECT_EQ(exitCode, c.starts ? EXIT_CODE_CLOSED : 0);
    if (other) {
        std::vector<MSG> posted = host::ForeignMessages(other);
        // Fatal on a mismatch, because the lines below index the first message.
        ASSERT_EQ(posted.size(), c.closesOther ? 1u : 0u);
        if (c.closesOther) {
            EXPECT_EQ(posted[0].message, (UINT)WM_CLOSE);
            EXPECT_EQ(posted[0].wParam, 0u);
            EXPECT_EQ(posted[0].lParam, 0);
        }
    }
    EXPECT_EQ(host::MessageCount(WM_CREATE), c.starts ? 1 : 0);
    // No administrator check on the way to a close request or an early end.
    EXPECT_EQ(host::SecurityCalls().empty(), !c.starts && !c.checksAdmin);
}

// The words match in any case but only as the whole tail: "Close ", "Close now", "/Close" and
// "\"Destroy\"" are no commands. Such a tail starts the program when no copy is there, and ends
// without a request when one is running.
INSTANTIATE_TEST_SUITE_P(
    Table, DecisionTest,
    ::testing::Values(DecisionCase{"RunningClose", true, "Close", true, false},
                      DecisionCase{"RunningDestroy", true, "Destroy", true, false},
                      DecisionCase{"RunningLowerCase", true, "destroy", true, false},
                      DecisionCase{"RunningCapitals", true, "CLOSE", true, false},
                      DecisionCase{"RunningEmptyTail", true, "", false, false},
                      DecisionCase{"RunningOtherTail", true, "Close now", false, false},
                      DecisionCase{"NotRunningClose", false, "Close", false, false},
                      DecisionCase{"NotRunningDestroy", false, "DESTROY", false, false},
                      DecisionCase{"NotRunningEmptyTail", false, "", false, true},
                      DecisionCase{"SecondWord", false, "Close now", false, true},
                      DecisionCase{"TrailingBlank", false, "Close ", false, true},
                      DecisionCase{"Quoted", false, "\"Destroy\"", false, true},
                      DecisionCase{"Slash", false, "/Close", false, true},
                      DecisionCase{"Dash", false, "-Close", false, true},
                      DecisionCase{"RunningDash", true, "-Destroy", false, false},
                      // Started at the same moment as another start, which
                      // took the mutex but has no window yet.
                      DecisionCase{"StartingEmptyTail", false, "", false, false, true, true},
                      DecisionCase{"StartingOtherTail", false, "Close now", false, false, true, true},
                      // A close request and an early end do not look at it.
                      DecisionCase{"StartingClose", false, "Close", false, false, true},
                      DecisionCase{"RunningWithMutexClose", true, "Close", true, false, true},
                      DecisionCase{"RunningWithMutexEmptyTail", true, "", false, false, true}),
    [](const ::testing::TestParamInfo<DecisionCase> &info) { return std::string(info.param.name); });

// What another start finds while this one runs and after it has ended.
static DWORD MutexSeenByAnotherStart() {
    HANDLE mutex = CreateMutexA(NULL, FALSE, START_MUTEX_NAME);
    // Read at once, before CloseHandle can change it. CreateMutexA also succeeds for an existing
    // mutex, and only the last error tells the two apart.
    DWORD error = GetLastError();
    // A handle left open here would keep the mutex alive, and the next look would find it even
    // after the program had ended.
    if (mutex) CloseHandle(mutex);
    // A failed creation gives a value that equals neither of the two expected answers.
    return mutex ? error : 0xFFFFFFFF;
}

// The test process lives on after WinMain returns, so the second look finds the mutex gone only if
// the program itself let go of it; no process end cleans up here.
TEST_F(ShellTest, TheRunningInstanceHoldsTheMutexUntilItEnds) {
    DWORD whileRunning = 0;
    host::At(100, [&] { whileRunning = MutexSeenByAnotherStart(); });
    CloseAt(500);
    EXPECT_EQ(Run(""), EXIT_CODE_CLOSED);
    EXPECT_EQ(whileRunning, (DWORD)ERROR_ALREADY_EXISTS);
    EXPECT_EQ(MutexSeenByAnotherStart(), (DWORD)ERROR_SUCCESS);
}

// The WM_CREATE count runs over both starts: 0 after the refused one, 1 after the second. The
// close is scheduled only for the second, since the first never reaches the message loop.
TEST_F(ShellTest, AStartRightAfterTheOtherHasEndedRuns) {
    host::HoldMutexElsewhere(START_MUTEX_NAME, true);
    EXPECT_EQ(Run(""), 0);
    EXPECT_EQ(host::MessageCount(WM_CREATE), 0);
    host::HoldMutexElsewhere(START_MUTEX_NAME, false);
    CloseAt(500);
    EXPECT_EQ(Run(""), EXIT_CODE_CLOSED);
    EXPECT_EQ(host::MessageCount(WM_CREATE), 1);
}

// A close request while another start holds the mutex but has no window
// yet: it waits for that window, up to 5 s, and ends at once when no copy
// is coming up.
struct StartingCase {
    const char *name;
    const char *tail;
    bool mutexHeld;
    long windowAt;        // the copy's window appears then; -1: never
    long mutexGoneAt;     // the copy lets the mutex go then; -1: never
    bool closes;          // WM_CLOSE reaches the copy's window
    DWORD endsBy;         // the request has ended by then (virtual ms)
    DWORD endsAfter;      // and not before
};

// Gives the waiting rows the shell's Run; here the other copy's window and mutex change while the
// request is running.
class StartingTest : public ShellTest, public ::testing::WithParamInterface<StartingCase> {};

TEST_P(StartingTest, ACloseRequestWaitsForTheWindowOfACopyComingUp) {
    const StartingCase &c = GetParam();
    HWND window = NULL;
    if (c.mutexHeld) host::HoldMutexElsewhere(START_MUTEX_NAME, true);
    // The callback fills window only if the clock reaches its time during the run. In
    // WindowTooLate the request ends by 5020, before the window's 5100, so window stays NULL and
    // no messages are expected.
    if (c.windowAt >= 0)
        host::At((DWORD)c.windowAt, [&] { window = host::AddForeignWindow(MAIN_WINDOW_CLASS, "coming up"); });
    if (c.mutexGoneAt >= 0)
        host::At((DWORD)c.mutexGoneAt, [] { host::HoldMutexElsewhere(START_MUTEX_NAME, false); });

    // The result is 0 whether the request was delivered or given up, so the rows are told apart by
    // time and by posted messages.
    EXPECT_EQ(Run(c.tail), 0);

    // Both bounds are on the virtual clock. The gap between them leaves room for the interval
    // between two looks: a window appearing at 30 must be served by 40. With no copy coming up
    // both are 0, so the request may not wait at all.
    EXPECT_GE(host::Now(), c.endsAfter);
    EXPECT_LE(host::Now(), c.endsBy);
    std::vector<MSG> posted = window ? host::ForeignMessages(window) : std::vector<MSG>();
    ASSERT_EQ(posted.size(), c.closes ? 1u : 0u);
    if (c.closes) {
        EXPECT_EQ(posted[0].message, (UINT)WM_CLOSE);
    }
    EXPECT_EQ(host::MessageCount(WM_CREATE), 0);
    EXPECT_TRUE(host::SecurityCalls().empty());
    // The request must have closed its own mutex handles on every way out, also in the rows where
    // the other copy still holds the mutex.
    EXPECT_EQ(host::LedgerCount("mutex"), 0);
}

// The limit is tried from both sides: a window at 4990 still gets its WM_CLOSE by 5000, while one
// at 5100 comes after the request has given up.
INSTANTIATE_TEST_SUITE_P(
    Table, StartingTest,
    ::testing::Values(StartingCase{"WindowSoon", "Close", true, 30, -1, true, 40, 30},
                      StartingCase{"WindowLate", "Destroy", true, 4990, -1, true, 5000, 4990},
                      StartingCase{"WindowTooLate", "Close", true, 5100, -1, false, 5020, 5000},
                      StartingCase{"NeverAWindow", "close", true, -1, -1, false, 5020, 5000},
                      // The copy gave up, or ended, before it had a window.
                      StartingCase{"MutexGone", "Close", true, -1, 700, false, 720, 700},
                      StartingCase{"NoCopyComingUp", "Close", false, 100, -1, false, 0, 0}),
    [](const ::testing::TestParamInfo<StartingCase> &info) { return std::string(info.param.name); });

TEST_F(ShellTest, AStartThatCannotCreateTheMutexEndsWithZero) {
    host::FailCall("CreateMutexA", 1);
    EXPECT_EQ(Run(""), 0);
    EXPECT_EQ(host::MessageCount(WM_CREATE), 0);
    WNDCLASSA wc;
    // The start ended without leaving even its window class registered.
    EXPECT_FALSE(host::RegisteredClass(MAIN_WINDOW_CLASS, &wc));
}

// Goes through StartProgram instead of Run, so the tail is cut from the process's command line.
// The quoted name holds a blank, and blank, tab, blank follow it; the WM_CLOSE at the other window
// shows that exactly Destroy arrived.
TEST_F(ShellTest, StartUpCodeHandsTheTailOfItsOwnCommandLineToWinMain) {
    HWND other = host::AddForeignWindow(MAIN_WINDOW_CLASS, "");
    host::SetCommandLine("\"C:\\Program Files\\Korvan\\Quorvel.exe\" \t Destroy");
    EXPECT_EQ(StartProgram(), 0);
    ASSERT_EQ(host::ForeignMessages(other).size(), 1u);
    EXPECT_EQ(host::ForeignMessages(other)[0].message, (UINT)WM_CLOSE);
}

// The show value counts only when STARTF_USESHOWWINDOW is among the flags, whatever other bits are
// set. The field is 16 bits wide, and 0xFFFF must come back as 65535, not as -1.
TEST_F(ShellTest, ShowCommandComesFromTheStartupInformation) {
    EXPECT_EQ(GetStartupShowCommand(), SW_SHOWDEFAULT);
    host::SetStartupInfo(0, SW_HIDE);
    EXPECT_EQ(GetStartupShowCommand(), SW_SHOWDEFAULT);
    host::SetStartupInfo(STARTF_USESHOWWINDOW, SW_HIDE);
    EXPECT_EQ(GetStartupShowCommand(), SW_HIDE);
    host::SetStartupInfo(STARTF_USESHOWWINDOW | 0x100, 0xFFFF);
    EXPECT_EQ(GetStartupShowCommand(), 0xFFFF);
}

// The cases fail at successive stages. instanceSet marks how far each start came: ghInstance is
// still NULL when the class cannot be registered, and set by the time window creation fails.
TEST_F(ShellTest, AStartThatFailsEndsWithZeroAndLeavesNoWindow) {
    struct {
        const char *name;
        void (*stage)();
        bool instanceSet;
    } cases[] = {
        {"not an administrator", [] { host::SetAccessCheckAnswer(false); }, false},
        {"class not registered", [] { host::FailCall("RegisterClassA", 1); }, false},
        {"window not created", [] { host::FailCall("CreateWindowExA", 1); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(host::LedgerOutstanding(), "");  // what the case before held
        // The host's state and the program's globals are both reset, or ghInstance from one case
        // could show up in the next. The stage comes afterwards, because the reset would undo it.
        host::ResetAll();
        ResetSystemState();
        c.stage();
        EXPECT_EQ(Run(""), 0);
        EXPECT_TRUE(host::WindowsOfClass(MAIN_WINDOW_CLASS).empty());
        EXPECT_EQ(ghMainWnd, (HWND)NULL);
        EXPECT_EQ(ghInstance, c.instanceSet ? host::ModuleHandle() : (HINSTANCE)NULL);
    }
}

TEST_F(ShellTest, MainWindowIsAHiddenPopupOfTheRegisteredClass) {
    // The window exists only while Run is in the message loop, so its properties are checked from
    // a callback, which also posts the close that lets Run return.
    host::At(100, [] {
        std::vector<HWND> windows = host::WindowsOfClass(MAIN_WINDOW_CLASS);
        ASSERT_EQ(windows.size(), 1u);
        HWND hwnd = windows[0];
        EXPECT_EQ(hwnd, ghMainWnd);
        EXPECT_EQ(host::WindowText(hwnd), "Quorvel Application");
        EXPECT_EQ(host::WindowStyle(hwnd), WS_POPUP);
        EXPECT_FALSE(IsWindowVisible(hwnd));
        host::Rect r = host::WindowRect(hwnd);
        // The OR is 0 only when position and size are all 0.
        EXPECT_EQ(r.x | r.y | r.cx | r.cy, 0);
        EXPECT_EQ(host::WindowOwner(hwnd), (HWND)NULL);
        EXPECT_EQ(FindWindowA(MAIN_WINDOW_CLASS, NULL), hwnd);

        WNDCLASSA wc;
        ASSERT_TRUE(host::RegisteredClass(MAIN_WINDOW_CLASS, &wc));
        EXPECT_EQ(wc.style, 0x000Bu);
        EXPECT_EQ(wc.lpfnWndProc, MainWndProc);
        EXPECT_EQ(wc.cbClsExtra | wc.cbWndExtra, 0);
        EXPECT_EQ(wc.hInstance, host::ModuleHandle());
        EXPECT_NE(wc.hIcon, (HICON)NULL);
        // LoadIconA hands out the same shared handle for a resource already loaded, so equal
        // handles mean the same icon.
        EXPECT_EQ(wc.hIcon, LoadIconA(host::ModuleHandle(), MAKEINTRESOURCEA(101)));
        EXPECT_EQ(wc.hCursor, LoadCursorA(NULL, IDC_ARROW));
        EXPECT_EQ((INT_PTR)wc.hbrBackground, 6);
        PostMessageA(hwnd, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(Run(""), EXIT_CODE_CLOSED);
    EXPECT_EQ(host::MessageCount(WM_DESTROY), 1);
    EXPECT_FALSE(IsWindow(ghMainWnd));  // keeps the old handle
    // A NULL test on ghMainWnd therefore does not tell whether the window still exists; IsWindow
    // does.
    EXPECT_NE(ghMainWnd, (HWND)NULL);
}

// No WM_CLOSE is involved here, so the exit code must come from the destruction itself.
TEST_F(ShellTest, AnyDestructionOfTheMainWindowEndsWith18) {
    host::At(100, [] { DestroyWindow(ghMainWnd); });
    EXPECT_EQ(Run(""), EXIT_CODE_CLOSED);
    EXPECT_EQ(host::MessageCount(WM_DESTROY), 1);
}

TEST_F(ShellTest, OtherMessagesGetTheDefaultHandlingAndItsResult) {
    host::At(100, [] {
        EXPECT_EQ(SendMessageA(ghMainWnd, WM_SETTEXT, 0, (LPARAM) "renamed"), TRUE);
        EXPECT_EQ(host::WindowText(ghMainWnd), "renamed");
        EXPECT_EQ(SendMessageA(ghMainWnd, WM_USER + 7, 1, 2), 0);
        // Handled messages return their handlers' results.
        EXPECT_EQ(SendMessageA(ghMainWnd, WM_TIMER, 4711, 0), 0);
        // Compared with the default procedure's own answer for the same arguments, not with a
        // fixed value.
        EXPECT_EQ(SendMessageA(ghMainWnd, WM_DEVICECHANGE, 0x0017, 0),
                  DefWindowProcA(ghMainWnd, WM_DEVICECHANGE, 0x0017, 0));
        // Sent, not posted: the window is already gone when the call returns.
        SendMessageA(ghMainWnd, WM_CLOSE, 0, 0);
        EXPECT_FALSE(IsWindow(ghMainWnd));
    });
    EXPECT_EQ(Run(""), EXIT_CODE_CLOSED);
}

// A posted WM_CLOSE stays in the queue until the loop fetches it, so the window must still exist
// right after the post.
TEST_F(ShellTest, ACloseRequestWaitsForTheMessageBeingHandled) {
    bool stillThere = false;
    host::At(100, [&] {
        PostMessageA(ghMainWnd, WM_CLOSE, 0, 0);
        stillThere = IsWindow(ghMainWnd);
    });
    EXPECT_EQ(Run(""), EXIT_CODE_CLOSED);
    EXPECT_TRUE(stillThere);
}

// The three callbacks share the locals by reference, which holds because Run returns before they
// go out of scope. Each later step compares with the counts taken in the first.
TEST_F(ShellTest, WhileTheDialogExistsItsMessagesGoToTheDialogManagerOnly) {
    HWND dialog = NULL;
    size_t dispatchedBefore = 0;
    int translatedBefore = 0;
    host::At(100, [&] {
        ShowInfoDialog(ghMainWnd);
        dialog = ghInfoDlg;
        ASSERT_TRUE(IsWindow(dialog));
        // Taken after the dialog is up, so that messages from its creation do not count.
        dispatchedBefore = host::Dispatched().size();
        translatedBefore = host::TranslateCount();
        host::PostKey(dialog, WM_KEYDOWN, VK_ESCAPE);
        // Addressed to a control inside the dialog: messages for its children must go to the
        // dialog manager too.
        host::PostKey(GetDlgItem(dialog, 1000), WM_KEYDOWN, VK_RETURN);
        host::PostKey(dialog, WM_SYSKEYDOWN, VK_F4);
        PostMessageA(ghMainWnd, WM_USER, 0, 0);
    });
    host::At(200, [&] {
        // Esc, Enter and Alt+F4 left the dialog open, and of the four
        // messages only the main window's was translated and dispatched.
        EXPECT_TRUE(IsWindow(dialog));
        std::vector<HWND> dispatched = host::Dispatched();
        ASSERT_EQ(dispatched.size(), dispatchedBefore + 1);
        EXPECT_EQ(dispatched.back(), ghMainWnd);
        EXPECT_EQ(host::TranslateCount(), translatedBefore + 1);
        CloseInfoDialog();
        EXPECT_FALSE(IsWindow(dialog));
        EXPECT_EQ(ghInfoDlg, (HWND)NULL);  // forgotten with the dialog
        PostMessageA(ghMainWnd, WM_USER, 0, 0);
    });
    host::At(300, [&] {
        // One more than at 200: with the dialog gone, the main window's message is still
        // translated as usual.
        EXPECT_EQ(host::TranslateCount(), translatedBefore + 2);
        PostMessageA(ghMainWnd, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(Run(""), EXIT_CODE_CLOSED);
}

TEST_F(ShellTest, TheDialogEndsWithTheMainWindow) {
    HWND dialog = NULL;
    host::At(100, [&] {
        ShowInfoDialog(ghMainWnd);
        // Kept aside because ghInfoDlg is cleared when the dialog goes.
        dialog = ghInfoDlg;
        PostMessageA(ghMainWnd, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(Run(""), EXIT_CODE_CLOSED);
    // IsWindow is false for NULL as well, so this shows first that a dialog had really been
    // created.
    EXPECT_NE(dialog, (HWND)NULL);
    EXPECT_FALSE(IsWindow(dialog));
}

}  // namespace
