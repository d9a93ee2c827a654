// Windows, buttons and message routing of the real layer, driven by injected SDL events.
#include <cstring>
#include <ostream>

#include "win32_bridge.h"
#include "win32_test_support.h"

namespace win32_test {
namespace {

using MessageRoutingTest = Win32Test;

TEST_F(MessageRoutingTest, ButtonClickSendsCommandWithItsIdToTheParent) {
  const HWND main = CreateMain(480, 28);
  ASSERT_NE(main, nullptr);
  HWND buttons[3];
  for (int i = 0; i < 3; ++i) {
    // The buttons are 60 pixels wide at x = 0, 60 and 120, with ids 0 to 2.
    buttons[i] = CreateButton(main, "Play", 60 * i, 0, 60, 28, i);
    ASSERT_NE(buttons[i], nullptr);
  }
  // x = 130 falls in the span 120..179 of button 2, and so does the release at 131.
  PushMouse(main, true, 130, 10);  // inside button 2
  PushMouse(main, false, 131, 12);
  // -1 means no WM_QUIT came.
  EXPECT_EQ(DispatchAll(), -1);
  const auto commands = Messages(WM_COMMAND);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].hwnd, main);
  // The command carries the button id in the low word, BN_CLICKED in the high word and the
  // button's handle in lParam.
  EXPECT_EQ(LOWORD(commands[0].wParam), 2);
  EXPECT_EQ(HIWORD(commands[0].wParam), BN_CLICKED);
  EXPECT_EQ(commands[0].lParam, reinterpret_cast<LPARAM>(buttons[2]));
}

TEST_F(MessageRoutingTest, PressWithoutReleaseOnTheButtonOrOutsideButtonsSendsNoCommand) {
  const HWND main = CreateMain(480, 60);
  ASSERT_NE(CreateButton(main, "Play", 0, 0, 60, 28, 0), nullptr);
  PushMouse(main, true, 10, 10);    // pressed on the button...
  PushMouse(main, false, 200, 50);  // ...released outside it
  // The window is 60 tall and the button only covers x 0..59 and y 0..27, so (300, 40) hits
  // nothing.
  PushMouse(main, true, 300, 40);   // a click where there is no button
  PushMouse(main, false, 300, 40);
  DispatchAll();
  EXPECT_TRUE(Messages(WM_COMMAND).empty());
  // The client area itself gets the click that hit no button.
  EXPECT_EQ(Messages(WM_LBUTTONDOWN).size(), 1u);
}

TEST_F(MessageRoutingTest, CloseBoxSendsCloseAndDefaultHandlingDestroysAndQuits) {
  const HWND main = CreateMain(640, 480);
  ASSERT_NE(main, nullptr);
  // RecordingProc posts this code from WM_DESTROY.
  QuitCode() = 7;
  PushWindowEvent(main, SDL_WINDOWEVENT_CLOSE);
  MSG msg;
  int dispatched = 0;
  BOOL result;
  // DefWindowProcA turns WM_CLOSE into a destroy, and the destroy posts WM_QUIT. The cap of 100
  // dispatches stops the test if the loop never ends.
  while ((result = GetMessageA(&msg, nullptr, 0, 0)) > 0) {
    DispatchMessageA(&msg);
    ASSERT_LT(++dispatched, 100);
  }
  // GetMessageA returns FALSE for WM_QUIT and still fills msg with it.
  EXPECT_EQ(result, FALSE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 7u);
  // Only the recording class is logged, so these counts cover the main window alone.
  ASSERT_EQ(Messages(WM_CLOSE).size(), 1u);
  ASSERT_EQ(Messages(WM_DESTROY).size(), 1u);
  EXPECT_FALSE(Win32BridgeIsWindow(main));
}

