// tripleview's logic against the recording fakes: the calls it makes and their order, where it
// stops on a failure, clip placement, the palette handling, the idle step and shutdown.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "demo_test_support.h"
#include "fake_kit.h"
#include "fake_log.h"
#include "fake_win32.h"
#include "tripleview_app.h"

namespace {

using demo_test::CallsOf;
using demo_test::CallsTo;
using demo_test::Describe;
using demo_test::H;
using demo_test::LastCall;
using namespace tripleview;

// Failure code scripted into one fake call; the startup tests expect StartupSequence to return it
// unchanged, which shows the failing step's own code is passed up.
constexpr std::int32_t kFailure = -777;
// These handle values are only compared with what the program passes on.
const HINSTANCE kInstance = reinterpret_cast<HINSTANCE>(std::intptr_t{0x400000});
const HWND kWindow = reinterpret_cast<HWND>(std::intptr_t{0x5150});

// The file header and info header of a BMP file, and nothing after them.
std::vector<std::uint8_t> BmpHeaders(std::uint16_t bitCount, std::int32_t width = 640,
                                     std::int32_t height = 480) {
  // 54 bytes: the 14-byte BMP file header followed by the 40-byte info header. Every field is zero
  // except those set below, and multi-byte fields are little-endian, as put32 writes them.
  std::vector<std::uint8_t> bytes(54, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  // The 'BM' signature; one test overwrites byte 0 to make it wrong.
  bytes[0] = 'B';
  bytes[1] = 'M';
  // Offset of the pixel data: the headers plus 256 four-byte color entries. Nothing is stored
  // there because the startup reads only the two headers.
  put32(10, 54 + 1024);
  // Info header size, then width and height, each stored in 32 bits; a negative height keeps its
  // bit pattern through the cast.
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(width));
  put32(22, static_cast<std::uint32_t>(height));
  // One plane. The bit count then decides whether the loader accepts the file: 8 is accepted, 4
  // and 24 are not.
  bytes[26] = 1;
  bytes[28] = static_cast<std::uint8_t>(bitCount);
  return bytes;
}

// Builds the text Describe gives a logged call, so expectations compare as strings; the text
// argument holds the path when the call has one.
std::string Call(const std::string& function, std::vector<std::int64_t> args,
                 std::string text = {}) {
  return Describe(fake::Call{function, std::move(args), std::move(text)});
}

class TripleviewTest : public ::testing::Test {
 protected:
  // Resets the log, both fakes and g_state, then installs a valid 8-bit space.bmp so the startup
  // passes the background check unless a test replaces the file.
  void SetUp() override {
    fake::Reset();
    fake::win32::Reset();
    fake::kit::Reset();
    g_state = ProgramState{};
    fake::win32::SetFileContents("space.bmp", BmpHeaders(8));
  }

  // Runs the program until the message queue first runs empty, then posts the quit message
  // with `exitCode` (so that the state after startup stays as it is).
  int RunUntilIdle(int exitCode = 0) {
    // WinMain returns the code only if it reaches its loop, so failure tests pass 9 and expect 0.
    fake::win32::SetEmptyQueueHook([exitCode](int) { PostQuitMessage(exitCode); });
    return WinMain(kInstance, nullptr, nullptr, SW_SHOWNORMAL);
  }

