// A fixture for tests of the real Win32 layer: SDL's dummy drivers, a recording window class,
// and a fresh layer for every test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "win32_layer.h"

namespace win32_test {

struct Received {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

inline std::vector<Received>& Log() {
  static std::vector<Received> log;
  return log;
}

// What the recording procedure does besides recording.
inline LRESULT& CreateResult() {
  static LRESULT result = 0;
  return result;
}
// The class name and size WM_CREATE carried last (its record lives only during the call).
inline std::string& CreatedClass() {
  static std::string name;
  return name;
}
inline int& CreatedWidth() {
  static int width = 0;
  return width;
}
inline int& QuitCode() {
  static int code = 0;
  return code;
}

inline LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Log().push_back(Received{hwnd, message, wParam, lParam});
  switch (message) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      CreatedClass() = cs != nullptr && cs->lpszClass != nullptr ? cs->lpszClass : "";
      CreatedWidth() = cs != nullptr ? cs->cx : -1;
      return CreateResult();
    }
    case WM_DESTROY:
      PostQuitMessage(QuitCode());
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// The messages of one kind the procedure received, in order.
inline std::vector<Received> Messages(UINT message) {
  std::vector<Received> out;
  for (const Received& r : Log()) {
    if (r.message == message) out.push_back(r);
  }
  return out;
}

inline constexpr const char* kClassName = "RecordingClass";

class Win32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Log().clear();
    CreateResult() = 0;
    QuitCode() = 0;
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kClassName;
    ASSERT_NE(RegisterClassA(&wc), 0);
  }
  void TearDown() override { win32::ShutdownLayer(); }

  // A captioned top-level window whose client area is width x height.
  static HWND CreateMain(int width, int height) {
    const int outerWidth = 2 * GetSystemMetrics(SM_CXBORDER) + GetSystemMetrics(SM_CXFRAME) + width;
    const int outerHeight = 2 * GetSystemMetrics(SM_CYBORDER) + GetSystemMetrics(SM_CYFRAME) +
                            GetSystemMetrics(SM_CYCAPTION) + height;
    return CreateWindowExA(0, kClassName, "Test Window", WS_CAPTION | WS_SYSMENU, 0, 0, outerWidth,
                           outerHeight, nullptr, nullptr, nullptr, nullptr);
  }

  static HWND CreateButton(HWND parent, const char* caption, int x, int y, int w, int h, int id) {
    return CreateWindowExA(0, "button", caption, WS_CHILD | WS_VISIBLE, x, y, w, h, parent,
                           reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), nullptr,
                           nullptr);
  }

  // Dispatches every waiting message, the way a PeekMessageA loop does; returns WM_QUIT's code
  // or -1 when no WM_QUIT came.
  static int DispatchAll() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) return static_cast<int>(msg.wParam);
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    return -1;
  }

  static Uint32 SdlId(HWND window) { return SDL_GetWindowID(win32::SdlWindowOf(window)); }

  static void PushWindowEvent(HWND window, SDL_WindowEventID event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SdlId(window);
    e.window.event = static_cast<Uint8>(event);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }

  static void PushMouse(HWND window, bool down, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = SdlId(window);
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
};

}  // namespace win32_test