TEST_F(MessageRoutingTest, DestroyWindowSendsDestroyAndForgetsTheWindowAndItsChildren) {
  const HWND main = CreateMain(200, 100);
  const HWND button = CreateButton(main, "Go", 0, 0, 50, 20, 4);
  ASSERT_NE(button, nullptr);
  // Only the main window's own WM_DESTROY reaches the log, because the button's class does not
  // record; the calls below show that the child is gone too.
  EXPECT_TRUE(DestroyWindow(main));
  const auto destroyed = Messages(WM_DESTROY);
  ASSERT_EQ(destroyed.size(), 1u);
  EXPECT_EQ(destroyed[0].hwnd, main);
  EXPECT_FALSE(DestroyWindow(main));
  EXPECT_FALSE(DestroyWindow(button));
  EXPECT_FALSE(ShowWindow(button, SW_SHOW));
  EXPECT_EQ(GetDC(main), nullptr);
  EXPECT_FALSE(Win32BridgeIsWindow(main));
}

TEST_F(MessageRoutingTest, PostQuitMessageEndsTheLoopAfterWaitingMessages) {
  const HWND main = CreateMain(100, 100);
  PushWindowEvent(main, SDL_WINDOWEVENT_CLOSE);
  // The quit is posted after the close event is queued, but the close is still delivered first.
  PostQuitMessage(42);
  MSG msg;
  // The WM_CLOSE is only taken, not dispatched, so no destroy and no second quit can follow.
  ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_CLOSE));
  EXPECT_EQ(msg.hwnd, main);
  EXPECT_FALSE(GetMessageA(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 42u);
  // The quit message is delivered once.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    EXPECT_NE(msg.message, static_cast<UINT>(WM_QUIT));
}

TEST_F(MessageRoutingTest, FocusChangesBecomeActivateAppAndQueryNewPalette) {
  const HWND main = CreateMain(100, 100);
  PushWindowEvent(main, SDL_WINDOWEVENT_FOCUS_GAINED);
  // Gaining focus a second time produces no new message.
  PushWindowEvent(main, SDL_WINDOWEVENT_FOCUS_GAINED);  // already active: nothing new
  PushWindowEvent(main, SDL_WINDOWEVENT_FOCUS_LOST);
  DispatchAll();
  std::vector<Received> seen;
  for (const Received& r : Log()) {
    if (r.message == WM_ACTIVATEAPP || r.message == WM_QUERYNEWPALETTE) seen.push_back(r);
  }
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].message, static_cast<UINT>(WM_ACTIVATEAPP));
  EXPECT_EQ(seen[0].wParam, static_cast<WPARAM>(TRUE));
  // WM_QUERYNEWPALETTE follows the activation that gains focus, but not the one that loses it.
  EXPECT_EQ(seen[1].message, static_cast<UINT>(WM_QUERYNEWPALETTE));
  EXPECT_EQ(seen[2].message, static_cast<UINT>(WM_ACTIVATEAPP));
  EXPECT_EQ(seen[2].wParam, static_cast<WPARAM>(FALSE));
}

TEST_F(MessageRoutingTest, ExposureMakesOnePaintAfterOtherMessages) {
  const HWND main = CreateMain(100, 100);
  ShowWindow(main, SW_SHOW);
  DispatchAll();
  // The log is cleared so that messages from showing the window are not counted.
  Log().clear();
  // The exposure is queued before the close, yet WM_PAINT comes out after it, because painting
  // waits until no other message is waiting.
  PushWindowEvent(main, SDL_WINDOWEVENT_EXPOSED);
  PushWindowEvent(main, SDL_WINDOWEVENT_CLOSE);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_CLOSE));
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
  EXPECT_EQ(msg.hwnd, main);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));  // painted once only
}

TEST_F(MessageRoutingTest, InterruptAsksEveryTopLevelWindowToClose) {
  const HWND a = CreateMain(100, 100);
  const HWND b = CreateMain(100, 100);
  SDL_Event e{};
  e.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  DispatchAll();
  const auto closes = Messages(WM_CLOSE);
  ASSERT_EQ(closes.size(), 2u);
  // The order in which the windows are asked is not fixed, so the test only checks that the other
  // close went to b.
  EXPECT_EQ(closes[0].hwnd == a ? closes[1].hwnd : closes[0].hwnd, b);
}

