// Clangbox's logic against the recording fakes: window and buttons, audio startup with its
// format fallback, players for button presses, activation with the Retry/Cancel dialog and the
// process exit codes, shutdown.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "clangbox_app.h"
#include "demo_test_support.h"
#include "fake_kit.h"
#include "fake_log.h"
#include "fake_win32.h"

namespace {

using demo_test::CallsOf;
using demo_test::CallsTo;
using demo_test::Describe;
using demo_test::H;
using demo_test::LastCall;
using namespace clangbox;

// Failure code that tests script into one fake call at a time; AudioStartup is expected to return
// it unchanged, which shows that the failing step's own code is passed up.
constexpr std::int32_t kFailure = -777;
// These handle values are only compared with what the program passes on, such as kInstance in
// LoadIconA and kWindow as the window that Send targets.
const HINSTANCE kInstance = reinterpret_cast<HINSTANCE>(std::intptr_t{0x400000});
const HWND kWindow = reinterpret_cast<HWND>(std::intptr_t{0x5150});
// The fake records the exact string given to MessageBoxA and the test compares it with ==, so this
// must match byte for byte, line breaks included.
constexpr char kNoAudioText[] =
    "You must have an audio card with DirectSound\ninstalled to run this sample.";
// Text of every Retry/Cancel box shown during reconnection; it is compared exactly, so the double
// spaces and the trailing newline count.
constexpr char kDeviceTakenText[] =
    "Cannot reconnect the audio system because\nanother application has the wave device.\n"
    "Close the conflicting application and then\nclick on the retry button.  Otherwise, use\n"
    "the cancel button to abort this application.\n";
// Box type expected for the reconnection dialog; the startup error box uses MB_OK with the same
// icon and modality.
constexpr UINT kRetryCancelBox = MB_RETRYCANCEL | MB_ICONWARNING | MB_TASKMODAL;

// Builds the text Describe gives a logged call, so expected calls compare with CallsTo's output as
// strings; with the default empty text no quoted part is added, e.g. Call("timerCreate", {15})
// gives timerCreate(15).
std::string Call(const std::string& function, std::vector<std::int64_t> args,
                 std::string text = {}) {
  return Describe(fake::Call{function, std::move(args), std::move(text)});
}

class ClangboxTest : public ::testing::Test {
 protected:
  // Resets the shared call log, both fakes and g_state; tests that loop over cases call it by hand
  // so each case starts from the same blank state.
  void SetUp() override {
    fake::Reset();
    fake::win32::Reset();
    fake::kit::Reset();
    g_state = ProgramState{};
  }

  // Runs the program until its message queue first runs empty, then posts the quit message
  // with `exitCode`.
  int RunUntilIdle(int exitCode = 0) {
    // WinMain returns this code only if it reaches its message loop, which is why failure tests
    // pass 9 and expect 0.
    fake::win32::SetEmptyQueueHook([exitCode](int) { PostQuitMessage(exitCode); });
    return WinMain(kInstance, nullptr, nullptr, SW_SHOWNORMAL);
  }

  // The audio started on its own, for a window that exists; the call log starts empty after.
  void StartAudio() {
    // AudioStartup needs mainWindow set, because the first format call carries it. The ASSERT only
    // leaves this helper, so the calling test goes on even if the startup fails.
    g_state.mainWindow = kWindow;
    ASSERT_EQ(AudioStartup(), 0);
    fake::Reset();
  }

