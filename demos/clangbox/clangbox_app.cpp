/*
 * A window with a row of "Play" buttons, each playing its own sound file through a small pool of
 * audio players. Every function shares g_state. WinMain registers the window class, creates the
 * window (which sets mainWindow, needed by the audio setup), starts audio, then runs the message
 * loop. MainWindowProc sends button clicks to PlayButtonSound and application activation changes
 * to HandleActivation. Both do nothing until AudioStartup sets audioReady, and AudioShutdown
 * clears it again on close.
 */
#include "clangbox_app.h"

#include <cstdlib>

namespace clangbox {

ProgramState g_state;

// Indexed by button id: AudioStartup loads file i into soundFiles[i], and button i plays it.
const char* const kSoundFiles[kButtonCount] = {
    "hcomet.wav", "hzip.wav",    "hgun.wav",    "hcrash.wav",
    "hzap.wav",   "hrocket.wav", "hscream.wav", "hplane.wav",
};

namespace {

constexpr char kClassName[] = "OKTSample";
constexpr char kTitle[] = "Clangbox";
constexpr char kErrorCaption[] = "Clangbox Error";
constexpr char kNoAudioText[] =
    "You must have an audio card with DirectSound\ninstalled to run this sample.";
constexpr char kDeviceTakenText[] =
    "Cannot reconnect the audio system because\nanother application has the wave device.\n"
    "Close the conflicting application and then\nclick on the retry button.  Otherwise, use\n"
    "the cancel button to abort this application.\n";
constexpr int kIconResource = 101;
constexpr int kButtonWidth = 60;
// Buttons sit side by side, each kButtonWidth wide, so the client area is exactly as wide as all
// of them together.
constexpr int kClientWidth = kButtonWidth * kButtonCount;
constexpr std::int32_t kSampleRate = 22050;
constexpr std::int32_t kChannels = 2;
constexpr std::int32_t kTimerPeriod = 15;

// Height of one line of the stock fixed font, including external leading; ButtonHeight uses it so
// the buttons scale with the font.
int FontLineHeight() {
  HDC dc = GetDC(nullptr);
  SelectObject(dc, GetStockObject(ANSI_FIXED_FONT));
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  ReleaseDC(nullptr, dc);
  return metrics.tmHeight + metrics.tmExternalLeading;
}

// Tries 16-bit samples first and falls back to 8-bit. The warning is shown only when both fail,
// and the status of the second try is returned.
std::int32_t OpenSystemAudio() {
  if (avSetSysAudioFormat(kSampleRate, 16, kChannels, g_state.mainWindow) == 0) return 0;
  const std::int32_t r = avSetSysAudioFormat(kSampleRate, 8, kChannels, g_state.mainWindow);
  if (r != 0) {
    MessageBoxA(g_state.mainWindow, kNoAudioText, kErrorCaption,
                MB_OK | MB_ICONWARNING | MB_TASKMODAL);
  }
  return r;
}

// A player counts as free when it reports nothing to play, or when the status query succeeds with
// a value of 0.
bool IsIdle(KOBJECT player) {
  std::int32_t value = 0;
  const std::int32_t status = avGetStatus(player, 0, &value);
  return status == kStatusNothingToPlay || (status == 0 && value == 0);
}

// Round-robin step: the last player index wraps back to 0.
std::uint16_t NextIndex(unsigned player) {
  return static_cast<std::uint16_t>((player + 1) % kPlayerCount);
}

// Only the device-taken and no-device answers lead to the retry prompt; any other failure ends the
// program at once.
void ReconnectAudio() {
  for (;;) {
    const std::int32_t r = avReconnectSysAudio();
    if (r == 0) break;
    if (r != kReconnectDeviceTaken && r != kReconnectNoDevice) std::exit(1);
    // A box that cannot be shown answers 0: treat it as Cancel rather than retry forever.
    const int answer = MessageBoxA(nullptr, kDeviceTakenText, kErrorCaption,
                                   MB_RETRYCANCEL | MB_ICONWARNING | MB_TASKMODAL);
    if (answer == IDCANCEL || answer == 0) std::exit(1);
  }
  g_state.audioConnected = true;
}

void DisconnectAudio() {
  if (avDisconnectSysAudio() != 0) std::exit(1);
  g_state.audioConnected = false;
}

}  // namespace

// Seven quarters of a line, using integer division: a 16-pixel line gives 28 pixels.
int ButtonHeight(int lineHeight) {
  return (7 * lineHeight) / 4;
}

// The outer size adds the borders, frame and caption to the buttons' combined width and height.
// Each button's child id is its index, passed as HMENU, and it comes back as LOWORD(wParam) in
// WM_COMMAND.
bool CreateMainWindow(HINSTANCE instance, int showCommand) {
  const int buttonHeight = ButtonHeight(FontLineHeight());
  const int width = 2 * GetSystemMetrics(SM_CXBORDER) + GetSystemMetrics(SM_CXFRAME) + kClientWidth;
  const int height = 2 * GetSystemMetrics(SM_CYBORDER) + GetSystemMetrics(SM_CYFRAME) +
                     GetSystemMetrics(SM_CYCAPTION) + buttonHeight;
  g_state.mainWindow =
      CreateWindowExA(0, kClassName, kTitle, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, width,
                      height, nullptr, nullptr, instance, nullptr);
  if (!g_state.mainWindow) return false;
  for (int i = 0; i < kButtonCount; ++i) {
    char caption[1024];  // wsprintfA writes into buffers of up to 1,024 bytes
    wsprintfA(caption, "Play %ld", static_cast<long>(i + 1));
    CreateWindowExA(0, "button", caption, WS_CHILD | WS_VISIBLE, kButtonWidth * i, 0, kButtonWidth,
                    buttonHeight, g_state.mainWindow,
                    reinterpret_cast<HMENU>(static_cast<std::intptr_t>(i)), instance, nullptr);
  }
  ShowWindow(g_state.mainWindow, showCommand);
  UpdateWindow(g_state.mainWindow);
  return true;
}

// Stops at the first nonzero status and returns it. audioReady is set only after every step
// succeeds.
std::int32_t AudioStartup() {
  ProgramState& s = g_state;
  if (std::int32_t r = OpenSystemAudio()) return r;
  if (std::int32_t r = timerCreate(kTimerPeriod, &s.timer)) return r;
  if (std::int32_t r = avSetSysDefaultTimer(s.timer)) return r;
  for (int i = 0; i < kButtonCount; ++i) {
    if (std::int32_t r = hfilCreate(&s.soundFiles[i])) return r;
    if (std::int32_t r = hfilLoad(s.soundFiles[i], kSoundFiles[i])) return r;
  }
  for (KOBJECT& player : s.players) {
    if (std::int32_t r = avCreate(&player)) return r;
  }
  s.audioReady = true;
  return 0;
}

// Scans at most kPlayerCount players, starting at nextPlayer, for a free one, and drops the click
// if none is free. After a successful play, nextPlayer points past the player used. For example,
// if nextPlayer is busy and the one after it is free, that one plays and nextPlayer moves one past
// it.
void PlayButtonSound(unsigned id) {
  ProgramState& s = g_state;
  if (!s.audioReady || id >= kButtonCount) return;
  int idle = -1;
  for (int tries = 0; tries < kPlayerCount; ++tries) {
    if (IsIdle(s.players[s.nextPlayer])) {
      idle = s.nextPlayer;
      break;
    }
    s.nextPlayer = NextIndex(s.nextPlayer);
  }
  if (idle < 0) return;
  if (avSetData(s.players[idle], s.soundFiles[id], 0, 0) != 0) return;
  if (avPlay(s.players[idle], 0, 0, 0) != 0) return;
  s.nextPlayer = NextIndex(static_cast<unsigned>(idle));
}

// Reconnects when the application gains focus and disconnects when it loses focus, but only after
// startup and only when the connection state actually changes.
void HandleActivation(bool active) {
  ProgramState& s = g_state;
  // A message box shown below runs its own message loop; an activation arriving through it
  // must not start a second reconnection.
  if (s.inActivation) return;
  s.inActivation = true;
  if (s.audioReady) {
    if (active && !s.audioConnected) ReconnectAudio();
    if (!active && s.audioConnected) DisconnectAudio();
  }
  s.inActivation = false;
}

// Releases the players, then the sound files, then the timer and the audio system. It stops at the
// first failure, leaving audioReady set.
std::int32_t AudioShutdown() {
  ProgramState& s = g_state;
  if (!s.audioReady) return 0;
  for (KOBJECT player : s.players) {
    if (std::int32_t r = avDelete(player)) return r;
  }
  for (OFILE file : s.soundFiles) {
    if (std::int32_t r = hfilDelete(file)) return r;
  }
  if (std::int32_t r = timerDelete(s.timer)) return r;
  if (std::int32_t r = avDestroySys(0)) return r;
  s.audioReady = false;
  return 0;
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_CLOSE:
      (void)AudioShutdown();
      DestroyWindow(g_state.mainWindow);
      return 0;
    case WM_ACTIVATEAPP:
      HandleActivation(wParam != 0);
      return 0;
    case WM_COMMAND:
      // Clicks from the buttons carry their index here; PlayButtonSound ignores any id of
      // kButtonCount or more.
      PlayButtonSound(LOWORD(wParam));
      return DefWindowProcA(window, message, wParam, lParam);
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace clangbox

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*commandLine*/,
                   int showCommand) {
  using namespace clangbox;
  WNDCLASSA windowClass{};
  windowClass.style = 0;
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(kIconResource));
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = kClassName;
  if (!RegisterClassA(&windowClass)) return 0;
  if (!CreateMainWindow(instance, showCommand)) return 0;
  // WinMain returns 0 if any setup step fails.
  if (AudioStartup() != 0) return 0;

  // GetMessageA returns -1 on an error; looping on it would spin forever on the same error.
  MSG message{};
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  // Holds the exit code from WM_QUIT, which PostQuitMessage(0) sets to 0.
  return static_cast<int>(message.wParam);
}