TEST_F(MessageRoutingTest, CreationSendsCreateAndMinusOneRefusesTheWindow) {
  const HWND main = CreateMain(100, 100);
  ASSERT_NE(main, nullptr);
  const auto created = Messages(WM_CREATE);
  ASSERT_EQ(created.size(), 1u);
  // lParam points to the CREATESTRUCTA that RecordingProc reads.
  EXPECT_NE(created[0].lParam, 0);
  EXPECT_EQ(CreatedClass(), kClassName);
  // 106 is 100 plus 2 * 1 border plus 4 frame.
  EXPECT_EQ(CreatedWidth(), 106);  // the outer width asked for
  Log().clear();
  // A WM_CREATE result of -1 makes creation fail, and the refused window still gets WM_DESTROY.
  CreateResult() = -1;
  EXPECT_EQ(CreateMain(100, 100), nullptr);
  EXPECT_EQ(Messages(WM_DESTROY).size(), 1u);
}

TEST_F(MessageRoutingTest, FilterByWindowAndMessageRange) {
  const HWND a = CreateMain(100, 100);
  const HWND b = CreateMain(100, 100);
  PushWindowEvent(a, SDL_WINDOWEVENT_CLOSE);
  PushWindowEvent(b, SDL_WINDOWEVENT_CLOSE);
  MSG msg;
  // A window filter skips a's earlier message, and PM_NOREMOVE leaves b's message in the queue.
  ASSERT_TRUE(PeekMessageA(&msg, b, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.hwnd, b);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_COMMAND, WM_COMMAND, PM_REMOVE));
  // With only a range filter, the first matching message, a's close, is the one removed.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_CLOSE, WM_CLOSE, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, a);
}

// One window style with the outer size it is created at and the client size expected from it.
struct ClientCase {
  const char* name;
  DWORD style;
  int outerWidth, outerHeight;
  int clientWidth, clientHeight;
};

// gtest prints a parameter as its name alone.
void PrintTo(const ClientCase& c, std::ostream* os) {
  *os << c.name;
}

class ClientSizeTest : public Win32Test, public ::testing::WithParamInterface<ClientCase> {};