  // Calls the window procedure directly with lParam 0 on g_state.mainWindow, so each test must set
  // that handle first, through StartAudio or by assigning kWindow.
  LRESULT Send(UINT message, WPARAM wParam) {
    return MainWindowProc(g_state.mainWindow, message, wParam, 0);
  }
};

// --- Window and buttons ---

TEST_F(ClangboxTest, RegistersTheClassAndCreatesTheWindowWithEightButtons) {
  // Distinct metric values let each term of the expected size show which metric it came from.
  fake::win32::SetSystemMetric(SM_CXBORDER, 2);
  fake::win32::SetSystemMetric(SM_CYBORDER, 3);
  fake::win32::SetSystemMetric(SM_CXFRAME, 5);
  fake::win32::SetSystemMetric(SM_CYFRAME, 6);
  fake::win32::SetSystemMetric(SM_CYCAPTION, 21);
  fake::win32::SetEmptyQueueHook([](int) { PostQuitMessage(0); });
  // SW_SHOWMINNOACTIVE is checked below to reach ShowWindow unchanged.
  ASSERT_EQ(WinMain(kInstance, nullptr, nullptr, SW_SHOWMINNOACTIVE), 0);

  ASSERT_EQ(fake::win32::RegisteredClasses().size(), 1u);
  const WNDCLASSA& wc = fake::win32::RegisteredClasses()[0].wc;
  EXPECT_EQ(fake::win32::RegisteredClasses()[0].className, "OKTSample");
  EXPECT_EQ(wc.style, 0u);
  EXPECT_EQ(wc.lpfnWndProc, &MainWindowProc);
  EXPECT_EQ(wc.cbClsExtra, 0);
  EXPECT_EQ(wc.cbWndExtra, 0);
  EXPECT_EQ(wc.hInstance, kInstance);
  EXPECT_EQ(wc.hbrBackground, reinterpret_cast<HBRUSH>(std::intptr_t{6}));
  EXPECT_EQ(wc.lpszMenuName, nullptr);
  // Icon from resource 101 of the instance; the cursor is loaded with a null instance.
  EXPECT_EQ(CallsTo({"LoadIconA", "LoadCursorA"}),
            (std::vector<std::string>{Call("LoadIconA", {H(kInstance), 101}),
                                      Call("LoadCursorA", {0, 32512})}));

  const std::vector<fake::win32::CreatedWindow>& windows = fake::win32::CreatedWindows();
  // One main window plus eight buttons in creation order: windows[0] is the main window and
  // windows[1 + i] is button i.
  ASSERT_EQ(windows.size(), 9u);
  const HWND main = windows[0].hwnd;
  EXPECT_EQ(g_state.mainWindow, main);
  EXPECT_EQ(windows[0].className, "OKTSample");
  EXPECT_EQ(windows[0].title, "Clangbox");
  EXPECT_EQ(windows[0].exStyle, 0u);
  EXPECT_EQ(windows[0].style, static_cast<DWORD>(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX));
  EXPECT_EQ(windows[0].x, 0);
  EXPECT_EQ(windows[0].y, 0);
  // Two horizontal borders, one frame and the row of eight 60-wide buttons: 2 * 2 + 5 + 480 = 489.
  EXPECT_EQ(windows[0].width, 2 * 2 + 5 + 480);
  // Two vertical borders, one frame, the caption and one button row: 2 * 3 + 6 + 21 + 28 = 61,
  // where 28 is the button height from the fake's default text metrics.
  EXPECT_EQ(windows[0].height, 2 * 3 + 6 + 21 + 28);
  EXPECT_EQ(windows[0].parent, nullptr);
  EXPECT_EQ(windows[0].menu, nullptr);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const fake::win32::CreatedWindow& button = windows[1 + i];
    EXPECT_EQ(button.className, "button");
    EXPECT_EQ(button.title, "Play " + std::to_string(i + 1));
    EXPECT_EQ(button.exStyle, 0u);
    EXPECT_EQ(button.style, static_cast<DWORD>(WS_CHILD | WS_VISIBLE));
    // Buttons sit side by side from the left edge, so button 3 starts at 180.
    EXPECT_EQ(button.x, 60 * i);
    EXPECT_EQ(button.y, 0);
    EXPECT_EQ(button.width, 60);
    EXPECT_EQ(button.height, 28);
    EXPECT_EQ(button.parent, main);
    // The menu slot carries control ID i (0 to 7), which the press tests send as the low word of
    // WM_COMMAND's wParam.
    EXPECT_EQ(button.menu, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(i)));
  }

  // The line height comes from the stock fixed font on a screen context; the window is shown
  // and updated before the audio starts.
  ASSERT_EQ(CallsOf("SelectObject").size(), 1u);
  // The fake picks the device context, so its handle is read from the log and then expected in
  // GetTextMetricsA and ReleaseDC.
  const std::int64_t dc = CallsOf("SelectObject")[0].args[0];
  const std::int64_t font = H(fake::win32::StockObject(ANSI_FIXED_FONT));
  EXPECT_EQ(
      CallsTo({"GetDC", "GetStockObject", "SelectObject", "GetTextMetricsA", "ReleaseDC",
               "ShowWindow", "UpdateWindow", "avSetSysAudioFormat"}),
      (std::vector<std::string>{
          Call("GetDC", {0}), Call("GetStockObject", {ANSI_FIXED_FONT}),
          Call("SelectObject", {dc, font}), Call("GetTextMetricsA", {dc}),
          Call("ReleaseDC", {0, dc}), Call("ShowWindow", {H(main), SW_SHOWMINNOACTIVE}),
          Call("UpdateWindow", {H(main)}), Call("avSetSysAudioFormat", {22050, 16, 2, H(main)})}));
}

