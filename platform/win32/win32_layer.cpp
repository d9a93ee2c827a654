// Shared services of the layer: handle values, text conversion, SDL video start-up.
#include "win32_layer.h"

namespace win32 {

std::uintptr_t NewHandleValue() {
  // Starts well above the small integers that stand for system colors and resource ids.
  static std::uintptr_t next = 0x10000;
  return next += 4;
}

std::string AnsiToUtf8(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if (*p < 0x80) {
      out.push_back(static_cast<char>(*p));
    } else {
      out.push_back(static_cast<char>(0xC0 | (*p >> 6)));
      out.push_back(static_cast<char>(0x80 | (*p & 0x3F)));
    }
  }
  return out;
}

bool EnsureVideo() {
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return true;
  // Closing the last window is the program's business (WM_CLOSE), not a reason to quit SDL.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
  std::fprintf(stderr, "cannot open the display: %s\n", SDL_GetError());
  return false;
}

}  // namespace win32
