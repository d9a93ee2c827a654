// tripleview: plays three video clips at once, composited over a background bitmap into a
// 640 x 480 surface shown in the program's window.
//
// The program is one window, one message loop that polls without waiting, and an idle step that
// redraws the surface whenever the status of the bottom clip changes. Everything it shows is
// drawn by the kit libraries (kestrel, marlin, osprey); this code only makes their calls in
// order and stops at the first call that fails.
#pragma once

#include <windows.h>

#include <cstdint>

#include "kestrel.h"
#include "marlin.h"
#include "osprey.h"

namespace tripleview {

// A clip: its player (also a kestrel drawable), its file and the player's video track.
struct VideoClip {
  KOBJECT player = 0;
  OFILE file = 0;
  OTRACK videoTrack = 0;
};

// The three clips in the order in which they are opened, connected and started.
enum ClipIndex { kDolphin = 0, kDizzy = 1, kDetect1 = 2, kClipCount = 3 };

// Size of the surface, and of the window's client area.
inline constexpr std::int32_t kSurfaceWidth = 640;
inline constexpr std::int32_t kSurfaceHeight = 480;

// A Windows logical palette of up to 256 entries: version, count, then 4-byte entries.
inline constexpr std::size_t kPaletteBufferSize = 1032;
static_assert(kPaletteBufferSize == OSP_PALETTE_BYTES);
inline constexpr int kColorTableEntries = 256;
static_assert(kColorTableEntries == KCLUT_ENTRIES);

// Result codes of the background loader.
inline constexpr std::int32_t kBmpCannotOpen = -12;
inline constexpr std::int32_t kBmpNotBmp = -13;
inline constexpr std::int32_t kBmpHeaderShort = -14;
inline constexpr std::int32_t kBmpNot8Bit = -24;
// The palette buffer could not be allocated.
inline constexpr std::int32_t kOutOfMemory = -1;

// The program's state: one instance for the life of the process.
struct ProgramState {
  HWND mainWindow = nullptr;
  KSURFACE surface = 0;
  MBITMAP backgroundBitmap = 0;
  KOBJECT background = 0;
  VideoClip clips[kClipCount] = {};
  KCLUTENTRY colorTable[kColorTableEntries] = {};
  KTIMER timer = 0;
  HPALETTE screenPalette = nullptr;
  bool timerStarted = false;
  std::int32_t lastStatus = -1;
};

extern ProgramState g_state;

// Where a clip goes on the surface and in which draw order, for a video of the given size.
struct ClipPlacement {
  std::int32_t x;
  std::int32_t y;
  std::int32_t drawOrder;
};
ClipPlacement PlaceClip(int clip, std::int32_t width, std::int32_t height);

// The fields of a BMP info header that the loader needs.
struct BmpInfo {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t bitCount = 0;
};

// Reads the file and info headers of `fileName`. Returns 0, kBmpCannotOpen, kBmpHeaderShort or
// kBmpNotBmp; the file is closed in every case.
[[nodiscard]] std::int32_t ReadBmpHeaders(const char* fileName, BmpInfo* info);

// Loads an 8-bit BMP file into a new marlin bitmap stored in `*bitmap`. Returns 0 or the first
// failing code (kBmpNot8Bit for any other depth); on failure no bitmap is kept.
[[nodiscard]] std::int32_t LoadBackground(const char* fileName, MBITMAP* bitmap);

// Opens the clip's file, gives it a player and a video track, puts the player on `surface` and
// places it. Returns 0 or the first failing code; the handles made so far stay in `*clip`.
[[nodiscard]] std::int32_t OpenClip(KSURFACE surface, const char* path, int clipIndex,
                                    VideoClip* clip);

// Builds the surface, the background and the clips, binds the surface and the screen palette to
// the main window, and starts the three players on one timer. Returns 0 or the first failing
// code.
[[nodiscard]] std::int32_t StartupSequence();

// Starts the timer once, then redraws the surface when detect1's status item 1 has changed.
// Returns 0 or the failing code (the next idle step tries again).
std::int32_t IdleStep();

// Deletes the timer, the players, the files and the surface, then the system audio; stops at
// the first failure and leaves the rest undeleted. Returns 0 or the failing code.
std::int32_t ShutdownSequence();

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace tripleview

// Program entry: registers the window class, creates and shows the window, runs the startup
// sequence and the message loop. Returns the quit message's wParam, or 0 when startup fails.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