TEST_F(ClangboxTest, ButtonHeightIsSevenQuartersOfTheLineHeight) {
  struct Case {
    LONG height, leading;
    int button;
  };
  // Each case gives height, leading and the expected button height. The values fit (height +
  // leading) * 7 / 4 with the fraction dropped: 13 * 7 / 4 = 22.75 gives 22, and (15 + 2) * 7 / 4
  // = 29.75 gives 29.
  const Case cases[] = {{16, 0, 28}, {13, 0, 22}, {12, 1, 22}, {15, 2, 29}, {4, 0, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.height << " + " << c.leading);
    SetUp();
    fake::win32::SetTextMetrics(c.height, c.leading);
    ASSERT_TRUE(CreateMainWindow(kInstance, SW_SHOWNORMAL));
    const std::vector<fake::win32::CreatedWindow>& windows = fake::win32::CreatedWindows();
    ASSERT_EQ(windows.size(), 9u);
    // After SetUp the metrics are the fake's defaults, which this sum takes as 1, 4 and 19 for the
    // vertical border, frame and caption.
    EXPECT_EQ(windows[0].height, 2 * 1 + 4 + 19 + c.button);
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(windows[i].height, c.button);
  }
}

TEST_F(ClangboxTest, EndsWithZeroWhenTheClassOrTheWindowCannotBeMade) {
  fake::win32::FailCall("RegisterClassA", 1);
  // A result of 0 rather than the quit code 9 shows that WinMain returned before its loop.
  EXPECT_EQ(RunUntilIdle(9), 0);
  EXPECT_EQ(fake::CallCount("CreateWindowExA"), 0);

  SetUp();
  fake::win32::FailCall("CreateWindowExA", 1);
  EXPECT_EQ(RunUntilIdle(9), 0);
  // CreateWindowExA was tried once and failed, so no audio format was set and GetMessageA never
  // ran.
  EXPECT_EQ(fake::CallCount("CreateWindowExA"), 1);
  EXPECT_EQ(fake::CallCount("avSetSysAudioFormat"), 0);
  EXPECT_EQ(fake::CallCount("GetMessageA"), 0);
}

// --- Audio startup ---

TEST_F(ClangboxTest, AudioStartupMakesItsCallsInOrder) {
  ASSERT_EQ(RunUntilIdle(), 0);
  const ProgramState& s = g_state;
  EXPECT_TRUE(s.audioReady);
  EXPECT_TRUE(s.audioConnected);
  // Expected order: the format, a timer created with 15, that timer set as the default, eight
  // create/load pairs for the sound files, then sixteen players. The handles come from g_state
  // because the fakes assign them.
  std::vector<std::string> expected{Call("avSetSysAudioFormat", {22050, 16, 2, H(s.mainWindow)}),
                                    Call("timerCreate", {15}),
                                    Call("avSetSysDefaultTimer", {H(s.timer)})};
  const char* files[] = {"hcomet.wav", "hzip.wav",    "hgun.wav",    "hcrash.wav",
                         "hzap.wav",   "hrocket.wav", "hscream.wav", "hplane.wav"};
  for (int i = 0; i < 8; ++i) {
    expected.push_back(Call("hfilCreate", {}));
    expected.push_back(Call("hfilLoad", {H(s.soundFiles[i])}, files[i]));
  }
  for (int i = 0; i < 16; ++i) expected.push_back(Call("avCreate", {}));
  EXPECT_EQ(CallsTo({"avSetSysAudioFormat", "timerCreate", "avSetSysDefaultTimer", "hfilCreate",
                     "hfilLoad", "avCreate"}),
            expected);
  EXPECT_EQ(fake::CallCount("MessageBoxA"), 0);
  for (KOBJECT player : s.players) EXPECT_NE(player, 0u);
  // One GetMessageA call, because the hook posts the quit on the first empty poll and the loop
  // reads only that message.
  EXPECT_EQ(fake::CallCount("GetMessageA"), 1);
}

