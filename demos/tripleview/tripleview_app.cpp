/*
 * Plays three video clips over a background bitmap on one 640 x 480 surface bound to the main
 * window. WinMain registers and shows the window, then StartupSequence builds the surface, the
 * background, the clips, the palettes and the timer in that order, each step stopping at its first
 * failing library call. The message loop then polls, and each idle pass runs IdleStep, which
 * starts the shared timer once and redraws only when detect1's status changes. WM_CLOSE runs
 * ShutdownSequence before the window is destroyed, so every handle in g_state is released while
 * the window still exists.
 */
#include "tripleview_app.h"

#include <cstring>
#include <memory>
#include <new>

namespace tripleview {

ProgramState g_state;

namespace {

constexpr char kClassName[] = "OKTSample";
constexpr char kTitle[] = "Triple Video Demo";
constexpr char kBackgroundFile[] = "space.bmp";
constexpr int kIconResource = 102;
constexpr std::int32_t kBackgroundDrawOrder = 1000;

constexpr const char* kClipPaths[kClipCount] = {
    "..\\avifiles\\dolphin.avi",
    "..\\avifiles\\dizzy.avi",
    "..\\avifiles\\detect1.avi",
};

constexpr DWORD kFileHeaderSize = 14;
constexpr DWORD kInfoHeaderSize = 40;

// Little-endian, as in BMP headers: bytes 80 02 00 00 give 0x280 = 640.
std::int32_t ReadLe32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
      static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t ReadLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// A short read counts as failure, so a truncated header is reported as kBmpHeaderShort rather than
// read as garbage.
bool ReadExactly(HANDLE file, std::uint8_t* buffer, DWORD size) {
  DWORD got = 0;
  return ReadFile(file, buffer, size, &got, nullptr) && got == size;
}

// The logical palette in the buffer filled by vidGetPalette: version, count, then entries of
// red, green, blue, flags.
std::uint16_t PaletteCount(const std::uint8_t* buffer) {
  return ReadLe16(buffer + 2);
}

// The fourth byte of each color-table entry is its own index; entries past the palette's count
// keep their earlier values (zero at first), and at most kColorTableEntries are written.
void FillColorTable(const std::uint8_t* buffer) {
  const int count = PaletteCount(buffer);
  for (int i = 0; i < count && i < kColorTableEntries; ++i) {
    const std::uint8_t* entry = buffer + 4 + 4 * i;
    g_state.colorTable[i] = {entry[0], entry[1], entry[2], static_cast<std::uint8_t>(i & 0xFF)};
  }
}

// Binds the surface to the main window; when the window cannot take the surface's pixels as
// they are, maps them onto the clip's palette first and tries once more.
std::int32_t BindSurfaceToWindow(const std::uint8_t* paletteBuffer) {
  // First try binds directly; only on failure is the color table filled and the surface's pixels
  // remapped.
  if (srfSetDestWindow(g_state.surface, g_state.mainWindow) == 0) return 0;
  FillColorTable(paletteBuffer);
  // The effect's result and its output value are not used; the second bind's result decides
  // success.
  std::int32_t scratch = 0;
  (void)objApplyEffect(g_state.surface, FX_MAP_CLUT8, g_state.colorTable, &scratch);
  return srfSetDestWindow(g_state.surface, g_state.mainWindow);
}

void RealizeScreenPalette(const std::uint8_t* paletteBuffer) {
  g_state.screenPalette = CreatePalette(reinterpret_cast<const LOGPALETTE*>(paletteBuffer));
  HDC dc = GetDC(g_state.mainWindow);
  SelectPalette(dc, g_state.screenPalette, FALSE);
  RealizePalette(dc);
  // UnrealizeObject makes the following RealizePalette map the palette into the system palette
  // again instead of reusing the earlier mapping.
  UnrealizeObject(g_state.screenPalette);
  SelectPalette(dc, g_state.screenPalette, FALSE);
  RealizePalette(dc);
  ReleaseDC(g_state.mainWindow, dc);
}

}  // namespace

ClipPlacement PlaceClip(int clip, std::int32_t width, std::int32_t height) {
  // In 64 bits so that no size a library reports can overflow; the positions are 32-bit.
  const std::int64_t w = width;
  const std::int64_t h = height;
  switch (clip) {
    case kDolphin:
      // Dolphin and dizzy are centered vertically in a 240-pixel band starting at y = 120: a
      // 120-high clip lands at y = (240 - 120) / 2 + 120 = 180, at x = 120 or 360, draw order 100.
      return {120, static_cast<std::int32_t>((240 - h) / 2 + 120), 100};
    case kDizzy:
      return {360, static_cast<std::int32_t>((240 - h) / 2 + 120), 100};
    default:
      // Any other index, detect1 here, is centered horizontally and set on the bottom edge: a 320
      // x 100 clip goes to (160, 380), draw order 1, under the other two.
      return {static_cast<std::int32_t>((640 - w) / 2), static_cast<std::int32_t>(480 - h), 1};
  }
}

std::int32_t ReadBmpHeaders(const char* fileName, BmpInfo* info) {
  HANDLE file =
      CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kBmpCannotOpen;
  std::uint8_t fileHeader[kFileHeaderSize];
  std::uint8_t infoHeader[kInfoHeaderSize];
  std::int32_t result = 0;
  if (!ReadExactly(file, fileHeader, kFileHeaderSize)) {
    result = kBmpHeaderShort;
  } else if (fileHeader[0] != 'B' || fileHeader[1] != 'M') {
    result = kBmpNotBmp;
  } else if (!ReadExactly(file, infoHeader, kInfoHeaderSize)) {
    result = kBmpHeaderShort;
  } else {
    // Offsets are those of the 40-byte info header: width at 4, height at 8, bit count at 14;
    // `info` is written only when all three reads and the signature check pass.
    info->width = ReadLe32(infoHeader + 4);
    info->height = ReadLe32(infoHeader + 8);
    info->bitCount = ReadLe16(infoHeader + 14);
  }
  // Reached on every path after a successful open, so the handle is closed whatever the result.
  CloseHandle(file);
  return result;
}

std::int32_t LoadBackground(const char* fileName, MBITMAP* bitmap) {
  BmpInfo info;
  if (std::int32_t r = ReadBmpHeaders(fileName, &info)) return r;
  // The headers are read first so the depth can be rejected before any bitmap is created.
  if (info.bitCount != 8) return kBmpNot8Bit;
  if (std::int32_t r = hbmpCreate(info.width, info.height, 0, bitmap)) return r;
  // On a failed load the new bitmap is deleted and `*bitmap` zeroed, so the caller never holds a
  // half-loaded one.
  if (std::int32_t r = hbmpLoad(*bitmap, 0, 0, fileName, 0, 0, 0, 0)) {
    (void)hbmpDelete(*bitmap);
    *bitmap = 0;
    return r;
  }
  return 0;
}

std::int32_t OpenClip(KSURFACE surface, const char* path, int clipIndex, VideoClip* clip) {
  if (std::int32_t r = hfilCreate(&clip->file)) return r;
  if (std::int32_t r = hfilLoad(clip->file, path)) return r;
  if (std::int32_t r = avCreate(&clip->player)) return r;
  if (std::int32_t r = avAddVideoTrack(clip->player, clip->file, 0, &clip->videoTrack)) return r;
  if (std::int32_t r = objSetDestination(clip->player, surface)) return r;
  std::int32_t width = 0;
  std::int32_t height = 0;
  // Info item 2 goes into width and item 3 into height; PlaceClip needs both before the player can
  // be positioned.
  if (std::int32_t r = vidGetInfo(clip->videoTrack, 2, &width)) return r;
  if (std::int32_t r = vidGetInfo(clip->videoTrack, 3, &height)) return r;
  const ClipPlacement place = PlaceClip(clipIndex, width, height);
  if (std::int32_t r = objSetPosition(clip->player, place.x, place.y)) return r;
  return objSetDrawOrder(clip->player, place.drawOrder);
}

namespace {

// The background bitmap from "space.bmp", shown by a background object behind everything.
std::int32_t CreateBackground() {
  ProgramState& s = g_state;
  if (std::int32_t r = LoadBackground(kBackgroundFile, &s.backgroundBitmap)) return r;
  if (std::int32_t r = bkgCreate(&s.background)) return r;
  if (std::int32_t r = bkgSetData(s.background, s.backgroundBitmap)) return r;
  if (std::int32_t r = objSetDrawOrder(s.background, kBackgroundDrawOrder)) return r;
  return objSetDestination(s.background, s.surface);
}

// Every clip is opened even when an earlier one failed; a failed clip then fails the step that
// prepares the players.
std::int32_t OpenAndPrepareClips() {
  ProgramState& s = g_state;
  std::int32_t opened[kClipCount];
  for (int i = 0; i < kClipCount; ++i) {
    opened[i] = OpenClip(s.surface, kClipPaths[i], i, &s.clips[i]);
  }
  // The first failing clip's code is returned only after every earlier clip has been prepared.
  for (int i = 0; i < kClipCount; ++i) {
    if (opened[i] != 0) return opened[i];
    if (std::int32_t r = objPrepare(s.clips[i].player)) return r;
  }
  return 0;
}

// Binds the surface to the window and makes the screen palette from dolphin's palette.
std::int32_t SetUpPalettes() {
  std::unique_ptr<std::uint8_t[]> paletteBuffer(new (std::nothrow)
                                                    std::uint8_t[kPaletteBufferSize]());
  // Allocation uses nothrow so that a failure comes back as a status code like every other step.
  if (!paletteBuffer) return kOutOfMemory;
  // The buffer is value-initialized, so bytes the library does not write read as zero.
  if (std::int32_t r = vidGetPalette(g_state.clips[kDolphin].videoTrack, paletteBuffer.get())) {
    return r;
  }
  // The buffer holds at most 256 entries: a larger count would make every reader of the
  // palette run past its end.
  if (PaletteCount(paletteBuffer.get()) > kColorTableEntries) {
    // The count is written back little-endian: 256 becomes bytes 0x00, 0x01 at offsets 2 and 3.
    paletteBuffer[2] = kColorTableEntries & 0xFF;
    paletteBuffer[3] = kColorTableEntries >> 8;
  }
  // Binding must come before realizing the screen palette; a failed bind returns before any GDI
  // palette is made.
  if (std::int32_t r = BindSurfaceToWindow(paletteBuffer.get())) return r;
  RealizeScreenPalette(paletteBuffer.get());
  return 0;
}

// One timer, at dolphin's frame period, drives the three players.
std::int32_t StartPlayers() {
  ProgramState& s = g_state;
  std::int32_t period = 0;
  // Info item 1 of dolphin's track becomes the timer period shared by all three clips.
  if (std::int32_t r = vidGetInfo(s.clips[kDolphin].videoTrack, 1, &period)) return r;
  if (std::int32_t r = timerCreate(period, &s.timer)) return r;
  for (const VideoClip& clip : s.clips) {
    // All players are connected before any is played, so none starts ahead of the others on the
    // shared timer.
    if (std::int32_t r = avConnectTimer(clip.player, s.timer)) return r;
  }
  for (const VideoClip& clip : s.clips) {
    if (std::int32_t r = avPlay(clip.player, 1, 0, 0)) return r;
  }
  return 0;
}

}  // namespace

std::int32_t StartupSequence() {
  if (std::int32_t r = srfCreate(kSurfaceWidth, kSurfaceHeight, 0, &g_state.surface)) return r;
  if (std::int32_t r = CreateBackground()) return r;
  if (std::int32_t r = OpenAndPrepareClips()) return r;
  if (std::int32_t r = SetUpPalettes()) return r;
  return StartPlayers();
}

std::int32_t IdleStep() {
  ProgramState& s = g_state;
  // The timer starts on the first idle pass, after the message loop is running; a failed start
  // leaves the flag clear so the next pass retries.
  if (!s.timerStarted) {
    if (std::int32_t r = timerStart(s.timer)) return r;
    s.timerStarted = true;
  }
  std::int32_t status = 0;
  if (std::int32_t r = avGetStatus(s.clips[kDetect1].player, 1, &status)) return r;
  // lastStatus starts at -1, so the first status read that differs forces the first draw.
  if (status != s.lastStatus) {
    if (std::int32_t r = srfDraw(s.surface)) return r;
    s.lastStatus = status;
  }
  return 0;
}

std::int32_t ShutdownSequence() {
  ProgramState& s = g_state;
  if (std::int32_t r = timerDelete(s.timer)) return r;
  for (const VideoClip& clip : s.clips) {
    if (std::int32_t r = avDelete(clip.player)) return r;
  }
  for (const VideoClip& clip : s.clips) {
    if (std::int32_t r = hfilDelete(clip.file)) return r;
  }
  if (std::int32_t r = srfDelete(s.surface)) return r;
  // The surface is zeroed only once its deletion succeeded.
  s.surface = 0;
  return avDestroySys(0);
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      // The quit code 0 becomes WinMain's return value.
      PostQuitMessage(0);
      return 0;
    case WM_CLOSE:
      (void)ShutdownSequence();
      DestroyWindow(g_state.mainWindow);
      return 0;
    case WM_QUERYNEWPALETTE: {
      // Before startup has made the palette the message reports that nothing was realized.
      if (!g_state.screenPalette) return FALSE;
      HDC dc = GetDC(window);
      SelectPalette(dc, g_state.screenPalette, FALSE);
      RealizePalette(dc);
      SelectPalette(dc, g_state.screenPalette, FALSE);
      ReleaseDC(window, dc);
      return TRUE;
    }
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace tripleview

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*commandLine*/,
                   int showCommand) {
  using namespace tripleview;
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

  // Outer size is the surface size plus borders, frame and, for the height, the caption, so the
  // client area can hold the whole surface.
  const int width =
      2 * GetSystemMetrics(SM_CXBORDER) + GetSystemMetrics(SM_CXFRAME) + kSurfaceWidth;
  const int height = 2 * GetSystemMetrics(SM_CYBORDER) + GetSystemMetrics(SM_CYFRAME) +
                     GetSystemMetrics(SM_CYCAPTION) + kSurfaceHeight;
  g_state.mainWindow = CreateWindowExA(0, kClassName, kTitle, WS_CAPTION | WS_SYSMENU, 0, 0, width,
                                       height, nullptr, nullptr, instance, nullptr);
  if (!g_state.mainWindow) return 0;
  ShowWindow(g_state.mainWindow, showCommand);

  // On a startup failure the loop never runs and the program returns 0.
  if (StartupSequence() != 0) return 0;

  MSG message{};
  for (;;) {
    // PeekMessage does not wait, so IdleStep runs on every pass where the queue is empty.
    if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) return static_cast<int>(message.wParam);
      TranslateMessage(&message);
      DispatchMessageA(&message);
    } else {
      (void)IdleStep();
    }
  }
}