  // Calls the startup sequence on its own, for a window that exists.
  std::int32_t Startup() {
    // StartupSequence needs the window set, because it is passed to srfSetDestWindow and GetDC.
    g_state.mainWindow = kWindow;
    return StartupSequence();
  }
};

// --- Program entry ---

TEST_F(TripleviewTest, RegistersTheClassAndCreatesTheWindowFromTheSystemMetrics) {
  fake::win32::SetSystemMetric(SM_CXBORDER, 2);
  fake::win32::SetSystemMetric(SM_CYBORDER, 3);
  fake::win32::SetSystemMetric(SM_CXFRAME, 5);
  fake::win32::SetSystemMetric(SM_CYFRAME, 6);
  fake::win32::SetSystemMetric(SM_CYCAPTION, 21);
  fake::win32::SetEmptyQueueHook([](int) { PostQuitMessage(0); });
  // Width 2 * 2 + 5 + 640 = 649 and height 2 * 3 + 6 + 21 + 480 = 511 around a 640 by 480 client
  // area.
  EXPECT_EQ(WinMain(kInstance, nullptr, nullptr, SW_SHOWMINIMIZED), 0);

  ASSERT_EQ(fake::win32::RegisteredClasses().size(), 1u);
  const fake::win32::RegisteredClass& registered = fake::win32::RegisteredClasses()[0];
  EXPECT_EQ(registered.className, "OKTSample");
  EXPECT_EQ(registered.wc.style, 0u);
  EXPECT_EQ(registered.wc.lpfnWndProc, &MainWindowProc);
  EXPECT_EQ(registered.wc.cbClsExtra, 0);
  EXPECT_EQ(registered.wc.cbWndExtra, 0);
  EXPECT_EQ(registered.wc.hInstance, kInstance);
  EXPECT_EQ(registered.wc.hbrBackground, reinterpret_cast<HBRUSH>(std::intptr_t{6}));
  EXPECT_EQ(registered.wc.lpszMenuName, nullptr);
  // The icon is resource 102 of the instance.
  EXPECT_EQ(CallsTo({"LoadIconA", "LoadCursorA"}),
            (std::vector<std::string>{Call("LoadIconA", {H(kInstance), 102}),
                                      Call("LoadCursorA", {0, 32512})}));

  ASSERT_GE(fake::win32::CreatedWindows().size(), 1u);
  const fake::win32::CreatedWindow& window = fake::win32::CreatedWindows()[0];
  EXPECT_EQ(window.className, "OKTSample");
  EXPECT_EQ(window.title, "Triple Video Demo");
  EXPECT_EQ(window.exStyle, 0u);
  // This style has no minimize box.
  EXPECT_EQ(window.style, static_cast<DWORD>(WS_CAPTION | WS_SYSMENU));
  EXPECT_EQ(window.x, 0);
  EXPECT_EQ(window.y, 0);
  EXPECT_EQ(window.width, 2 * 2 + 5 + 640);
  EXPECT_EQ(window.height, 2 * 3 + 6 + 21 + 480);
  EXPECT_EQ(window.parent, nullptr);
  EXPECT_EQ(window.menu, nullptr);
  EXPECT_EQ(g_state.mainWindow, window.hwnd);

  // Shown with the start-up command, before the startup sequence begins.
  EXPECT_EQ(CallsTo({"ShowWindow", "srfCreate"}),
            (std::vector<std::string>{Call("ShowWindow", {H(window.hwnd), SW_SHOWMINIMIZED}),
                                      Call("srfCreate", {640, 480, 0})}));
}

TEST_F(TripleviewTest, EndsWithZeroWhenTheClassOrTheWindowCannotBeMade) {
  fake::win32::FailCall("RegisterClassA", 1);
  EXPECT_EQ(RunUntilIdle(9), 0);
  EXPECT_EQ(fake::CallCount("CreateWindowExA"), 0);

  SetUp();
  fake::win32::FailCall("CreateWindowExA", 1);
  EXPECT_EQ(RunUntilIdle(9), 0);
  // With no window, neither ShowWindow nor the surface creation is reached.
  EXPECT_EQ(fake::CallCount("ShowWindow"), 0);
  EXPECT_EQ(fake::CallCount("srfCreate"), 0);
}

TEST_F(TripleviewTest, EndsWithZeroWithoutMessageOrLoopWhenTheStartupFails) {
  // A 24-bit background fails the startup; WinMain then returns 0 with no box, no bitmap object
  // and no message loop.
  fake::win32::SetFileContents("space.bmp", BmpHeaders(24));
  EXPECT_EQ(RunUntilIdle(9), 0);
  EXPECT_EQ(fake::CallCount("hbmpCreate"), 0);
  EXPECT_EQ(fake::CallCount("PeekMessageA"), 0);
  EXPECT_EQ(fake::CallCount("MessageBoxA"), 0);
}

TEST_F(TripleviewTest, MessageLoopPollsDispatchesAndReturnsTheQuitCode) {
  // Poll 1 queues a WM_USER with wParam 7 and lParam 8, and poll 3 queues the quit with code 42;
  // poll 2 finds the queue empty again.
  fake::win32::SetEmptyQueueHook([](int emptyPolls) {
    if (emptyPolls == 1) fake::win32::PostTestMessage(g_state.mainWindow, WM_USER, 7, 8);
    if (emptyPolls == 3) PostQuitMessage(42);
  });
  EXPECT_EQ(WinMain(kInstance, nullptr, nullptr, SW_SHOWNORMAL), 42);
  const HWND window = g_state.mainWindow;
  // Every poll takes messages for any window with no range filter and removes them.
  for (const fake::Call& peek : CallsOf("PeekMessageA")) {
    EXPECT_EQ(peek.args, (std::vector<std::int64_t>{0, 0, 0, PM_REMOVE}));
  }
  const std::vector<std::string> message{Call("TranslateMessage", {H(window), WM_USER, 7, 8}),
                                         Call("DispatchMessageA", {H(window), WM_USER, 7, 8}),
                                         Call("DefWindowProcA", {H(window), WM_USER, 7, 8})};
  // The window procedure hands the WM_USER it does not handle to DefWindowProcA with its arguments
  // unchanged.
  EXPECT_EQ(CallsTo({"TranslateMessage", "DispatchMessageA", "DefWindowProcA"}), message);
  EXPECT_FALSE(fake::win32::QueueRanDry());
}

// --- Startup sequence ---

TEST_F(TripleviewTest, StartupMakesItsCallsInOrderWithTheirArguments) {
  // Full startup through WinMain; the handles the fakes pick are read back from g_state or from
  // the log.
  ASSERT_EQ(RunUntilIdle(), 0);
  const ProgramState& s = g_state;
  const std::int64_t window = H(s.mainWindow);
  const std::int64_t surface = H(s.surface);
  const std::int64_t timer = H(s.timer);
  ASSERT_EQ(CallsOf("ReadFile").size(), 2u);
  // The fakes pick the file handle and the device context, so they are taken from the first
  // ReadFile and SelectPalette.
  const std::int64_t bmpFile = CallsOf("ReadFile")[0].args[0];
  ASSERT_EQ(CallsOf("SelectPalette").size(), 2u);
  const std::int64_t dc = CallsOf("SelectPalette")[0].args[0];
  const std::int64_t palette = H(s.screenPalette);
  ASSERT_NE(palette, 0);

  // The bitmap file is opened read-only, its 14-byte and 40-byte headers are read, and it is
  // closed before the bitmap object is made at the header's 640 by 480. The background then gets
  // draw order 1000 and the surface as its destination.
  std::vector<std::string> expected{
      Call("srfCreate", {640, 480, 0}),
      Call("CreateFileA", {H(GENERIC_READ), FILE_SHARE_READ, OPEN_EXISTING, 0}, "space.bmp"),
      Call("ReadFile", {bmpFile, 14}),
      Call("ReadFile", {bmpFile, 40}),
      Call("CloseHandle", {bmpFile}),
      Call("hbmpCreate", {640, 480, 0}),
      Call("hbmpLoad", {H(s.backgroundBitmap), 0, 0, 0, 0, 0, 0}, "space.bmp"),
      Call("bkgCreate", {}),
      Call("bkgSetData", {H(s.background), H(s.backgroundBitmap)}),
      Call("objSetDrawOrder", {H(s.background), 1000}),
      Call("objSetDestination", {H(s.background), surface}),
  };
  const char* paths[] = {"..\\avifiles\\dolphin.avi", "..\\avifiles\\dizzy.avi",
                         "..\\avifiles\\detect1.avi"};
  // Position and draw order for each clip at the fake's default 160 by 120 video size; detect1
  // gets order 1 and the other two get 100.
  const std::int64_t places[3][3] = {{120, 180, 100}, {360, 180, 100}, {240, 360, 1}};
  for (int i = 0; i < 3; ++i) {
    const VideoClip& clip = s.clips[i];
    // Per clip: file object, load of its path, player, video track from the file, destination
    // surface, size queries 2 and 3 on that track, then position and draw order.
    const std::vector<std::string> open{
        Call("hfilCreate", {}),
        Call("hfilLoad", {H(clip.file)}, paths[i]),
        Call("avCreate", {}),
        Call("avAddVideoTrack", {H(clip.player), H(clip.file), 0}),
        Call("objSetDestination", {H(clip.player), surface}),
        Call("vidGetInfo", {H(clip.videoTrack), 2}),
        Call("vidGetInfo", {H(clip.videoTrack), 3}),
        Call("objSetPosition", {H(clip.player), places[i][0], places[i][1]}),
        Call("objSetDrawOrder", {H(clip.player), places[i][2]}),
    };
    expected.insert(expected.end(), open.begin(), open.end());
  }
  // All three players are prepared only after all three clips have been opened.
  for (const VideoClip& clip : s.clips) expected.push_back(Call("objPrepare", {H(clip.player)}));
  // The palette comes from dolphin's track. After the surface is bound to the window, a 256-entry
  // palette is made, selected and realized, unrealized, selected and realized again, and the DC is
  // released. Query 1 on dolphin's track comes just before the timer is created with 67.
  const std::vector<std::string> rest{
      Call("vidGetPalette", {H(s.clips[kDolphin].videoTrack)}),
      Call("srfSetDestWindow", {surface, window}),
      Call("CreatePalette", {0x300, 256}),
      Call("GetDC", {window}),
      Call("SelectPalette", {dc, palette, FALSE}),
      Call("RealizePalette", {dc}),
      Call("UnrealizeObject", {palette}),
      Call("SelectPalette", {dc, palette, FALSE}),
      Call("RealizePalette", {dc}),
      Call("ReleaseDC", {window, dc}),
      Call("vidGetInfo", {H(s.clips[kDolphin].videoTrack), 1}),
      Call("timerCreate", {67}),
  };
  expected.insert(expected.end(), rest.begin(), rest.end());
  // Each player is connected to the one timer, then each is started with avPlay(player, 1, 0, 0).
  for (const VideoClip& clip : s.clips) {
    expected.push_back(Call("avConnectTimer", {H(clip.player), timer}));
  }
  for (const VideoClip& clip : s.clips) {
    expected.push_back(Call("avPlay", {H(clip.player), 1, 0, 0}));
  }

  // The filter includes hbmpDelete and objApplyEffect although the expected list has neither, so
  // the test also checks that this path never calls them.
  EXPECT_EQ(CallsTo({"srfCreate",
                     "CreateFileA",
                     "ReadFile",
                     "CloseHandle",
                     "hbmpCreate",
                     "hbmpLoad",
                     "hbmpDelete",
                     "bkgCreate",
                     "bkgSetData",
                     "objSetDrawOrder",
                     "objSetDestination",
                     "hfilCreate",
                     "hfilLoad",
                     "avCreate",
                     "avAddVideoTrack",
                     "vidGetInfo",
                     "objSetPosition",
                     "objPrepare",
                     "vidGetPalette",
                     "srfSetDestWindow",
                     "objApplyEffect",
                     "CreatePalette",
                     "GetDC",
                     "SelectPalette",
                     "RealizePalette",
                     "UnrealizeObject",
                     "ReleaseDC",
                     "timerCreate",
                     "avConnectTimer",
                     "avPlay"}),
            expected);
  // No file handle is left open.
  EXPECT_EQ(fake::win32::OpenFileCount(), 0);
}

// Function and 1-based call number at which a scripted failure is placed; the shutdown test reuses
// it too.
struct StartupFailure {
  const char* function;
  int callNumber;
};

class TripleviewStartupFailureTest : public TripleviewTest,
                                     public ::testing::WithParamInterface<StartupFailure> {};

// Each step returns the failing call's code at once: that call is the last one logged, and it ran
// exactly callNumber times.
TEST_P(TripleviewStartupFailureTest, StopsAtTheFailingCallAndPassesItsCodeUp) {
  const StartupFailure failure = GetParam();
  fake::ScriptResult(failure.function, failure.callNumber, kFailure);
  EXPECT_EQ(Startup(), kFailure);
  EXPECT_EQ(LastCall(), failure.function);
  EXPECT_EQ(fake::CallCount(failure.function), failure.callNumber);
}

// Steps whose failure ends the startup at that call. vidGetInfo call 7 is the query after the six
// size queries. Failures while opening a clip are tested separately, since the other clips still
// open.
INSTANTIATE_TEST_SUITE_P(
    EachStep, TripleviewStartupFailureTest,
    ::testing::Values(StartupFailure{"srfCreate", 1}, StartupFailure{"hbmpCreate", 1},
                      StartupFailure{"bkgCreate", 1}, StartupFailure{"bkgSetData", 1},
                      StartupFailure{"objSetDrawOrder", 1}, StartupFailure{"objSetDestination", 1},
                      StartupFailure{"objPrepare", 1}, StartupFailure{"objPrepare", 2},
                      StartupFailure{"objPrepare", 3}, StartupFailure{"vidGetPalette", 1},
                      StartupFailure{"vidGetInfo", 7}, StartupFailure{"timerCreate", 1},
                      StartupFailure{"avConnectTimer", 1}, StartupFailure{"avConnectTimer", 3},
                      StartupFailure{"avPlay", 1}, StartupFailure{"avPlay", 2},
                      StartupFailure{"avPlay", 3}),
    [](const ::testing::TestParamInfo<StartupFailure>& info) {
      // Names such as objPrepare_2 keep to letters, digits and underscores, as gtest requires of
      // parameter names.
      return std::string(info.param.function) + "_" + std::to_string(info.param.callNumber);
    });

// A failed load deletes the bitmap just created and clears its handle before the load's code is
// returned.
TEST_F(TripleviewTest, AFailedBitmapLoadDeletesTheBitmapAndStops) {
  fake::ScriptResult("hbmpLoad", 1, kFailure);
  EXPECT_EQ(Startup(), kFailure);
  ASSERT_EQ(CallsOf("hbmpCreate").size(), 1u);
  const std::vector<fake::Call> deleted = CallsOf("hbmpDelete");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(LastCall(), "hbmpDelete");
  EXPECT_EQ(g_state.backgroundBitmap, 0u);
  EXPECT_EQ(fake::CallCount("bkgCreate"), 0);
}

struct BackgroundCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::int32_t code;
};