TEST_F(ClangboxTest, FallsBackTo8BitSamples) {
  // Only the first format call fails. The second asks for 8-bit samples with the same rate,
  // channels and window, and it succeeds without any box.
  fake::ScriptResult("avSetSysAudioFormat", 1, kFailure);
  ASSERT_EQ(RunUntilIdle(), 0);
  const std::int64_t window = H(g_state.mainWindow);
  EXPECT_EQ(CallsTo({"avSetSysAudioFormat"}),
            (std::vector<std::string>{Call("avSetSysAudioFormat", {22050, 16, 2, window}),
                                      Call("avSetSysAudioFormat", {22050, 8, 2, window})}));
  EXPECT_EQ(fake::CallCount("MessageBoxA"), 0);
  EXPECT_TRUE(g_state.audioReady);
}

TEST_F(ClangboxTest, NoUsableFormatShowsTheMessageAndEndsWithZero) {
  // Both format attempts fail with -2, so the startup's last call is the no-audio box, owned by
  // the main window.
  fake::ScriptResultAlways("avSetSysAudioFormat", -2);
  EXPECT_EQ(RunUntilIdle(9), 0);
  ASSERT_EQ(fake::win32::MessageBoxes().size(), 1u);
  const fake::win32::ShownMessageBox& box = fake::win32::MessageBoxes()[0];
  EXPECT_EQ(box.owner, g_state.mainWindow);
  EXPECT_EQ(box.text, kNoAudioText);
  EXPECT_EQ(box.caption, "Clangbox Error");
  EXPECT_EQ(box.type, static_cast<UINT>(MB_OK | MB_ICONWARNING | MB_TASKMODAL));
  EXPECT_EQ(LastCall(), "MessageBoxA");
  EXPECT_EQ(fake::CallCount("avSetSysAudioFormat"), 2);
  EXPECT_FALSE(g_state.audioReady);

  SetUp();
  fake::ScriptResultAlways("avSetSysAudioFormat", -2);
  g_state.mainWindow = kWindow;
  // Called directly, AudioStartup returns the code of the second format attempt.
  EXPECT_EQ(AudioStartup(), -2);
}

TEST_F(ClangboxTest, AudioStartupStopsAtEachFailureWithoutAMessage) {
  struct Failure {
    const char* function;
    int callNumber;
  };
  // Failures at first calls and at the last file or player show that the startup stops at any
  // step; for example, hfilCreate 5 leaves files 6 to 8 unmade.
  const Failure failures[] = {{"timerCreate", 1}, {"avSetSysDefaultTimer", 1},
                              {"hfilCreate", 1},  {"hfilLoad", 1},
                              {"hfilCreate", 5},  {"hfilLoad", 8},
                              {"avCreate", 1},    {"avCreate", 16}};
  for (const Failure& failure : failures) {
    SCOPED_TRACE(::testing::Message() << failure.function << " " << failure.callNumber);
    SetUp();
    // callNumber is the 1-based call of that function to fail, so hfilLoad 8 fails the last sound
    // file.
    fake::ScriptResult(failure.function, failure.callNumber, kFailure);
    // A startup failure without a box ends WinMain with 0 before the loop and leaves audioReady
    // false.
    EXPECT_EQ(RunUntilIdle(9), 0);
    EXPECT_EQ(LastCall(), failure.function);
    EXPECT_EQ(fake::CallCount(failure.function), failure.callNumber);
    EXPECT_EQ(fake::CallCount("MessageBoxA"), 0);
    EXPECT_EQ(fake::CallCount("GetMessageA"), 0);
    EXPECT_FALSE(g_state.audioReady);

    SetUp();
    g_state.mainWindow = kWindow;
    fake::ScriptResult(failure.function, failure.callNumber, kFailure);
    EXPECT_EQ(AudioStartup(), kFailure);
  }
}

// --- Button presses ---

