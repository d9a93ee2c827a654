// Recording fake of the Win32 subset: logs every call and answers from scripts.
#include "fake_win32.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <deque>
#include <map>
#include <set>

#include "../win32/win32_format.h"
#include "fake_log.h"

namespace fake::win32 {
namespace {

// An open in-memory file: its own copy of the bytes given to SetFileContents, and the read offset
// that ReadFile advances.
struct File {
  std::vector<std::uint8_t> bytes;
  std::size_t position = 0;
};

// What SelectObject and SelectPalette swap for one context. font holds whatever object was
// selected last, of any kind.
struct DeviceContext {
  HGDIOBJ font = nullptr;
  HPALETTE palette = nullptr;
};

// Empty polls after which PeekMessageA ends a loop under test by posting WM_QUIT itself.
constexpr int kEmptyPollLimit = 10000;

struct State {
  // Only the presence of a key counts: a (function, call number) key makes that numbered call
  // fail, matched against the shared log's call count.
  std::map<std::pair<std::string, int>, bool> failures;
  std::set<std::string> failAlways;
  // First in, first out. TakeMessage reads from the front; PostTestMessage and PushQuit append at
  // the back.
  std::deque<MSG> queue;
  std::function<void(int)> emptyHook;
  // Counts every empty poll of PeekMessageA or GetMessageA since Reset, across all loops.
  int emptyPolls = 0;
  // Set when GetMessageA finds the queue empty for good or PeekMessageA reaches the poll limit;
  // only Reset clears it.
  bool ranDry = false;
  // Class names are stored in lower case, so a window whose class name differs only in case finds
  // the same procedure. A later class of the same name replaces the procedure.
  std::map<std::string, WNDPROC> procs;  // by lower-case class name
  std::vector<RegisteredClass> classes;
  std::vector<CreatedWindow> windows;
  // Handles of created windows not yet destroyed; DestroyWindow removes a handle before it sends
  // WM_DESTROY.
  std::set<std::uintptr_t> live;
  // Indices missing from this map read as 0 in GetSystemMetrics.
  std::map<int, int> metrics{{SM_CXSCREEN, 640}, {SM_CYSCREEN, 480}, {SM_CYCAPTION, 19},
                             {SM_CXBORDER, 1},   {SM_CYBORDER, 1},   {SM_CXFRAME, 4},
                             {SM_CYFRAME, 4}};
  LONG textHeight = 16;
  LONG textExternalLeading = 0;
  std::vector<ShownMessageBox> boxes;
  // Keyed by the handle's integer value, as are contexts and files.
  std::map<std::uintptr_t, std::vector<PALETTEENTRY>> palettes;
  std::map<std::uintptr_t, DeviceContext> contexts;
  std::map<std::string, std::vector<std::uint8_t>> fileContents;
  std::map<std::uintptr_t, File> files;
};

State& S() {
  static State state;
  return state;
}

std::int64_t H(const void* handle) {
  return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(handle));
}

template <typename T>
T NewHandle() {
  // Takes its value from the shared fake::NextHandle counter, so a window, context or file handle
  // never equals a kit handle handed out since the last Reset.
  return reinterpret_cast<T>(static_cast<std::uintptr_t>(fake::NextHandle()));
}

std::string Lower(const std::string& text) {
  std::string s = text;
  // The cast to unsigned char keeps tolower defined for bytes above 127.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string MapPath(const std::string& path) {
  std::string mapped = path;
  // Only the separators are mapped and case is kept, so paths that differ in case are different
  // files.
  std::replace(mapped.begin(), mapped.end(), '\\', '/');
  return mapped;
}

// Logs the call and tells whether it is scripted to fail.
bool Log(const std::string& function, std::vector<std::int64_t> args, std::string text = {}) {
  // The scripted result of fake::Record is ignored here. Failure comes only from FailCall and
  // FailAlways, checked against the call number just recorded.
  fake::Record(function, std::move(args), std::move(text));
  const State& s = S();
  return s.failAlways.count(function) != 0 ||
         s.failures.count({function, fake::CallCount(function)}) != 0;
}

// Returns false only when the queue is still empty after the hook has run. With remove false, the
// message stays at the front, as a PM_NOREMOVE peek sees it.
bool TakeMessage(MSG* out, bool remove) {
  State& s = S();
  if (s.queue.empty()) {
    ++s.emptyPolls;
    // The hook gets the running count, so a hook that posts WM_QUIT on its third empty poll has
    // that message delivered at once by the recheck below.
    if (s.emptyHook) s.emptyHook(s.emptyPolls);
    if (s.queue.empty()) return false;
  }
  *out = s.queue.front();
  if (remove) s.queue.pop_front();
  return true;
}

void PushQuit(int code) {
  MSG quit{};
  quit.message = WM_QUIT;
  quit.wParam = static_cast<WPARAM>(code);
  S().queue.push_back(quit);
}

HGDIOBJ StockHandle(int index) {
  // A fixed handle per index, so GetStockObject, StockObject and the defaults of GetDC agree.
  return reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(0x7F000000u + index));
}

}  // namespace

