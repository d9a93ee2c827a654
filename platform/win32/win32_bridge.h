// The bridge through which the kit libraries reach the windows of the Win32 layer.
#pragma once

#include <cstdint>
#include <string>

#include "windows.h"

// True when `window` is a live top-level window of the layer.
bool Win32BridgeIsWindow(HWND window);

// Shows a frame of 32-bit pixels (0x00RRGGBB, `pitch` bytes per row) in the window's client area
// at (0, 0) and presents it; the layer keeps a copy as the client content for repaints (the
// window's buttons are drawn over it). Parts of the frame outside the client area are cut off.
// False for an unknown window, a null frame, a size <= 0 or a pitch smaller than a row.
bool Win32BridgePresent(HWND window, const std::uint32_t* pixels, int width, int height, int pitch);

// Maps a Windows-style relative path ("..\\avifiles\\x.avi") to the host form (every backslash
// becomes a slash). An empty string for a null path.
std::string Win32BridgeMapPath(const char* path);
