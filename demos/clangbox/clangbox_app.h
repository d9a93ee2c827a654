// Clangbox: a strip of eight push buttons, each playing one sound. Sounds overlap on sixteen
// players; the program gives the audio device up while it is inactive and takes it back, with a
// Retry/Cancel dialog, when it becomes active again.
//
// All sound work is done by the kit libraries (osprey, kestrel); this code makes their calls in
// order and stops at the first call that fails.
#pragma once

#include <windows.h>

#include <cstdint>

#include "kestrel.h"
#include "osprey.h"

namespace clangbox {

inline constexpr int kButtonCount = 8;
inline constexpr int kPlayerCount = 16;

// Status codes with a meaning of their own: a player with nothing to play, and the two
// reconnection failures that mean another program holds the wave device.
inline constexpr std::int32_t kStatusNothingToPlay = -215;
inline constexpr std::int32_t kReconnectDeviceTaken = -226;
inline constexpr std::int32_t kReconnectNoDevice = -2;
static_assert(kStatusNothingToPlay == OSP_ERR_NOTHING_TO_PLAY);
static_assert(kReconnectDeviceTaken == OSP_ERR_DEVICE_BUSY);
static_assert(kReconnectNoDevice == OSP_ERR_NO_DEVICE);

// The program's state: one instance for the life of the process.
struct ProgramState {
  HWND mainWindow = nullptr;
  KTIMER timer = 0;
  OFILE soundFiles[kButtonCount] = {};
  KOBJECT players[kPlayerCount] = {};
  std::uint16_t nextPlayer = 0;
  bool audioReady = false;
  bool audioConnected = true;
  bool inActivation = false;
};

extern ProgramState g_state;

// The sound file of each button, relative to the current directory.
extern const char* const kSoundFiles[kButtonCount];

// Height of the buttons for a font of the given line height: 7/4 of it, truncated.
int ButtonHeight(int lineHeight);

// Creates the main window and its eight buttons, then shows and updates it. False when the main
// window cannot be created.
[[nodiscard]] bool CreateMainWindow(HINSTANCE instance, int showCommand);

// Opens the system audio (16-bit, else 8-bit; a message box when neither works), the timer, the
// eight sound files and the sixteen players. Returns 0 or the first failing code.
[[nodiscard]] std::int32_t AudioStartup();

// Plays the sound of button `id` on the next idle player. Does nothing unless audio is ready
// and id is 0..7; a press finding every player busy is ignored.
void PlayButtonSound(unsigned id);

// Handles WM_ACTIVATEAPP: disconnects the audio when the program becomes inactive, reconnects
// it (asking Retry/Cancel while another program holds the device) when it becomes active.
// Ends the process with exit code 1 when the audio cannot be given up or taken back.
void HandleActivation(bool active);

// Deletes the players, the files and the timer, then the system audio; stops at the first
// failure. Does nothing unless audio is ready. Returns 0 or the failing code.
std::int32_t AudioShutdown();

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace clangbox

// Program entry: registers the window class, creates the window and its buttons, starts the
// audio and runs the message loop. Returns the quit message's wParam, or 0 when startup fails.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
