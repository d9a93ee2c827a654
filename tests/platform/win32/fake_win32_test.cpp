// The recording fake of the Win32 subset: log, scripts, queue and window procedures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_log.h"
#include "fake_win32.h"

namespace {

// A function-local static shared by Proc and the tests, cleared in SetUp.
std::vector<UINT>& Seen() {
  static std::vector<UINT> seen;
  return seen;
}

// Records every message. WM_CLOSE destroys the window, and the WM_DESTROY that follows posts quit
// code 3. WM_QUERYNEWPALETTE is answered TRUE, and every other message goes to DefWindowProcA.
LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Seen().push_back(message);
  if (message == WM_DESTROY) PostQuitMessage(3);
  if (message == WM_CLOSE) DestroyWindow(hwnd);
  return message == WM_QUERYNEWPALETTE ? TRUE : DefWindowProcA(hwnd, message, wParam, lParam);
}

class FakeWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears both the call log and the fake Win32 state, so call indices in each test count from
    // 0.
    fake::Reset();
    fake::win32::Reset();
    Seen().clear();
  }
  HWND MakeWindow() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "OKTSample";
    EXPECT_NE(RegisterClassA(&wc), 0);
    return CreateWindowExA(0, "OKTSample", "Title", WS_CAPTION | WS_SYSMENU, 0, 0, 646, 505,
                           nullptr, nullptr, nullptr, nullptr);
  }
};

TEST_F(FakeWin32Test, RecordsWindowsAndCallsInOrder) {
  const HWND main = MakeWindow();
  ASSERT_NE(main, nullptr);
  // The control id 5 travels in the HMENU argument, as Win32 expects for child windows.
  const HWND button = CreateWindowExA(0, "button", "Play 1", WS_CHILD | WS_VISIBLE, 60, 0, 60, 28,
                                      main, reinterpret_cast<HMENU>(5), nullptr, nullptr);
  ShowWindow(main, SW_SHOWDEFAULT);
  const auto& windows = fake::win32::CreatedWindows();
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[1].hwnd, button);
  EXPECT_EQ(windows[1].className, "button");
  EXPECT_EQ(windows[1].title, "Play 1");
  EXPECT_EQ(windows[1].x, 60);
  EXPECT_EQ(windows[1].parent, main);
  EXPECT_EQ(windows[1].menu, reinterpret_cast<HMENU>(5));
  EXPECT_EQ(fake::CallNames(), (std::vector<std::string>{"RegisterClassA", "CreateWindowExA",
                                                         "CreateWindowExA", "ShowWindow"}));
  const fake::Call& create = fake::Calls()[1];
  EXPECT_EQ(create.text, "Title");
  // The numeric arguments are recorded in call order: extended style, style, x, y, width, height,
  // then parent and menu, both null here so 0. The title goes into `text`.
  EXPECT_EQ(create.args,
            (std::vector<std::int64_t>{0, WS_CAPTION | WS_SYSMENU, 0, 0, 646, 505, 0, 0}));
  ASSERT_EQ(fake::win32::RegisteredClasses().size(), 1u);
  EXPECT_EQ(fake::win32::RegisteredClasses()[0].className, "OKTSample");
  EXPECT_EQ(fake::win32::RegisteredClasses()[0].wc.hbrBackground,
            reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
  EXPECT_EQ(fake::win32::WindowProcOf(main), &Proc);
  // The class "button" was never registered here, so it has no procedure.
  EXPECT_EQ(fake::win32::WindowProcOf(button), nullptr);
}