TEST_F(TripleviewTest, BackgroundLoaderCodes) {
  std::vector<std::uint8_t> notBmp = BmpHeaders(8);
  notBmp[0] = 'M';
  const std::vector<std::uint8_t> full = BmpHeaders(8);
  // Each bad file gives one code: -24 for a bit count other than 8, -13 for a wrong signature and
  // -14 when either header is short. 40 bytes hold the whole file header but only 26 bytes of the
  // info header.
  const BackgroundCase cases[] = {
      {"24 bits per pixel", BmpHeaders(24), -24},
      {"4 bits per pixel", BmpHeaders(4), -24},
      {"wrong signature", notBmp, -13},
      {"file header cut short", std::vector<std::uint8_t>(full.begin(), full.begin() + 10), -14},
      {"info header cut short", std::vector<std::uint8_t>(full.begin(), full.begin() + 40), -14},
      {"empty file", {}, -14},
  };
  for (const BackgroundCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fake::win32::SetFileContents("space.bmp", c.bytes);
    EXPECT_EQ(Startup(), c.code);
    // In every case the file is closed before returning, and no bitmap object is made.
    EXPECT_EQ(LastCall(), "CloseHandle");
    EXPECT_EQ(fake::win32::OpenFileCount(), 0);
    EXPECT_EQ(fake::CallCount("hbmpCreate"), 0);
  }

  SetUp();
  fake::win32::FailCall("CreateFileA", 1);
  // If the file cannot be opened the code is -12 and there is nothing to close, so CreateFileA is
  // the last call.
  EXPECT_EQ(Startup(), -12);
  EXPECT_EQ(LastCall(), "CreateFileA");
}