TEST_F(ClangboxTest, SeventeenPressesUseEachPlayerOnceThenFindNoneIdle) {
  StartAudio();
  // Each player reports idle until it has been given a sound (the first 16 status calls), busy
  // afterwards (the next 16).
  for (int call = 17; call <= 32; ++call) fake::ScriptValue("avGetStatus", call, 1);
  // Press k sends control ID k % 8, so the 17 presses cover IDs 0-7, 0-7 and then 0; each returns
  // 0 from the window procedure.
  for (int press = 0; press < 17; ++press) EXPECT_EQ(Send(WM_COMMAND, press % 8), 0);

  const ProgramState& s = g_state;
  std::vector<std::string> expected;
  for (int k = 0; k < 16; ++k) {
    // Every player starts idle and the search begins at nextPlayer, so press k uses player k and
    // plays the sound of the pressed ID.
    expected.push_back(Call("avGetStatus", {H(s.players[k]), 0}));
    expected.push_back(Call("avSetData", {H(s.players[k]), H(s.soundFiles[k % 8]), 0, 0}));
    expected.push_back(Call("avPlay", {H(s.players[k]), 0, 0, 0}));
  }
  // The 17th press asks all sixteen players, finds each busy and plays nothing.
  for (int k = 0; k < 16; ++k) expected.push_back(Call("avGetStatus", {H(s.players[k]), 0}));
  EXPECT_EQ(CallsTo({"avGetStatus", "avSetData", "avPlay"}), expected);
  // After player 15 the index wraps to 0, and a press that finds no idle player leaves it there.
  EXPECT_EQ(s.nextPlayer, 0);
  // Every WM_COMMAND also goes to DefWindowProcA, whether or not it was handled.
  EXPECT_EQ(fake::CallCount("DefWindowProcA"), 17);
}

TEST_F(ClangboxTest, APressPlaysOnTheNextIdlePlayer) {
  StartAudio();
  g_state.nextPlayer = 5;
  fake::ScriptValue("avGetStatus", 1, 1);  // player 5 busy, player 6 idle
  Send(WM_COMMAND, 3);
  const ProgramState& s = g_state;
  EXPECT_EQ(
      CallsTo({"avGetStatus", "avSetData", "avPlay"}),
      (std::vector<std::string>{Call("avGetStatus", {H(s.players[5]), 0}),
                                Call("avGetStatus", {H(s.players[6]), 0}),
                                Call("avSetData", {H(s.players[6]), H(s.soundFiles[3]), 0, 0}),
                                Call("avPlay", {H(s.players[6]), 0, 0, 0})}));
  // nextPlayer is set to one past the player used: 6 + 1.
  EXPECT_EQ(s.nextPlayer, 7);
}