TEST_F(FakeWin32Test, QueueDispatchesToTheClassProcedureAndQuitEndsTheLoop) {
  const HWND main = MakeWindow();
  // Proc destroys the window on WM_CLOSE, which brings WM_DESTROY and a quit with code 3.
  // GetMessageA then returns 0 and leaves that code in msg.wParam. The loop limit stops a hang.
  fake::win32::PostTestMessage(main, WM_COMMAND, 2, 0);
  fake::win32::PostTestMessage(main, WM_CLOSE, 0, 0);
  MSG msg;
  int loops = 0;
  while (GetMessageA(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    ASSERT_LT(++loops, 10);
  }
  EXPECT_EQ(msg.wParam, 3u);
  // The loop ended on a posted quit, not on an empty queue.
  EXPECT_FALSE(fake::win32::QueueRanDry());
  EXPECT_EQ(Seen(), (std::vector<UINT>{WM_COMMAND, WM_CLOSE, WM_DESTROY}));
  EXPECT_FALSE(fake::win32::IsLiveWindow(main));
  // Destroying an already destroyed window fails.
  EXPECT_FALSE(DestroyWindow(main));
}

TEST_F(FakeWin32Test, EmptyQueuesNeverHangALoop) {
  MSG msg;
  // An empty queue makes GetMessageA report WM_QUIT and marks the queue as run dry, instead of
  // blocking.
  EXPECT_FALSE(GetMessageA(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_TRUE(fake::win32::QueueRanDry());

  fake::win32::Reset();
  const HWND main = MakeWindow();
  int idleSteps = 0;
  // The hook gets the count of empty polls. With idleSteps expected to be 3, a message posted by
  // the hook is returned by that same poll: polls 3 and 5 deliver, and polls 1, 2 and 4 count as
  // idle.
  fake::win32::SetEmptyQueueHook([&](int polls) {
    if (polls == 3) fake::win32::PostTestMessage(main, WM_QUERYNEWPALETTE, 0, 0);
    if (polls == 5) PostQuitMessage(9);
  });
  for (;;) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) break;
      DispatchMessageA(&msg);
    } else {
      ++idleSteps;
    }
  }
  EXPECT_EQ(msg.wParam, 9u);
  EXPECT_EQ(idleSteps, 3);
  EXPECT_EQ(Seen(), (std::vector<UINT>{WM_QUERYNEWPALETTE}));

  fake::win32::Reset();
  fake::win32::SetEmptyQueueHook(nullptr);
  int polls = 0;
  while (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) ASSERT_LT(++polls, 20000);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_TRUE(fake::win32::QueueRanDry());
}

TEST_F(FakeWin32Test, ScriptedMetricsTextMetricsAndMessageBoxAnswers) {
  fake::win32::SetSystemMetric(SM_CYCAPTION, 23);
  EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 23);
  // An unscripted metric has a default, 4 for SM_CXFRAME.
  EXPECT_EQ(GetSystemMetrics(SM_CXFRAME), 4);
  fake::win32::SetTextMetrics(13, 2);
  const HDC dc = GetDC(nullptr);
  // SelectObject returns the previous object, and a fresh DC starts with SYSTEM_FONT.
  EXPECT_EQ(SelectObject(dc, GetStockObject(ANSI_FIXED_FONT)),
            fake::win32::StockObject(SYSTEM_FONT));
  TEXTMETRICA tm;
  ASSERT_TRUE(GetTextMetricsA(dc, &tm));
  EXPECT_EQ(tm.tmHeight, 13);
  EXPECT_EQ(tm.tmExternalLeading, 2);
  // The scripting setters are not logged. Calls 0 to 3 are the two GetSystemMetrics calls, GetDC
  // and GetStockObject.
  EXPECT_EQ(fake::Calls()[3].args, (std::vector<std::int64_t>{11}));  // GetStockObject(11)

  // Only the second box is scripted. The others here get IDRETRY for MB_RETRYCANCEL and IDOK for
  // MB_OK.
  fake::win32::ScriptMessageBoxAnswer(2, IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, "first", "Cap", MB_RETRYCANCEL), IDRETRY);
  EXPECT_EQ(MessageBoxA(nullptr, "second", "Cap", MB_RETRYCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, "third", "Cap", MB_OK | MB_ICONWARNING), IDOK);
  ASSERT_EQ(fake::win32::MessageBoxes().size(), 3u);
  EXPECT_EQ(fake::win32::MessageBoxes()[1].text, "second");
  EXPECT_EQ(fake::win32::MessageBoxes()[2].caption, "Cap");
  EXPECT_EQ(fake::win32::MessageBoxes()[2].type, static_cast<UINT>(MB_OK | MB_ICONWARNING));
}