TEST_F(TripleviewTest, BackgroundBitmapTakesTheSizeFromTheInfoHeader) {
  fake::win32::SetFileContents("space.bmp", BmpHeaders(8, 320, -200));
  ASSERT_EQ(Startup(), 0);
  // The size goes to hbmpCreate exactly as read, negative height included.
  EXPECT_EQ(CallsTo({"hbmpCreate"}), std::vector<std::string>{Call("hbmpCreate", {320, -200, 0})});
}

TEST_F(TripleviewTest, AFailedClipStillLetsTheOthersOpenThenFailsThePlayerPreparation) {
  fake::ScriptResult("hfilLoad", 1, kFailure);  // dolphin
  EXPECT_EQ(Startup(), kFailure);
  EXPECT_EQ(fake::CallCount("hfilCreate"), 3);
  EXPECT_EQ(fake::CallCount("hfilLoad"), 3);
  // Dolphin's load fails, so its player is not created, yet dizzy and detect1 still get their
  // files and loads.
  EXPECT_EQ(fake::CallCount("avCreate"), 2);
  // The startup then fails with the load's code before any objPrepare or palette call.
  EXPECT_EQ(fake::CallCount("objPrepare"), 0);
  EXPECT_EQ(fake::CallCount("vidGetPalette"), 0);
}