TEST_F(ClangboxTest, IdleMeansNothingToPlayOrAZeroStatus) {
  struct Case {
    const char* name;
    std::int32_t result;
    std::int64_t value;
    bool idle;
  };
  // Each case gives the status call's return code, the value it reports and whether the player
  // counts as idle. Only -215, or a 0 result with value 0, counts as idle.
  const Case cases[] = {{"nothing to play, any value", -215, 99, true},
                        {"status 0, value 0", 0, 0, true},
                        {"status 0, value 1", 0, 1, false},
                        {"another failure, value 0", -100, 0, false},
                        {"-226 is not idle", -226, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    StartAudio();
    g_state.nextPlayer = 15;
    // ScriptResult sets the return code and ScriptValue the reported status; both target the first
    // status call, which is for player 15.
    fake::ScriptResult("avGetStatus", 1, c.result);
    fake::ScriptValue("avGetStatus", 1, c.value);
    Send(WM_COMMAND, 0);
    // When player 15 is busy the search wraps to player 0, which is idle.
    const int used = c.idle ? 15 : 0;
    ASSERT_EQ(CallsOf("avSetData").size(), 1u);
    EXPECT_EQ(CallsOf("avSetData")[0].args[0], H(g_state.players[used]));
    // An idle player needs one status call. A busy one needs a second call for player 0, which the
    // fake reports as idle by default.
    EXPECT_EQ(fake::CallCount("avGetStatus"), c.idle ? 1 : 2);
    // From player 15 the next index wraps to 0; from player 0 it becomes 1.
    EXPECT_EQ(g_state.nextPlayer, (used + 1) % 16);
  }
}

TEST_F(ClangboxTest, OnlyControlIdsZeroToSevenPlayAndTheHighWordIsIgnored) {
  StartAudio();
  // Low words 8, 9 and 0xFFFF are outside 0 to 7; MAKEWPARAM(8, 1) shows that a high word does not
  // bring an ID into range.
  for (WPARAM id : {WPARAM{8}, WPARAM{9}, WPARAM{0xFFFF}, MAKEWPARAM(8, 1)}) {
    Send(WM_COMMAND, id);
  }
  EXPECT_EQ(fake::CallCount("avGetStatus"), 0);
  EXPECT_EQ(fake::CallCount("DefWindowProcA"), 4);

  // The high word is ignored when choosing the sound: low word 7 plays sound 7, and DefWindowProcA
  // still receives the full wParam.
  Send(WM_COMMAND, MAKEWPARAM(7, 0x1234));
  ASSERT_EQ(CallsOf("avSetData").size(), 1u);
  EXPECT_EQ(CallsOf("avSetData")[0].args[1], H(g_state.soundFiles[7]));
  EXPECT_EQ(CallsTo({"DefWindowProcA"}).back(),
            Call("DefWindowProcA", {H(g_state.mainWindow), WM_COMMAND,
                                    static_cast<std::int64_t>(MAKEWPARAM(7, 0x1234)), 0}));
}

TEST_F(ClangboxTest, APressDoesNothingBeforeTheAudioIsReady) {
  g_state.mainWindow = kWindow;
  // audioReady is false after SetUp, so the press only reaches DefWindowProcA.
  Send(WM_COMMAND, 0);
  EXPECT_EQ(fake::CallCount("avGetStatus"), 0);
  EXPECT_EQ(fake::CallCount("DefWindowProcA"), 1);
}

TEST_F(ClangboxTest, AFailureStartingTheSoundLeavesThePressWithoutEffect) {
  StartAudio();
  // avSetData call 1 fails, so there is no avPlay and nextPlayer is unchanged; the next press
  // tries player 0 again.
  fake::ScriptResult("avSetData", 1, kFailure);
  Send(WM_COMMAND, 0);
  EXPECT_EQ(fake::CallCount("avPlay"), 0);
  EXPECT_EQ(g_state.nextPlayer, 0);

  // On the second press avSetData succeeds (its call 2) but avPlay call 1 fails; nextPlayer still
  // stays 0, so it moves only after a sound starts.
  fake::ScriptResult("avPlay", 1, kFailure);
  Send(WM_COMMAND, 0);
  EXPECT_EQ(fake::CallCount("avPlay"), 1);
  EXPECT_EQ(g_state.nextPlayer, 0);

  Send(WM_COMMAND, 0);
  EXPECT_EQ(g_state.nextPlayer, 1);
}

// --- Activation ---

TEST_F(ClangboxTest, DeactivationDisconnectsAndActivationReconnects) {
  StartAudio();
  EXPECT_EQ(Send(WM_ACTIVATEAPP, FALSE), 0);
  EXPECT_FALSE(g_state.audioConnected);
  EXPECT_EQ(Send(WM_ACTIVATEAPP, FALSE), 0);  // already disconnected: nothing
  EXPECT_EQ(Send(WM_ACTIVATEAPP, TRUE), 0);
  EXPECT_TRUE(g_state.audioConnected);
  EXPECT_EQ(Send(WM_ACTIVATEAPP, TRUE), 0);  // already connected: nothing
  EXPECT_EQ(fake::CallNames(),
            (std::vector<std::string>{"avDisconnectSysAudio", "avReconnectSysAudio"}));
  // inActivation is back to false once each message has been handled.
  EXPECT_FALSE(g_state.inActivation);
}

TEST_F(ClangboxTest, ReconnectionRetriesWhileTheDeviceIsTaken) {
  StartAudio();
  ASSERT_EQ(Send(WM_ACTIVATEAPP, FALSE), 0);
  // Clears the log so that only the reconnection's calls are compared below.
  fake::Reset();
  // Both -226 and -2 bring up the Retry/Cancel box; the third reconnect gets the fake's default
  // result and succeeds.
  fake::ScriptResult("avReconnectSysAudio", 1, -226);
  fake::ScriptResult("avReconnectSysAudio", 2, -2);
  fake::win32::ScriptMessageBoxAnswer(1, IDRETRY);
  fake::win32::ScriptMessageBoxAnswer(2, IDRETRY);
  EXPECT_EQ(Send(WM_ACTIVATEAPP, TRUE), 0);
  EXPECT_EQ(fake::CallNames(),
            (std::vector<std::string>{"avReconnectSysAudio", "MessageBoxA", "avReconnectSysAudio",
                                      "MessageBoxA", "avReconnectSysAudio"}));
  ASSERT_EQ(fake::win32::MessageBoxes().size(), 2u);
  for (const fake::win32::ShownMessageBox& box : fake::win32::MessageBoxes()) {
    // The box has no owner window, unlike the startup error box.
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.text, kDeviceTakenText);
    EXPECT_EQ(box.caption, "Clangbox Error");
    EXPECT_EQ(box.type, kRetryCancelBox);
  }
  EXPECT_TRUE(g_state.audioConnected);
  EXPECT_FALSE(g_state.inActivation);
}

