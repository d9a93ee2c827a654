// Internals of the Win32 layer shared by its sources and its tests.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <string>
#include <vector>

#include "windows.h"

namespace win32 {

// The stock fixed font: DejaVu Sans Mono at this pixel size.
inline constexpr const char* kFixedFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
inline constexpr int kFixedFontSize = 12;

// Frame metrics reported by GetSystemMetrics and subtracted from a top-level window's size.
inline constexpr int kBorder = 1;
inline constexpr int kFrame = 4;
inline constexpr int kCaption = 19;

// A fresh handle value, never handed out before (0 and small values are never used).
std::uintptr_t NewHandleValue();

template <typename H>
H ToHandle(std::uintptr_t value) {
  return reinterpret_cast<H>(value);
}
inline std::uintptr_t FromHandle(const void* handle) {
  return reinterpret_cast<std::uintptr_t>(handle);
}

// Converts ANSI text (Windows-1252 read as Latin-1) to UTF-8 for SDL.
std::string AnsiToUtf8(const char* text);

// SDL video, initialised on first use; false when no video driver can be opened.
bool EnsureVideo();

// The stock fixed font, opened on first use; null when the font file cannot be loaded.
TTF_Font* FixedFont();

// The color a class background brush paints: a system color index + 1 or a stock brush.
// False when the brush paints nothing (NULL, NULL_BRUSH or unknown).
bool BrushColor(HBRUSH brush, SDL_Color* color);
// Classic system colors by COLOR_* index; black for unknown indices.
SDL_Color SystemColor(int index);

// The SDL objects of a live top-level window (null otherwise), for the kit bridge and tests.
SDL_Window* SdlWindowOf(HWND window);
SDL_Renderer* RendererOf(HWND window);
// The client size of a live window (either pointer may be null); false for unknown windows.
bool ClientSize(HWND window, int* width, int* height);

// The SDL form of a message box type: buttons in display order with their ID* answers.
struct MessageBoxLayout {
  bool valid = false;
  std::uint32_t flags = 0;                        // SDL_MESSAGEBOX_* icon and button order
  std::vector<SDL_MessageBoxButtonData> buttons;  // buttonid holds the ID* value
  int closeAnswer = 0;                            // the answer when the box is closed
};
MessageBoxLayout LayoutMessageBox(UINT type);

// Closes every window, file and font of the layer and releases SDL video (used at exit).
void ShutdownLayer();

// Forgets the GDI objects that belong to a window being destroyed (its device contexts).
void ForgetDeviceContextsOf(HWND window);
// Closes every file handle still open.
void CloseAllFiles();
// Releases the fonts and stock objects.
void ShutdownGdi();

}  // namespace win32