TEST_F(TripleviewTest, AClipStopsOpeningAtItsFirstFailure) {
  // detect1's position is refused: its draw order is not set, the two clips before it are
  // prepared, and the startup fails there.
  fake::ScriptResult("objSetPosition", 3, kFailure);
  EXPECT_EQ(Startup(), kFailure);
  EXPECT_EQ(fake::CallCount("objSetDrawOrder"), 3);  // background, dolphin, dizzy
  EXPECT_EQ(CallsTo({"objPrepare"}),
            (std::vector<std::string>{Call("objPrepare", {H(g_state.clips[kDolphin].player)}),
                                      Call("objPrepare", {H(g_state.clips[kDizzy].player)})}));
  EXPECT_EQ(fake::CallCount("vidGetPalette"), 0);

  SetUp();
  // vidGetInfo call 3 is dizzy's first size query; dizzy gets no position, while detect1 still
  // gets one.
  fake::ScriptResult("vidGetInfo", 3, kFailure);  // dizzy's width
  EXPECT_EQ(Startup(), kFailure);
  EXPECT_EQ(fake::CallCount("objSetPosition"), 2);  // dolphin, detect1
  // Only dolphin is prepared before the startup fails at dizzy.
  EXPECT_EQ(fake::CallCount("objPrepare"), 1);
}

// --- Clip placement ---

TEST(TripleviewPlacement, PlacesClipsFromTheirSize) {
  struct Case {
    int clip;
    std::int32_t width, height;
    std::int32_t x, y, order;
  };
  // The cases fit these rules. Dolphin sits at x 120 and dizzy at x 360, both at y 240 - height /
  // 2 with the half truncated (241 gives 120, 243 gives 119). Detect1 sits at x (640 - width) / 2,
  // truncated, and y 480 - height, so 161 by 481 gives 239 and -1.
  const Case cases[] = {
      {kDolphin, 160, 120, 120, 180, 100}, {kDizzy, 160, 120, 360, 180, 100},
      {kDetect1, 160, 120, 240, 360, 1},   {kDolphin, 200, 241, 120, 120, 100},
      {kDizzy, 200, 243, 360, 119, 100},   {kDolphin, 100, 400, 120, 40, 100},
      {kDetect1, 161, 481, 239, -1, 1},    {kDetect1, 700, 10, -30, 470, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "clip " << c.clip << " " << c.width << "x" << c.height);
    // PlaceClip takes only its arguments, so this test needs no fixture.
    const ClipPlacement place = PlaceClip(c.clip, c.width, c.height);
    EXPECT_EQ(place.x, c.x);
    EXPECT_EQ(place.y, c.y);
    EXPECT_EQ(place.drawOrder, c.order);
  }
}