TEST_F(ClangboxTest, ActivationIsIgnoredWhileOneIsBeingHandledOrBeforeTheAudioIsReady) {
  g_state.mainWindow = kWindow;
  // With audioReady false, neither activation nor deactivation makes any call, even though the
  // audio is marked disconnected.
  g_state.audioConnected = false;
  EXPECT_EQ(Send(WM_ACTIVATEAPP, TRUE), 0);
  EXPECT_EQ(Send(WM_ACTIVATEAPP, FALSE), 0);
  EXPECT_TRUE(fake::Calls().empty());

  SetUp();
  StartAudio();
  // With inActivation set, the deactivation is skipped: the audio stays connected and the flag
  // keeps its value.
  g_state.inActivation = true;
  EXPECT_EQ(Send(WM_ACTIVATEAPP, FALSE), 0);
  EXPECT_TRUE(fake::Calls().empty());
  EXPECT_TRUE(g_state.audioConnected);
  EXPECT_TRUE(g_state.inActivation);
}

using ClangboxDeathTest = ClangboxTest;

// EXPECT_EXIT runs the statement in a child process, and gtest runs suites whose names end in
// DeathTest first. Retry and then Cancel make the process exit with code 1.
TEST_F(ClangboxDeathTest, CancelInTheRetryDialogEndsTheProcessWithOne) {
  StartAudio();
  ASSERT_EQ(Send(WM_ACTIVATEAPP, FALSE), 0);
  fake::ScriptResult("avReconnectSysAudio", 1, -226);
  fake::ScriptResult("avReconnectSysAudio", 2, -226);
  fake::win32::ScriptMessageBoxAnswer(1, IDRETRY);
  fake::win32::ScriptMessageBoxAnswer(2, IDCANCEL);
  EXPECT_EXIT(Send(WM_ACTIVATEAPP, TRUE), ::testing::ExitedWithCode(1), "");
}

TEST_F(ClangboxDeathTest, ARetryDialogThatCannotBeShownEndsTheProcessWithOne) {
  StartAudio();
  ASSERT_EQ(Send(WM_ACTIVATEAPP, FALSE), 0);
  // Without the box a retry would reconnect (call 2 succeeds) instead of ending the process.
  fake::ScriptResult("avReconnectSysAudio", 1, -226);
  fake::win32::FailCall("MessageBoxA", 1);  // the box cannot be shown: it answers 0
  EXPECT_EXIT(Send(WM_ACTIVATEAPP, TRUE), ::testing::ExitedWithCode(1), "");
}

TEST_F(ClangboxDeathTest, AnyOtherReconnectionFailureEndsTheProcessWithOne) {
  StartAudio();
  ASSERT_EQ(Send(WM_ACTIVATEAPP, FALSE), 0);
  // -103 does not bring up the box: the process exits with 1 without asking.
  fake::ScriptResult("avReconnectSysAudio", 1, -103);
  EXPECT_EXIT(Send(WM_ACTIVATEAPP, TRUE), ::testing::ExitedWithCode(1), "");
}

TEST_F(ClangboxDeathTest, AFailedDisconnectionEndsTheProcessWithOne) {
  StartAudio();
  // A failed disconnection on deactivation also exits with 1.
  fake::ScriptResult("avDisconnectSysAudio", 1, -103);
  EXPECT_EXIT(Send(WM_ACTIVATEAPP, FALSE), ::testing::ExitedWithCode(1), "");
}

// --- Shutdown and exit ---

