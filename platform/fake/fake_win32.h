// Test controls of the recording fake of the Win32 subset (platform_fake).
//
// Every function of windows.h is faked: it logs its call through fake::Record (so Win32 and kit
// calls share one ordered log) and returns a plausible success value unless a failure is
// scripted with FailCall/FailAlways. Logged arguments, in order (handles as their integer value,
// strings in the call's text):
//   RegisterClassA   {style, cbClsExtra, cbWndExtra, hInstance, hIcon, hCursor, hbrBackground}
//                    text: class name
//   CreateWindowExA  {exStyle, style, x, y, width, height, parent, hMenu (the child id)}
//                    text: window title
//   ShowWindow {hwnd, cmd}   UpdateWindow {hwnd}   DestroyWindow {hwnd}
//   GetSystemMetrics {index} GetDC {hwnd}   ReleaseDC {hwnd, hdc}
//   GetStockObject {index}   SelectObject {hdc, object}   DeleteObject {object}
//   GetTextMetricsA {hdc}    wsprintfA {} text: the formatted result
//   GetMessageA {hwnd, min, max}   PeekMessageA {hwnd, min, max, remove}
//   TranslateMessage / DispatchMessageA / DefWindowProcA {hwnd, message, wParam, lParam}
//   PostQuitMessage {code}   MessageBoxA {owner, type} text: the message text
//   LoadIconA / LoadCursorA {hInstance, resource id (or 0 for a string name)}
//   CreateFileA {access, share, disposition, flags} text: the path as given
//   ReadFile {handle, bytes asked}   CloseHandle {handle}
//   CreatePalette {version, entry count}   SelectPalette {hdc, palette, forceBackground}
//   RealizePalette {hdc}   UnrealizeObject {object}
//
// Defaults: RegisterClassA returns a new atom; CreateWindowExA, GetDC, LoadIconA, LoadCursorA,
// CreatePalette and CreateFileA new handles (from fake::NextHandle); ShowWindow, RealizePalette
// and DefWindowProcA their fake::ScriptResult value (0 when none); other BOOL functions TRUE;
// ReleaseDC 1; GetStockObject a fixed handle per index (StockObject); SelectObject and
// SelectPalette the context's previous object (at first the stock SYSTEM_FONT or
// DEFAULT_PALETTE); MessageBoxA its first button (IDOK, IDABORT, IDYES or IDRETRY) unless a
// nonzero answer is scripted with fake::ScriptResult("MessageBoxA", callNumber, IDCANCEL) (or
// ScriptMessageBoxAnswer).
// Unlike the real layer, CreateWindowExA sends no WM_CREATE, and the fake queue makes no WM_PAINT
// or activation messages of its own: tests post what they need. DestroyWindow sends WM_DESTROY
// to the window's procedure; DispatchMessageA ignores windows that are not live.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../win32/windows.h"

namespace fake::win32 {

// Forgets windows, classes, the queue, files, scripts and metrics of the Win32 fake. Call it
// together with fake::Reset() before each test.
void Reset();

// The call number `callNumber` (1-based) of `function` returns its failure value (0, NULL, FALSE,
// INVALID_HANDLE_VALUE or GDI_ERROR); FailAlways makes every call fail.
void FailCall(const std::string& function, int callNumber);
void FailAlways(const std::string& function);

// Message queue taken by PeekMessageA and GetMessageA (first in, first out). PostQuitMessage
// appends WM_QUIT. DispatchMessageA and DestroyWindow (WM_DESTROY) call the procedure of the
// window's registered class.
void PostTestMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Messages still waiting.
std::size_t PendingMessages();
// Called each time PeekMessageA or GetMessageA finds the queue empty, with the count of such
// polls since Reset; it may post messages (PostTestMessage, PostQuitMessage). When the queue stays
// empty, GetMessageA returns 0 as for WM_QUIT with code 0, and PeekMessageA posts WM_QUIT with
// code 0 itself once 10,000 polls have found the queue empty, so a loop under test cannot hang;
// QueueRanDry() then tells it happened.
void SetEmptyQueueHook(std::function<void(int emptyPolls)> hook);
bool QueueRanDry();

// The procedure registered for the window's class; NULL for unknown windows and for "button"
// children.
WNDPROC WindowProcOf(HWND hwnd);

// What CreateWindowExA was given, in creation order.
struct CreatedWindow {
  HWND hwnd;
  std::string className;
  std::string title;
  DWORD exStyle;
  DWORD style;
  int x, y, width, height;
  HWND parent;
  HMENU menu;  // the control id of a child
};
const std::vector<CreatedWindow>& CreatedWindows();
// Whether the window exists and has not been destroyed.
bool IsLiveWindow(HWND hwnd);

// What RegisterClassA was given (the two string pointers are not kept: see className).
struct RegisteredClass {
  std::string className;
  WNDCLASSA wc;
};
const std::vector<RegisteredClass>& RegisteredClasses();

// GetSystemMetrics returns `value` for `index` (defaults: the real layer's values, 1 for the
// borders, 4 for the frames, 19 for the caption, 640 x 480 for the screen, 0 for the rest).
void SetSystemMetric(int index, int value);
// GetTextMetricsA reports these (defaults: tmHeight 16, tmExternalLeading 0); other fields are
// filled with plausible fixed values.
void SetTextMetrics(LONG tmHeight, LONG tmExternalLeading);

// The answer of the `callNumber`-th MessageBoxA.
void ScriptMessageBoxAnswer(int callNumber, int answer);
struct ShownMessageBox {
  HWND owner;
  std::string text;
  std::string caption;
  UINT type;
};
const std::vector<ShownMessageBox>& MessageBoxes();

// The handle GetStockObject returns for `index`.
HGDIOBJ StockObject(int index);
// The entries given to CreatePalette for `palette` (empty when unknown).
std::vector<PALETTEENTRY> PaletteEntries(HPALETTE palette);

// In-memory files for CreateFileA and ReadFile, by the path as the program names it (after
// mapping backslashes to slashes, so "..\\a\\b.bmp" and "../a/b.bmp" are the same file). A path
// that was not given fails to open.
void SetFileContents(const std::string& path, std::vector<std::uint8_t> bytes);
// Handles opened by CreateFileA and not closed yet.
int OpenFileCount();

}  // namespace fake::win32