TEST_F(TripleviewTest, PositionsComeFromEachClipsOwnTrack) {
  // vidGetInfo calls: dolphin 2, 3; dizzy 2, 3; detect1 2, 3.
  fake::ScriptValue("vidGetInfo", 2, 241);
  fake::ScriptValue("vidGetInfo", 3, 200);
  fake::ScriptValue("vidGetInfo", 4, 150);
  fake::ScriptValue("vidGetInfo", 5, 240);
  fake::ScriptValue("vidGetInfo", 6, 180);
  // Dolphin keeps the default width and gets height 241, so it goes to (120, 120). Dizzy at 200 by
  // 150 goes to (360, 240 - 75 = 165). Detect1 at 240 by 180 goes to ((640 - 240) / 2 = 200, 480 -
  // 180 = 300).
  ASSERT_EQ(Startup(), 0);
  const ProgramState& s = g_state;
  EXPECT_EQ(CallsTo({"objSetPosition"}),
            (std::vector<std::string>{Call("objSetPosition", {H(s.clips[0].player), 120, 120}),
                                      Call("objSetPosition", {H(s.clips[1].player), 360, 165}),
                                      Call("objSetPosition", {H(s.clips[2].player), 200, 300})}));
}

// --- Palette ---

TEST_F(TripleviewTest, NoColorTableEffectWhenTheSurfaceBindsAtOnce) {
  // Three colors in 0xRRGGBB form; later tests show that the count, not the list length, sets the
  // palette size.
  fake::kit::ScriptPalette(3, {0x102030, 0x405060, 0x708090});
  ASSERT_EQ(Startup(), 0);
  EXPECT_EQ(fake::CallCount("srfSetDestWindow"), 1);
  // When the first binding succeeds the color table effect is skipped, and colorTable stays all
  // zero.
  EXPECT_EQ(fake::CallCount("objApplyEffect"), 0);
  for (const KCLUTENTRY& entry : g_state.colorTable) {
    EXPECT_EQ(entry.red | entry.green | entry.blue | entry.index, 0);
  }
  // CreatePalette gets the palette's count, 3.
  EXPECT_EQ(CallsTo({"CreatePalette"}),
            std::vector<std::string>{Call("CreatePalette", {0x300, 3})});
}

TEST_F(TripleviewTest, ColorTableEffectWhenTheFirstBindingFails) {
  // Four colors but a count of 3: the fourth color stays out of the table.
  fake::kit::ScriptPalette(3, {0x102030, 0x405060, 0x708090, 0xFFFFFF});
  fake::ScriptResult("srfSetDestWindow", 1, kFailure);
  ASSERT_EQ(Startup(), 0);
  const std::int64_t surface = H(g_state.surface);
  const std::int64_t window = H(kWindow);
  // The first binding fails, so the color table effect is applied to the surface and the binding
  // is tried again, this time successfully.
  EXPECT_EQ(CallsTo({"srfSetDestWindow", "objApplyEffect", "CreatePalette"}),
            (std::vector<std::string>{
                Call("srfSetDestWindow", {surface, window}), Call("objApplyEffect", {surface, 1}),
                Call("srfSetDestWindow", {surface, window}), Call("CreatePalette", {0x300, 3})}));
  const std::vector<KCLUTENTRY>& table = fake::kit::LastEffectTable();
  ASSERT_EQ(table.size(), 256u);
  // Entry i takes the bytes of color i and index i; for example, 0x405060 gives red 0x40, green
  // 0x50 and blue 0x60. Entries past the count stay zero.
  const std::uint8_t expected[3][4] = {
      {0x10, 0x20, 0x30, 0}, {0x40, 0x50, 0x60, 1}, {0x70, 0x80, 0x90, 2}};
  for (int i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    const std::uint8_t want[4] = {
        i < 3 ? expected[i][0] : std::uint8_t{0}, i < 3 ? expected[i][1] : std::uint8_t{0},
        i < 3 ? expected[i][2] : std::uint8_t{0}, i < 3 ? expected[i][3] : std::uint8_t{0}};
    EXPECT_EQ(table[i].red, want[0]);
    EXPECT_EQ(table[i].green, want[1]);
    EXPECT_EQ(table[i].blue, want[2]);
    EXPECT_EQ(table[i].index, want[3]);
  }
}

TEST_F(TripleviewTest, ColorTableIndexIsTheEntryNumber) {
  fake::ScriptResult("srfSetDestWindow", 1, kFailure);
  ASSERT_EQ(Startup(), 0);  // the fake's default palette: 256 grays
  const std::vector<KCLUTENTRY>& table = fake::kit::LastEffectTable();
  ASSERT_EQ(table.size(), 256u);
  for (int i = 0; i < 256; ++i) {
    // The index equals the position, and with the gray palette red equals it too.
    EXPECT_EQ(table[i].index, i);
    EXPECT_EQ(table[i].red, i);
  }
}

TEST_F(TripleviewTest, SecondBindingFailureFailsTheStartup) {
  fake::ScriptResult("srfSetDestWindow", 1, kFailure);
  fake::ScriptResult("srfSetDestWindow", 2, kFailure - 1);
  // The second binding's code, kFailure - 1, is returned rather than the first's, and no palette
  // is made.
  EXPECT_EQ(Startup(), kFailure - 1);
  EXPECT_EQ(LastCall(), "srfSetDestWindow");
  EXPECT_EQ(fake::CallCount("CreatePalette"), 0);
}