// The client size is the outer size minus the frame of 6 by 25 and never goes below 1: 646 x 505
// gives 640 x 480, WS_OVERLAPPED still gets the frame, a popup gets none, and 3 x 3 clamps to 1 x
// 1. The SDL window takes the client size.
TEST_P(ClientSizeTest, ClientAreaIsTheOuterSizeMinusTheFrame) {
  const ClientCase& c = GetParam();
  const HWND w = CreateWindowExA(0, kClassName, c.name, c.style, 0, 0, c.outerWidth, c.outerHeight,
                                 nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  int width = 0, height = 0;
  ASSERT_TRUE(win32::ClientSize(w, &width, &height));
  EXPECT_EQ(width, c.clientWidth);
  EXPECT_EQ(height, c.clientHeight);
  int sdlWidth = 0, sdlHeight = 0;
  SDL_GetWindowSize(win32::SdlWindowOf(w), &sdlWidth, &sdlHeight);
  EXPECT_EQ(sdlWidth, c.clientWidth);
  EXPECT_EQ(sdlHeight, c.clientHeight);
}

// Frame: 2 * 1 + 4 = 6 across, 2 * 1 + 4 + 19 = 25 down.
INSTANTIATE_TEST_SUITE_P(
    Styles, ClientSizeTest,
    ::testing::Values(ClientCase{"tripleview", WS_CAPTION | WS_SYSMENU, 646, 505, 640, 480},
                      ClientCase{"buttons", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 486, 53, 480,
                                 28},
                      ClientCase{"overlapped", WS_OVERLAPPED, 106, 125, 100, 100},
                      ClientCase{"popup", static_cast<DWORD>(WS_POPUP), 320, 200, 320, 200},
                      ClientCase{"tiny", WS_CAPTION, 3, 3, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Win32Test, FrameMetricsHaveTheirFixedValues) {
  EXPECT_EQ(GetSystemMetrics(SM_CXBORDER), 1);
  EXPECT_EQ(GetSystemMetrics(SM_CYBORDER), 1);
  EXPECT_EQ(GetSystemMetrics(SM_CXFRAME), 4);
  EXPECT_EQ(GetSystemMetrics(SM_CYFRAME), 4);
  EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 19);
  EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);
  EXPECT_GT(GetSystemMetrics(SM_CYSCREEN), 0);
  // An unknown metric index gives 0.
  EXPECT_EQ(GetSystemMetrics(9999), 0);
}

TEST_F(Win32Test, ClassesAndWindowsRefuseBadRequests) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = RecordingProc;
  wc.lpszClassName = "recordingclass";  // names compare without case
  // The name differs from RecordingClass only in case, so it counts as a duplicate.
  EXPECT_EQ(RegisterClassA(&wc), 0);
  wc.lpszClassName = "Button";
  // The built-in button class name cannot be registered again, a class without a procedure is
  // refused, and so is a null class.
  EXPECT_EQ(RegisterClassA(&wc), 0);
  wc.lpszClassName = "NoProc";
  wc.lpfnWndProc = nullptr;
  EXPECT_EQ(RegisterClassA(&wc), 0);
  EXPECT_EQ(RegisterClassA(nullptr), 0);

  EXPECT_EQ(CreateWindowExA(0, "Unregistered", "x", WS_CAPTION, 0, 0, 100, 100, nullptr, nullptr,
                            nullptr, nullptr),
            nullptr);
  // A button needs a parent, and that parent cannot itself be a button.
  EXPECT_EQ(CreateButton(nullptr, "orphan", 0, 0, 10, 10, 1), nullptr);
  const HWND main = CreateMain(100, 100);
  const HWND button = CreateButton(main, "ok", 0, 0, 10, 10, 1);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(CreateButton(button, "nested", 0, 0, 5, 5, 2), nullptr);
  // The button class cannot make a top-level window.
  EXPECT_EQ(CreateWindowExA(0, "button", "top", WS_CAPTION, 0, 0, 100, 100, nullptr, nullptr,
                            nullptr, nullptr),
            nullptr);
}

TEST_F(Win32Test, UnknownWindowHandlesGiveFailureResults) {
  const HWND bogus = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0xdead0));
  const std::uint32_t pixel = 0;
  MSG msg{};
  msg.hwnd = bogus;
  msg.message = WM_COMMAND;
  EXPECT_FALSE(ShowWindow(bogus, SW_SHOW));
  EXPECT_FALSE(UpdateWindow(bogus));
  EXPECT_FALSE(DestroyWindow(bogus));
  EXPECT_EQ(GetDC(bogus), nullptr);
  EXPECT_EQ(DispatchMessageA(&msg), 0);
  EXPECT_EQ(DispatchMessageA(nullptr), 0);
  // GetMessageA reports an error as -1, which differs from the FALSE it returns for WM_QUIT.
  EXPECT_EQ(GetMessageA(&msg, bogus, 0, 0), -1);
  EXPECT_EQ(GetMessageA(nullptr, nullptr, 0, 0), -1);
  EXPECT_FALSE(PeekMessageA(nullptr, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(Win32BridgeIsWindow(bogus));
  EXPECT_FALSE(Win32BridgeIsWindow(nullptr));
  EXPECT_FALSE(Win32BridgePresent(bogus, &pixel, 1, 1, 4));
  EXPECT_EQ(win32::SdlWindowOf(bogus), nullptr);
}

// Reads the client pixels of a window as 0x00RRGGBB.
std::vector<std::uint32_t> ReadClient(HWND window, int width, int height) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  const SDL_Rect rect{0, 0, width, height};
  if (SDL_RenderReadPixels(win32::RendererOf(window), &rect, SDL_PIXELFORMAT_RGB888, pixels.data(),
                           width * 4) != 0) {
    pixels.clear();
  }
  for (auto& p : pixels) p &= 0xFFFFFFu;
  return pixels;
}