void Reset() {
  // Replacing the whole state also clears the hook, the empty-poll count and ranDry, and restores
  // the default system and text metrics.
  S() = State();
}

void FailCall(const std::string& function, int callNumber) {
  S().failures[{function, callNumber}] = true;
}

void FailAlways(const std::string& function) {
  S().failAlways.insert(function);
}

void PostTestMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG msg{};
  msg.hwnd = hwnd;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  S().queue.push_back(msg);
}

std::size_t PendingMessages() {
  return S().queue.size();
}

void SetEmptyQueueHook(std::function<void(int emptyPolls)> hook) {
  S().emptyHook = std::move(hook);
}

bool QueueRanDry() {
  return S().ranDry;
}

WNDPROC WindowProcOf(HWND hwnd) {
  for (const CreatedWindow& w : S().windows) {
    if (w.hwnd != hwnd) continue;
    // Finds the first window with this handle, then its class procedure. A class that was never
    // registered, such as "button", gives null.
    auto it = S().procs.find(Lower(w.className));
    return it == S().procs.end() ? nullptr : it->second;
  }
  return nullptr;
}

const std::vector<CreatedWindow>& CreatedWindows() {
  return S().windows;
}

bool IsLiveWindow(HWND hwnd) {
  return S().live.count(reinterpret_cast<std::uintptr_t>(hwnd)) != 0;
}

const std::vector<RegisteredClass>& RegisteredClasses() {
  return S().classes;
}

void SetSystemMetric(int index, int value) {
  S().metrics[index] = value;
}

void SetTextMetrics(LONG tmHeight, LONG tmExternalLeading) {
  S().textHeight = tmHeight;
  S().textExternalLeading = tmExternalLeading;
}

void ScriptMessageBoxAnswer(int callNumber, int answer) {
  // Goes through the shared result script, which MessageBoxA returns when it is nonzero.
  fake::ScriptResult("MessageBoxA", callNumber, answer);
}

const std::vector<ShownMessageBox>& MessageBoxes() {
  return S().boxes;
}

HGDIOBJ StockObject(int index) {
  return StockHandle(index);
}

std::vector<PALETTEENTRY> PaletteEntries(HPALETTE palette) {
  auto it = S().palettes.find(reinterpret_cast<std::uintptr_t>(palette));
  return it == S().palettes.end() ? std::vector<PALETTEENTRY>{} : it->second;
}

void SetFileContents(const std::string& path, std::vector<std::uint8_t> bytes) {
  S().fileContents[MapPath(path)] = std::move(bytes);
}

int OpenFileCount() {
  return static_cast<int>(S().files.size());
}

}  // namespace fake::win32

using namespace fake::win32;

int Win32FormatList(LPSTR buffer, LPCSTR format, const Win32FormatArg* args, std::size_t count) {
  // Formats with the platform formatter, so the logged text matches what the program would
  // produce. Only the formatted result is logged, with no numeric arguments.
  const int length = win32::FormatToBuffer(buffer, format, args, count);
  fake::Record("wsprintfA", {}, buffer != nullptr ? std::string(buffer) : std::string());
  return length;
}