TEST_F(TripleviewTest, PaletteCountBeyondTheBufferIsCutTo256) {
  // A count of 300 exceeds the 256-entry table, so both the table and CreatePalette use 256.
  fake::kit::ScriptPalette(300, {0x010203});
  fake::ScriptResult("srfSetDestWindow", 1, kFailure);
  ASSERT_EQ(Startup(), 0);
  EXPECT_EQ(CallsTo({"CreatePalette"}),
            std::vector<std::string>{Call("CreatePalette", {0x300, 256})});
  ASSERT_EQ(fake::kit::LastEffectTable().size(), 256u);
  // The last entry still gets its own index, 255.
  EXPECT_EQ(fake::kit::LastEffectTable()[255].index, 255);
}

TEST_F(TripleviewTest, QueryNewPaletteBeforeAndAfterTheScreenPaletteExists) {
  // Before startup there is no screen palette, so the result is FALSE and no calls are made.
  EXPECT_EQ(MainWindowProc(kWindow, WM_QUERYNEWPALETTE, 0, 0), FALSE);
  EXPECT_TRUE(fake::Calls().empty());

  ASSERT_EQ(Startup(), 0);
  const std::int64_t palette = H(g_state.screenPalette);
  fake::Reset();
  const HWND other = reinterpret_cast<HWND>(std::intptr_t{0x6160});
  // After startup it returns TRUE and realizes the palette on the DC of the window passed in
  // rather than mainWindow, without the UnrealizeObject seen during startup.
  EXPECT_EQ(MainWindowProc(other, WM_QUERYNEWPALETTE, 0, 0), TRUE);
  ASSERT_EQ(CallsOf("SelectPalette").size(), 2u);
  const std::int64_t dc = CallsOf("SelectPalette")[0].args[0];
  EXPECT_EQ(CallsTo({"GetDC", "SelectPalette", "RealizePalette", "UnrealizeObject", "ReleaseDC"}),
            (std::vector<std::string>{
                Call("GetDC", {H(other)}), Call("SelectPalette", {dc, palette, FALSE}),
                Call("RealizePalette", {dc}), Call("SelectPalette", {dc, palette, FALSE}),
                Call("ReleaseDC", {H(other), dc})}));
}

// --- Idle step ---

TEST_F(TripleviewTest, IdleStepStartsTheTimerOnceAndRedrawsOnlyWhenTheStatusChanges) {
  ASSERT_EQ(Startup(), 0);
  fake::Reset();
  // Status 0 first, then changes at steps 3, 6 and 7, giving four draws in all.
  const std::int32_t statuses[] = {0, 0, 3, 3, 3, 4, -1, -1};
  for (int i = 0; i < 8; ++i) fake::ScriptValue("avGetStatus", i + 1, statuses[i]);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(IdleStep(), 0);

  const std::int64_t surface = H(g_state.surface);
  const std::int64_t detect1 = H(g_state.clips[kDetect1].player);
  // timerStart runs only on the first step. Each step asks detect1's player for its status and
  // draws the surface on the first step or when the status differs from the last one drawn.
  std::vector<std::string> expected{Call("timerStart", {H(g_state.timer)})};
  for (int i = 0; i < 8; ++i) {
    expected.push_back(Call("avGetStatus", {detect1, 1}));
    if (i == 0 || statuses[i] != statuses[i - 1]) expected.push_back(Call("srfDraw", {surface}));
  }
  EXPECT_EQ(CallsTo({"timerStart", "avGetStatus", "srfDraw"}), expected);
  // lastStatus holds the status of the last successful draw.
  EXPECT_EQ(g_state.lastStatus, -1);
}

TEST_F(TripleviewTest, IdleStepRetriesWhatFailed) {
  ASSERT_EQ(Startup(), 0);
  fake::Reset();
  fake::ScriptResult("timerStart", 1, kFailure);
  // A failed timerStart returns its code with no status query, and timerStarted stays false, so
  // the next step tries it again.
  EXPECT_EQ(IdleStep(), kFailure);
  EXPECT_EQ(fake::CallCount("avGetStatus"), 0);
  EXPECT_FALSE(g_state.timerStarted);

  // The timer now starts (call 2), but the status query fails, so its code is returned and nothing
  // is drawn.
  fake::ScriptResult("avGetStatus", 1, kFailure);
  EXPECT_EQ(IdleStep(), kFailure);
  EXPECT_TRUE(g_state.timerStarted);
  EXPECT_EQ(fake::CallCount("srfDraw"), 0);

  fake::ScriptResult("srfDraw", 1, kFailure);
  EXPECT_EQ(IdleStep(), kFailure);
  // The draw fails, so the same status 0 is tried again on the next step.
  EXPECT_EQ(g_state.lastStatus, -1);  // not drawn: the same status draws again
  EXPECT_EQ(IdleStep(), 0);
  EXPECT_EQ(g_state.lastStatus, 0);
  // The status is still 0, so nothing is drawn.
  EXPECT_EQ(IdleStep(), 0);
  EXPECT_EQ(fake::CallCount("timerStart"), 2);
  EXPECT_EQ(fake::CallCount("srfDraw"), 2);
}