TEST_F(FakeWin32Test, ScriptedFailuresByCallNumber) {
  // Failures are keyed by call number, counted per function from 1. Only the second
  // CreateWindowExA fails, while every RegisterClassA fails. ScriptResult sets the return value of
  // one numbered call the same way.
  fake::win32::FailCall("CreateWindowExA", 2);
  fake::win32::FailAlways("RegisterClassA");
  WNDCLASSA wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = "OKTSample";
  EXPECT_EQ(RegisterClassA(&wc), 0);
  EXPECT_NE(CreateWindowExA(0, "OKTSample", "a", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(CreateWindowExA(0, "OKTSample", "b", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  fake::win32::FailCall("GetTextMetricsA", 1);
  TEXTMETRICA tm;
  EXPECT_FALSE(GetTextMetricsA(GetDC(nullptr), &tm));
  fake::win32::FailCall("RealizePalette", 1);
  EXPECT_EQ(RealizePalette(nullptr), static_cast<UINT>(GDI_ERROR));
  fake::ScriptResult("RealizePalette", 2, 20);
  EXPECT_EQ(RealizePalette(nullptr), 20u);
}

TEST_F(FakeWin32Test, InMemoryFilesByWindowsPath) {
  // The content is stored under a slash path and opened with backslashes, so lookup goes through
  // the path mapping.
  fake::win32::SetFileContents("../avifiles/space.bmp", {'B', 'M', 1, 2, 3});
  const HANDLE f = CreateFileA("..\\avifiles\\space.bmp", GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  EXPECT_EQ(fake::win32::OpenFileCount(), 1);
  unsigned char buffer[8] = {};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(f, buffer, 4, &got, nullptr));
  EXPECT_EQ(got, 4u);
  // The file holds 5 bytes, so the second read of 4 gets only the last byte.
  ASSERT_TRUE(ReadFile(f, buffer + 4, 4, &got, nullptr));
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(buffer[4], 3);
  EXPECT_TRUE(CloseHandle(f));
  // A second close of the same handle fails, and the open-file count drops back to 0.
  EXPECT_FALSE(CloseHandle(f));
  EXPECT_EQ(fake::win32::OpenFileCount(), 0);
  EXPECT_EQ(CreateFileA("other.bmp", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(fake::Calls()[0].text, "..\\avifiles\\space.bmp");
}

TEST_F(FakeWin32Test, PalettesAndFormattingAreRecorded) {
  // LOGPALETTE bytes: version 0x300 little-endian, count 3, then three entries of red, green, blue
  // and flags.
  unsigned char buffer[4 + 4 * 3] = {0x00, 0x03, 3, 0, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};
  const HPALETTE palette = CreatePalette(reinterpret_cast<LOGPALETTE*>(buffer));
  ASSERT_NE(palette, nullptr);
  const auto entries = fake::win32::PaletteEntries(palette);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].peRed, 7);
  EXPECT_EQ(entries[2].peBlue, 9);
  EXPECT_EQ(fake::Calls()[0].args, (std::vector<std::int64_t>{0x300, 3}));
  const HDC dc = GetDC(nullptr);
  // SelectPalette returns the palette that was selected before: the stock default first, then the
  // one just selected.
  EXPECT_EQ(SelectPalette(dc, palette, FALSE), fake::win32::StockObject(DEFAULT_PALETTE));
  EXPECT_EQ(SelectPalette(dc, palette, FALSE), palette);

  char text[1024];
  // Returns the formatted length, 6, and logs the result text.
  EXPECT_EQ(wsprintfA(text, "Play %ld", 4L), 6);
  EXPECT_STREQ(text, "Play 4");
  EXPECT_EQ(fake::Calls().back().function, "wsprintfA");
  EXPECT_EQ(fake::Calls().back().text, "Play 4");
}

}  // namespace