using PresentTest = Win32Test;

TEST_F(PresentTest, PresentShowsTheExactFrameAndKeepsItForRepaints) {
  const HWND main = CreateMain(640, 480);
  ASSERT_NE(main, nullptr);
  ShowWindow(main, SW_SHOWNORMAL);
  // A 64 x 32 frame with padded rows (pitch of 80 pixels).
  constexpr int kWidth = 64, kHeight = 32, kPitchPixels = 80;
  // The 16 padding pixels of each row hold 0x00ABCDEF, which must never appear on screen.
  std::vector<std::uint32_t> frame(kPitchPixels * kHeight, 0x00ABCDEFu);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // For example, x = 3 and y = 5 give 0x0C2806.
      frame[y * kPitchPixels + x] =
          static_cast<std::uint32_t>((x * 4) << 16 | (y * 8) << 8 | (x ^ y));
    }
  }
  // The pitch is passed in bytes: 80 pixels * 4 = 320.
  ASSERT_TRUE(Win32BridgePresent(main, frame.data(), kWidth, kHeight, kPitchPixels * 4));
  auto check = [&] {
    // The 100 x 40 region reaches past the 64 x 32 frame, so the background is checked as well.
    const auto shown = ReadClient(main, 100, 40);
    ASSERT_EQ(shown.size(), 4000u);
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 100; ++x) {
        // Outside the frame: the class brush, COLOR_WINDOW (white).
        const std::uint32_t expected =
            x < kWidth && y < kHeight ? frame[y * kPitchPixels + x] : 0xFFFFFFu;
        ASSERT_EQ(shown[y * 100 + x], expected) << "at " << x << "," << y;
      }
    }
  };
  check();
  MSG paint{};
  paint.hwnd = main;
  paint.message = WM_PAINT;
  // A repaint must show the same kept frame again.
  DispatchMessageA(&paint);
  check();
}

TEST_F(PresentTest, ButtonsAreDrawnOverTheFrame) {
  const HWND main = CreateMain(200, 100);
  ASSERT_NE(CreateButton(main, "Play 1", 20, 10, 60, 28, 0), nullptr);
  std::vector<std::uint32_t> frame(200 * 100, 0x00102030u);
  ASSERT_TRUE(Win32BridgePresent(main, frame.data(), 200, 100, 200 * 4));
  const auto shown = ReadClient(main, 200, 100);
  ASSERT_EQ(shown.size(), 20000u);
  EXPECT_EQ(shown[5 * 200 + 5], 0x102030u);    // frame
  // The button's top-left corner at (20, 10) is its outline, and (23, 13) lies inside on the face.
  EXPECT_EQ(shown[10 * 200 + 20], 0x000000u);  // button outline
  EXPECT_EQ(shown[13 * 200 + 23], 0xC0C0C0u);  // button face
  int captionPixels = 0;                       // dark caption text in the middle
  // The search region spans y 10..37 and x 30..69, inside the button's 60 x 28 rectangle.
  for (int y = 10; y < 38; ++y) {
    for (int x = 30; x < 70; ++x) captionPixels += shown[y * 200 + x] < 0x404040u ? 1 : 0;
  }
  EXPECT_GT(captionPixels, 20);
}

TEST_F(PresentTest, BadFramesAreRefused) {
  const HWND main = CreateMain(64, 64);
  const std::uint32_t pixels[4] = {};
  // Frames are refused for null pixels, zero width, negative height, and a pitch of 7, short of
  // the 8 bytes that two pixels need.
  EXPECT_FALSE(Win32BridgePresent(main, nullptr, 2, 2, 8));
  EXPECT_FALSE(Win32BridgePresent(main, pixels, 0, 2, 8));
  EXPECT_FALSE(Win32BridgePresent(main, pixels, 2, -1, 8));
  EXPECT_FALSE(Win32BridgePresent(main, pixels, 2, 2, 7));
  EXPECT_TRUE(Win32BridgePresent(main, pixels, 2, 2, 8));
}

}  // namespace
}  // namespace win32_test