TEST_F(TripleviewTest, MessageLoopRunsTheIdleStepWheneverTheQueueIsEmpty) {
  fake::win32::SetEmptyQueueHook([](int emptyPolls) {
    // The quit is posted at the fifth empty poll, and the test expects four idle steps, with
    // status call 3 reporting 1.
    if (emptyPolls == 5) PostQuitMessage(0);
  });
  fake::ScriptValue("avGetStatus", 3, 1);
  ASSERT_EQ(WinMain(kInstance, nullptr, nullptr, SW_SHOWNORMAL), 0);
  EXPECT_EQ(fake::CallCount("timerStart"), 1);
  EXPECT_EQ(fake::CallCount("avGetStatus"), 4);
  EXPECT_EQ(fake::CallCount("srfDraw"), 3);  // statuses 0, 0, 1, 0
}

// --- Shutdown ---

TEST_F(TripleviewTest, CloseShutsDownInOrderThenTheWindowGoesAndTheProgramEnds) {
  // WM_CLOSE is posted at the first empty poll; the hook posts no quit, so the program must end
  // through its own PostQuitMessage.
  fake::win32::SetEmptyQueueHook([](int emptyPolls) {
    if (emptyPolls == 1) fake::win32::PostTestMessage(g_state.mainWindow, WM_CLOSE, 0, 0);
  });
  ASSERT_EQ(WinMain(kInstance, nullptr, nullptr, SW_SHOWNORMAL), 0);
  EXPECT_FALSE(fake::win32::QueueRanDry());
  const ProgramState& s = g_state;
  // Shutdown order: timer, three players, three files, surface, audio system, window, quit.
  // srfDelete's argument is taken from srfSetDestWindow because g_state.surface is zero by this
  // point.
  const std::vector<std::string> expected{
      Call("timerDelete", {H(s.timer)}),
      Call("avDelete", {H(s.clips[0].player)}),
      Call("avDelete", {H(s.clips[1].player)}),
      Call("avDelete", {H(s.clips[2].player)}),
      Call("hfilDelete", {H(s.clips[0].file)}),
      Call("hfilDelete", {H(s.clips[1].file)}),
      Call("hfilDelete", {H(s.clips[2].file)}),
      Call("srfDelete", {CallsOf("srfSetDestWindow").at(0).args[0]}),
      Call("avDestroySys", {0}),
      Call("DestroyWindow", {H(s.mainWindow)}),
      Call("PostQuitMessage", {0}),
  };
  EXPECT_EQ(CallsTo({"timerDelete", "avDelete", "hfilDelete", "srfDelete", "avDestroySys",
                     "DestroyWindow", "PostQuitMessage"}),
            expected);
  // The surface handle is cleared once the surface is deleted.
  EXPECT_EQ(s.surface, 0u);
  EXPECT_FALSE(fake::win32::IsLiveWindow(s.mainWindow));
}

TEST_F(TripleviewTest, ShutdownStopsAtAFailureAndTheWindowIsDestroyedRegardless) {
  // Failures at each kind of deletion, including middle and last clip entries.
  const StartupFailure failures[] = {{"timerDelete", 1}, {"avDelete", 1},  {"avDelete", 3},
                                     {"hfilDelete", 2},  {"srfDelete", 1}, {"avDestroySys", 1}};
  for (const StartupFailure& failure : failures) {
    SCOPED_TRACE(::testing::Message() << failure.function << " " << failure.callNumber);
    SetUp();
    ASSERT_EQ(Startup(), 0);
    const KSURFACE surface = g_state.surface;
    fake::Reset();
    fake::ScriptResult(failure.function, failure.callNumber, kFailure);
    // WM_CLOSE still returns 0; the failing call is second to last, and DestroyWindow is last.
    EXPECT_EQ(MainWindowProc(kWindow, WM_CLOSE, 0, 0), 0);
    const std::vector<std::string> names = fake::CallNames();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[names.size() - 2], failure.function);
    EXPECT_EQ(names.back(), "DestroyWindow");
    EXPECT_EQ(fake::CallCount(failure.function), failure.callNumber);
    const bool surfaceDeleted =
        std::string(failure.function) == "avDestroySys";  // srfDelete came before it
    // Only a failure after srfDelete, at avDestroySys, finds the surface handle cleared; earlier
    // failures leave it as the startup set it.
    EXPECT_EQ(g_state.surface, surfaceDeleted ? 0u : surface);
  }
}

}  // namespace