TEST_F(ClangboxTest, CloseShutsTheAudioDownThenTheWindowGoesAndTheProgramEnds) {
  // WM_CLOSE is posted at the first empty poll; the hook posts no quit, so the program must end
  // through its own PostQuitMessage.
  fake::win32::SetEmptyQueueHook([](int emptyPolls) {
    if (emptyPolls == 1) fake::win32::PostTestMessage(g_state.mainWindow, WM_CLOSE, 0, 0);
  });
  ASSERT_EQ(WinMain(kInstance, nullptr, nullptr, SW_SHOWNORMAL), 0);
  EXPECT_FALSE(fake::win32::QueueRanDry());
  const ProgramState& s = g_state;
  std::vector<std::string> expected;
  // Shutdown order: all sixteen players, the eight files, the timer, the audio system, then
  // DestroyWindow followed by PostQuitMessage(0).
  for (KOBJECT player : s.players) expected.push_back(Call("avDelete", {H(player)}));
  for (OFILE file : s.soundFiles) expected.push_back(Call("hfilDelete", {H(file)}));
  expected.push_back(Call("timerDelete", {H(s.timer)}));
  expected.push_back(Call("avDestroySys", {0}));
  expected.push_back(Call("DestroyWindow", {H(s.mainWindow)}));
  expected.push_back(Call("PostQuitMessage", {0}));
  EXPECT_EQ(CallsTo({"avDelete", "hfilDelete", "timerDelete", "avDestroySys", "DestroyWindow",
                     "PostQuitMessage"}),
            expected);
  EXPECT_FALSE(s.audioReady);
  EXPECT_FALSE(fake::win32::IsLiveWindow(s.mainWindow));
}

TEST_F(ClangboxTest, ShutdownStopsAtAFailureAndTheWindowIsDestroyedRegardless) {
  struct Failure {
    const char* function;
    int callNumber;
  };
  // Failures at the first and last player and file, at the timer and at the audio system; each
  // stops the shutdown with no later deletion, and the window is still destroyed.
  const Failure failures[] = {{"avDelete", 1},   {"avDelete", 16},   {"hfilDelete", 1},
                              {"hfilDelete", 8}, {"timerDelete", 1}, {"avDestroySys", 1}};
  for (const Failure& failure : failures) {
    SCOPED_TRACE(::testing::Message() << failure.function << " " << failure.callNumber);
    SetUp();
    StartAudio();
    fake::ScriptResult(failure.function, failure.callNumber, kFailure);
    // WM_CLOSE returns 0 even when the shutdown fails.
    EXPECT_EQ(Send(WM_CLOSE, 0), 0);
    const std::vector<std::string> names = fake::CallNames();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[names.size() - 2], failure.function);
    EXPECT_EQ(names.back(), "DestroyWindow");
    EXPECT_EQ(fake::CallCount(failure.function), failure.callNumber);
    // audioReady stays true when the shutdown stops early.
    EXPECT_TRUE(g_state.audioReady);
  }
}

TEST_F(ClangboxTest, CloseBeforeTheAudioIsReadyOnlyDestroysTheWindow) {
  g_state.mainWindow = kWindow;
  EXPECT_EQ(Send(WM_CLOSE, 0), 0);
  // Before the audio is ready, a close makes no audio calls.
  EXPECT_EQ(fake::CallNames(), std::vector<std::string>{"DestroyWindow"});
}

TEST_F(ClangboxTest, TheProgramEndsWithTheQuitMessagesCode) {
  EXPECT_EQ(RunUntilIdle(3), 3);
  // GetMessageA is logged with three zero arguments.
  EXPECT_EQ(CallsOf("GetMessageA").at(0).args, (std::vector<std::int64_t>{0, 0, 0}));
}

TEST_F(ClangboxTest, MessagesAreTranslatedAndDispatched) {
  // A press of button 2 is queued at empty poll 1, and the quit at poll 2.
  fake::win32::SetEmptyQueueHook([](int emptyPolls) {
    if (emptyPolls == 1) fake::win32::PostTestMessage(g_state.mainWindow, WM_COMMAND, 2, 0);
    if (emptyPolls == 2) PostQuitMessage(0);
  });
  ASSERT_EQ(WinMain(kInstance, nullptr, nullptr, SW_SHOWNORMAL), 0);
  const std::int64_t window = H(g_state.mainWindow);
  // The posted message passes unchanged through TranslateMessage and DispatchMessageA, and the
  // press plays sound 2 on player 0.
  EXPECT_EQ(CallsTo({"TranslateMessage", "DispatchMessageA", "avSetData"}),
            (std::vector<std::string>{
                Call("TranslateMessage", {window, WM_COMMAND, 2, 0}),
                Call("DispatchMessageA", {window, WM_COMMAND, 2, 0}),
                Call("avSetData", {H(g_state.players[0]), H(g_state.soundFiles[2]), 0, 0})}));
}

}  // namespace