extern "C" {

ATOM WINAPI RegisterClassA(const WNDCLASSA* wc) {
  // A null class is still logged, with no arguments, so the call numbers stay in step.
  if (wc == nullptr) {
    Log("RegisterClassA", {});
    return 0;
  }
  const std::string name = wc->lpszClassName != nullptr ? wc->lpszClassName : "";
  if (Log("RegisterClassA",
          {wc->style, wc->cbClsExtra, wc->cbWndExtra, H(wc->hInstance), H(wc->hIcon),
           H(wc->hCursor), H(wc->hbrBackground)},
          name)) {
    return 0;
  }
  RegisteredClass record{name, *wc};
  // The caller's string pointers are not kept, since they may not outlive the call; className
  // holds a copy of the name instead.
  record.wc.lpszClassName = nullptr;
  record.wc.lpszMenuName = nullptr;
  S().classes.push_back(record);
  S().procs[Lower(name)] = wc->lpfnWndProc;
  // The atom counts registrations from 0xC001, so the second class gets 0xC002. A failed
  // registration adds nothing.
  return static_cast<ATOM>(0xC000 + S().classes.size());
}

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                            int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                            HINSTANCE hInstance, LPVOID lpParam) {
  (void)hInstance;
  (void)lpParam;
  const std::string title = lpWindowName != nullptr ? lpWindowName : "";
  // A failed creation is logged but is not added to CreatedWindows or to the live set.
  if (Log("CreateWindowExA", {dwExStyle, dwStyle, X, Y, nWidth, nHeight, H(hWndParent), H(hMenu)},
          title)) {
    return nullptr;
  }
  const HWND hwnd = NewHandle<HWND>();
  S().windows.push_back(CreatedWindow{hwnd, lpClassName != nullptr ? lpClassName : "", title,
                                      dwExStyle, dwStyle, X, Y, nWidth, nHeight, hWndParent,
                                      hMenu});
  S().live.insert(reinterpret_cast<std::uintptr_t>(hwnd));
  return hwnd;
}

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
  // Answers from fake::ScriptResult rather than FailCall; unscripted, the result is 0, which gives
  // FALSE.
  return fake::Record("ShowWindow", {H(hWnd), nCmdShow}) != 0 ? TRUE : FALSE;
}

BOOL WINAPI UpdateWindow(HWND hWnd) {
  return Log("UpdateWindow", {H(hWnd)}) ? FALSE : TRUE;
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
  // Unknown or already destroyed windows give FALSE without WM_DESTROY, so a second destroy sends
  // nothing.
  if (Log("DestroyWindow", {H(hWnd)}) || !IsLiveWindow(hWnd)) return FALSE;
  // The window leaves the live set before WM_DESTROY, so from then on the procedure's calls and
  // DispatchMessageA treat it as gone.
  S().live.erase(reinterpret_cast<std::uintptr_t>(hWnd));
  if (WNDPROC proc = WindowProcOf(hWnd)) proc(hWnd, WM_DESTROY, 0, 0);
  return TRUE;
}

int WINAPI GetSystemMetrics(int nIndex) {
  if (Log("GetSystemMetrics", {nIndex})) return 0;
  auto it = S().metrics.find(nIndex);
  return it == S().metrics.end() ? 0 : it->second;
}

HDC WINAPI GetDC(HWND hWnd) {
  if (Log("GetDC", {H(hWnd)})) return nullptr;
  const HDC hdc = NewHandle<HDC>();
  // Each context starts with the stock system font and the default palette, which the first
  // SelectObject or SelectPalette returns.
  S().contexts[reinterpret_cast<std::uintptr_t>(hdc)] =
      DeviceContext{StockHandle(SYSTEM_FONT), static_cast<HPALETTE>(StockHandle(DEFAULT_PALETTE))};
  return hdc;
}

int WINAPI ReleaseDC(HWND hWnd, HDC hDC) {
  if (Log("ReleaseDC", {H(hWnd), H(hDC)})) return 0;
  // Returns 1 only for a context made by GetDC and not yet released; releasing it twice gives 0.
  return S().contexts.erase(reinterpret_cast<std::uintptr_t>(hDC)) != 0 ? 1 : 0;
}

HGDIOBJ WINAPI GetStockObject(int i) {
  if (Log("GetStockObject", {i})) return nullptr;
  return StockHandle(i);
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
  if (Log("SelectObject", {H(hdc), H(h)})) return nullptr;
  auto it = S().contexts.find(reinterpret_cast<std::uintptr_t>(hdc));
  // An unknown context yields null, and the object is not remembered.
  if (it == S().contexts.end()) return nullptr;
  HGDIOBJ previous = it->second.font;
  it->second.font = h;
  return previous;
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
  return Log("DeleteObject", {H(ho)}) ? FALSE : TRUE;
}

BOOL WINAPI GetTextMetricsA(HDC hdc, LPTEXTMETRICA lptm) {
  const bool fail = Log("GetTextMetricsA", {H(hdc)});
  // The call is logged even when lptm is null, and a failing call still zeroes the structure.
  if (lptm == nullptr) return FALSE;
  *lptm = TEXTMETRICA{};
  if (fail) return FALSE;
  lptm->tmHeight = S().textHeight;
  lptm->tmExternalLeading = S().textExternalLeading;
  // Ascent is four fifths of the height in integer division: a height of 16 gives ascent 12 and
  // descent 4, and 17 gives 13 and 4.
  lptm->tmAscent = S().textHeight * 4 / 5;
  lptm->tmDescent = S().textHeight - lptm->tmAscent;
  lptm->tmAveCharWidth = 8;
  lptm->tmMaxCharWidth = 8;
  lptm->tmWeight = FW_NORMAL;
  lptm->tmPitchAndFamily = FF_MODERN;
  return TRUE;
}

BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  // -1 is GetMessage's error value, used for a scripted failure or a null message.
  if (Log("GetMessageA", {H(hWnd), wMsgFilterMin, wMsgFilterMax})) return -1;
  if (lpMsg == nullptr) return -1;
  // The fake WM_QUIT is not queued: the loop ends here, and a later call polls the queue again.
  if (!TakeMessage(lpMsg, true)) {
    // An empty queue would block for ever: end the loop as WM_QUIT with code 0 would.
    S().ranDry = true;
    *lpMsg = MSG{};
    lpMsg->message = WM_QUIT;
    return FALSE;
  }
  // A queued WM_QUIT also returns FALSE, with its wParam as the exit code.
  return lpMsg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                         UINT wRemoveMsg) {
  if (Log("PeekMessageA", {H(hWnd), wMsgFilterMin, wMsgFilterMax, wRemoveMsg})) return FALSE;
  if (lpMsg == nullptr) return FALSE;
  if (TakeMessage(lpMsg, (wRemoveMsg & PM_REMOVE) != 0)) return TRUE;
  // Once the limit is reached, every further empty peek appends a WM_QUIT, which the next peek
  // returns. GetMessageA's empty polls count toward the limit too.
  if (S().emptyPolls >= kEmptyPollLimit) {
    S().ranDry = true;
    PushQuit(0);
  }
  return FALSE;
}

BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
  // A null message is not logged. FALSE is returned on every path, as when no character message is
  // produced.
  if (lpMsg == nullptr) return FALSE;
  Log("TranslateMessage",
      {H(lpMsg->hwnd), lpMsg->message, static_cast<std::int64_t>(lpMsg->wParam), lpMsg->lParam});
  return FALSE;
}

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
  if (lpMsg == nullptr) return 0;
  if (Log("DispatchMessageA", {H(lpMsg->hwnd), lpMsg->message,
                               static_cast<std::int64_t>(lpMsg->wParam), lpMsg->lParam})) {
    return 0;
  }
  // Messages to unknown or destroyed windows are logged but reach no procedure, and a window
  // without a procedure gives 0.
  if (!IsLiveWindow(lpMsg->hwnd)) return 0;
  WNDPROC proc = WindowProcOf(lpMsg->hwnd);
  return proc != nullptr ? proc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam) : 0;
}

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  // Returns the scripted result, 0 when there is none, and does no default handling.
  return fake::Record("DefWindowProcA", {H(hWnd), Msg, static_cast<std::int64_t>(wParam), lParam});
}

void WINAPI PostQuitMessage(int nExitCode) {
  Log("PostQuitMessage", {nExitCode});
  // WM_QUIT is appended even when the call is scripted to fail, behind any messages already
  // waiting.
  PushQuit(nExitCode);
}

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  const std::string text = lpText != nullptr ? lpText : "";
  // Recorded once here and checked for failure by hand instead of through Log, because Log would
  // record the call a second time and the scripted answer is needed below.
  const std::int32_t scripted = fake::Record("MessageBoxA", {H(hWnd), uType}, text);
  // The box is kept even when the call is scripted to fail, so tests see what would have been
  // shown.
  S().boxes.push_back(ShownMessageBox{hWnd, text, lpCaption != nullptr ? lpCaption : "", uType});
  if (S().failAlways.count("MessageBoxA") != 0 ||
      S().failures.count({"MessageBoxA", fake::CallCount("MessageBoxA")}) != 0) {
    return 0;
  }
  if (scripted != 0) return scripted;
  // The unscripted answer is the type's first button: MB_YESNO gives IDYES, and MB_OK or any other
  // type gives IDOK.
  switch (uType & MB_TYPEMASK) {
    case MB_ABORTRETRYIGNORE:
      return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO:
      return IDYES;
    case MB_RETRYCANCEL:
      return IDRETRY;
    default:
      return IDOK;
  }
}

HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName) {
  // Only integer resource ids are logged; a string name is logged as 0 and its text is not kept.
  const std::int64_t id =
      IS_INTRESOURCE(lpIconName)
          ? static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(lpIconName))
          : 0;
  if (Log("LoadIconA", {H(hInstance), id})) return nullptr;
  return NewHandle<HICON>();
}

HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
  const std::int64_t id =
      IS_INTRESOURCE(lpCursorName)
          ? static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(lpCursorName))
          : 0;
  if (Log("LoadCursorA", {H(hInstance), id})) return nullptr;
  return NewHandle<HCURSOR>();
}

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  (void)lpSecurityAttributes;
  (void)hTemplateFile;
  const std::string path = lpFileName != nullptr ? lpFileName : "";
  // Access, share mode and disposition are only logged; any path with contents opens for reading
  // from its start.
  if (Log("CreateFileA",
          {dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlagsAndAttributes}, path)) {
    return INVALID_HANDLE_VALUE;
  }
  auto it = S().fileContents.find(MapPath(path));
  // A path without contents fails after the call has been logged.
  if (it == S().fileContents.end()) return INVALID_HANDLE_VALUE;
  const HANDLE h = NewHandle<HANDLE>();
  // Each open copies the bytes and starts at offset 0, so two handles to one file read
  // independently.
  S().files[reinterpret_cast<std::uintptr_t>(h)] = File{it->second, 0};
  return h;
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                     LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
  // Cleared first, so every FALSE return reports 0 bytes read.
  if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = 0;
  if (Log("ReadFile", {H(hFile), nNumberOfBytesToRead}) || lpOverlapped != nullptr) return FALSE;
  auto it = S().files.find(reinterpret_cast<std::uintptr_t>(hFile));
  if (it == S().files.end()) return FALSE;
  File& f = it->second;
  // Reads at most what remains: a 10-byte file at offset 8 asked for 4 bytes gives 2, and a read
  // at the end gives 0 with TRUE.
  const std::size_t n = std::min<std::size_t>(nNumberOfBytesToRead, f.bytes.size() - f.position);
  if (n > 0) {
    // A null buffer fails only when there is something to copy.
    if (lpBuffer == nullptr) return FALSE;
    std::memcpy(lpBuffer, f.bytes.data() + f.position, n);
  }
  f.position += n;
  if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = static_cast<DWORD>(n);
  return TRUE;
}

BOOL WINAPI CloseHandle(HANDLE hObject) {
  if (Log("CloseHandle", {H(hObject)})) return FALSE;
  // Only handles from CreateFileA are tracked, so closing any other handle, or closing a file
  // twice, gives FALSE.
  return S().files.erase(reinterpret_cast<std::uintptr_t>(hObject)) != 0 ? TRUE : FALSE;
}

HPALETTE WINAPI CreatePalette(const LOGPALETTE* plpal) {
  if (plpal == nullptr) {
    Log("CreatePalette", {});
    return nullptr;
  }
  // Logs the version and the entry count, then reads palNumEntries entries starting at
  // palPalEntry, so the caller must supply that many.
  if (Log("CreatePalette", {plpal->palVersion, plpal->palNumEntries})) return nullptr;
  const HPALETTE palette = NewHandle<HPALETTE>();
  const auto* entries = reinterpret_cast<const PALETTEENTRY*>(
      reinterpret_cast<const unsigned char*>(plpal) + offsetof(LOGPALETTE, palPalEntry));
  S().palettes[reinterpret_cast<std::uintptr_t>(palette)] =
      std::vector<PALETTEENTRY>(entries, entries + plpal->palNumEntries);
  return palette;
}

HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE hPal, BOOL bForceBkgd) {
  if (Log("SelectPalette", {H(hdc), H(hPal), bForceBkgd})) return nullptr;
  auto it = S().contexts.find(reinterpret_cast<std::uintptr_t>(hdc));
  // Unlike SelectObject, an unknown context yields the stock default palette.
  if (it == S().contexts.end()) return static_cast<HPALETTE>(StockHandle(DEFAULT_PALETTE));
  HPALETTE previous = it->second.palette;
  it->second.palette = hPal;
  return previous;
}

UINT WINAPI RealizePalette(HDC hdc) {
  // Checked by hand like MessageBoxA, so the call is recorded once and its scripted result can be
  // returned.
  const std::int32_t scripted = fake::Record("RealizePalette", {H(hdc)});
  if (S().failAlways.count("RealizePalette") != 0 ||
      S().failures.count({"RealizePalette", fake::CallCount("RealizePalette")}) != 0) {
    return GDI_ERROR;
  }
  // Unscripted, it reports 0 entries realized; a scripted failure gives GDI_ERROR instead.
  return static_cast<UINT>(scripted);
}

BOOL WINAPI UnrealizeObject(HGDIOBJ h) {
  return Log("UnrealizeObject", {H(h)}) ? FALSE : TRUE;
}

}  // extern "C"
