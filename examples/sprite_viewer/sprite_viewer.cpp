// sprite_viewer: shows .spr sprites in a window, drawn with picopak's DrawSprite straight into
// the window's surface over a background, so that their transparent pixels show it.
//
//   sprite_viewer [-u palette.pal] [--background R,G,B] [--screenshot out.bmp] FILE.spr...
//
// 8-bit sprites take their colors from the .pal file beside them (hero.spr: hero.pal), or from
// the palette named with -u. The sprites are laid out left to right in rows; each one's place
// is printed. With --screenshot the viewer draws one frame, saves the window's pixels as a BMP
// file and ends; otherwise it shows the window until it is closed (or Escape or Q is pressed).
#define SDL_MAIN_HANDLED  // our own main, no SDL2main
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "picopak/common/palette.h"
#include "picopak/common/status.h"
#include "picopak/imagefiles/jasc_pal.h"
#include "picopak/sprite/draw.h"
#include "picopak/sprite/encoded_sprite.h"

namespace {

constexpr int kMargin = 16;
constexpr int kMaxRowWidth = 1024;
constexpr int kMinWidth = 320;
constexpr int kMinHeight = 200;

struct Options {
  std::vector<std::string> files;
  std::string commonPalette;  // -u
  std::string screenshot;     // --screenshot
  bool solidBackground = false;
  std::uint8_t background[3] = {0, 0, 0};  // red, green, blue
};

struct ViewedSprite {
  std::string name;
  picopak::DrawableSprite sprite;
  picopak::Palette palette;  // 8-bit sprites
  int x = 0, y = 0;
};

void Usage() {
  std::fprintf(stderr,
               "usage: sprite_viewer [-u palette.pal] [--background R,G,B] "
               "[--screenshot out.bmp] FILE.spr...\n");
}

// "R,G,B" with each value 0 to 255.
bool ParseColor(const char* text, std::uint8_t rgb[3]) {
  int values[3];
  char end = 0;
  if (std::sscanf(text, "%d,%d,%d%c", &values[0], &values[1], &values[2], &end) != 3) {
    return false;
  }
  for (int i = 0; i < 3; ++i) {
    if (values[i] < 0 || values[i] > 255) return false;
    rgb[i] = static_cast<std::uint8_t>(values[i]);
  }
  return true;
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const bool hasValue = i + 1 < argc;
    if (word == "-u" && hasValue) {
      options.commonPalette = argv[++i];
    } else if (word == "--screenshot" && hasValue) {
      options.screenshot = argv[++i];
    } else if (word == "--background" && hasValue) {
      if (!ParseColor(argv[++i], options.background)) {
        std::fprintf(stderr, "sprite_viewer: --background takes R,G,B (0 to 255 each)\n");
        return false;
      }
      options.solidBackground = true;
    } else if (word == "--") {
      for (++i; i < argc; ++i) options.files.push_back(argv[i]);
    } else if (!word.empty() && word[0] == '-') {
      return false;
    } else {
      options.files.push_back(word);
    }
  }
  return !options.files.empty();
}

void Report(const std::string& what, const picopak::Status& status) {
  std::fprintf(stderr, "sprite_viewer: %s: %s%s%s\n", what.c_str(),
               picopak::StatusCodeName(status.code()), *status.detail() ? ": " : "",
               status.detail());
}

// The palette file beside a sprite: its name with ".pal" in place of its extension.
std::string PaletteBeside(const std::string& spritePath) {
  const std::size_t slash = spritePath.find_last_of('/');
  const std::size_t dot = spritePath.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? spritePath.substr(0, dot) : spritePath) + ".pal";
}

// Reads, checks and prepares every sprite for targets of `format`.
bool LoadSprites(const Options& options, picopak::PixelFormat format,
                 std::vector<std::unique_ptr<ViewedSprite>>& sprites) {
  picopak::Palette common;
  if (!options.commonPalette.empty()) {
    const picopak::Status status = picopak::ReadPaletteFile(common, options.commonPalette);
    if (!status) {
      Report(options.commonPalette, status);
      return false;
    }
  }
  for (const std::string& file : options.files) {
    auto viewed = std::make_unique<ViewedSprite>();
    viewed->name = file;
    picopak::EncodedSprite encoded;
    picopak::Status status = encoded.ReadFromFile(file);
    if (status) status = picopak::DrawableSprite::Load(encoded, viewed->sprite);
    if (!status) {
      Report(file, status);
      return false;
    }
    if (viewed->sprite.bitsPerPixel() == 8) {
      const std::string beside = PaletteBeside(file);
      status = options.commonPalette.empty()
                   ? picopak::ReadPaletteFile(viewed->palette, beside)
                   : (viewed->palette.CopyFrom(common)
                          ? picopak::Status()
                          : picopak::Status(picopak::StatusCode::kOutOfMemory));
      if (!status) {
        Report(options.commonPalette.empty() ? beside : options.commonPalette, status);
        return false;
      }
    }
    status = viewed->sprite.Prepare(format, viewed->palette.entries.get(), viewed->palette.count);
    if (!status) {
      Report(file, status);
      return false;
    }
    sprites.push_back(std::move(viewed));
  }
  return true;
}

// Places the sprites left to right in rows at most kMaxRowWidth wide; gives the size the window
// needs.
void LayOut(std::vector<std::unique_ptr<ViewedSprite>>& sprites, int& width, int& height) {
  int x = kMargin, y = kMargin, rowHeight = 0;
  width = kMinWidth;
  for (auto& viewed : sprites) {
    const int w = viewed->sprite.width(), h = viewed->sprite.height();
    if (x > kMargin && x + w + kMargin > kMaxRowWidth) {
      x = kMargin;
      y += rowHeight + kMargin;
      rowHeight = 0;
    }
    viewed->x = x;
    viewed->y = y;
    x += w + kMargin;
    rowHeight = std::max(rowHeight, h);
    width = std::max(width, std::min(x, kMaxRowWidth));
  }
  height = std::max(kMinHeight, y + rowHeight + kMargin);
}

// The window surface's layout as a picopak format, when DrawSprite can write it directly.
bool SurfaceFormat(const SDL_Surface* surface, picopak::PixelFormat& format) {
  switch (surface->format->format) {
    case SDL_PIXELFORMAT_XRGB8888:  // blue, green, red, unused in memory (little-endian)
    case SDL_PIXELFORMAT_ARGB8888:
      format = picopak::PixelFormat::kBgra32;
      return SDL_BYTEORDER == SDL_LIL_ENDIAN;
    case SDL_PIXELFORMAT_BGR24:
      format = picopak::PixelFormat::kBgr24;
      return true;
    default:
      return false;
  }
}

// The solid background, or a checkerboard of two grays that makes transparent pixels easy to
// tell from black or white ones.
void FillBackground(SDL_Surface* surface, const Options& options) {
  if (options.solidBackground) {
    SDL_FillRect(surface, nullptr,
                 SDL_MapRGB(surface->format, options.background[0], options.background[1],
                            options.background[2]));
    return;
  }
  constexpr int kSquare = 8;
  const Uint32 light = SDL_MapRGB(surface->format, 200, 200, 200);
  const Uint32 dark = SDL_MapRGB(surface->format, 150, 150, 150);
  for (int y = 0; y < surface->h; y += kSquare) {
    for (int x = 0; x < surface->w; x += kSquare) {
      SDL_Rect square{x, y, kSquare, kSquare};
      SDL_FillRect(surface, &square, ((x + y) / kSquare) % 2 ? dark : light);
    }
  }
}

// Draws a frame: the background, then every sprite with DrawSprite.
bool DrawFrame(SDL_Surface* surface, picopak::PixelFormat format, const Options& options,
               const std::vector<std::unique_ptr<ViewedSprite>>& sprites) {
  FillBackground(surface, options);
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
  const picopak::Surface target{static_cast<std::uint8_t*>(surface->pixels), surface->pitch,
                                surface->w, surface->h, format};
  bool drawn = true;
  for (const auto& viewed : sprites) {
    picopak::DrawOptions drawOptions;
    drawOptions.UsePalette(viewed->palette);
    const picopak::Status status =
        picopak::DrawSprite(viewed->sprite, target, viewed->x, viewed->y, drawOptions);
    if (!status) {
      Report(viewed->name, status);
      drawn = false;
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  return drawn;
}

int Run(const Options& options) {
  std::vector<std::unique_ptr<ViewedSprite>> sprites;
  // The sprites are drawn into a 32-bit frame: the window's own surface when it has that
  // layout, else a surface of our own that SDL then converts onto the window.
  if (!LoadSprites(options, picopak::PixelFormat::kBgra32, sprites)) return 1;
  int width = 0, height = 0;
  LayOut(sprites, width, height);
  for (const auto& viewed : sprites) {
    std::printf("%s: %d x %d, %d-bit, at (%d, %d)\n", viewed->name.c_str(), viewed->sprite.width(),
                viewed->sprite.height(), viewed->sprite.bitsPerPixel(), viewed->x, viewed->y);
  }
  std::fflush(stdout);

  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "sprite_viewer: cannot start SDL: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("picopak sprite viewer", SDL_WINDOWPOS_UNDEFINED,
                                        SDL_WINDOWPOS_UNDEFINED, width, height, 0);
  SDL_Surface* screen = window ? SDL_GetWindowSurface(window) : nullptr;
  if (screen == nullptr) {
    std::fprintf(stderr, "sprite_viewer: cannot open a window: %s\n", SDL_GetError());
    SDL_Quit();
    return 1;
  }
  picopak::PixelFormat format = picopak::PixelFormat::kBgra32;
  const bool direct = SurfaceFormat(screen, format);
  if (direct && format != picopak::PixelFormat::kBgra32) {
    for (auto& viewed : sprites) {
      const picopak::Status status =
          viewed->sprite.Prepare(format, viewed->palette.entries.get(), viewed->palette.count);
      if (!status) Report(viewed->name, status);
    }
  }
  SDL_Surface* frame =
      direct ? screen
             : SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_XRGB8888);

  int result = 0;
  bool running = frame != nullptr;
  if (!running) {
    std::fprintf(stderr, "sprite_viewer: cannot make a frame: %s\n", SDL_GetError());
    result = 1;
  }
  bool redraw = true;
  while (running) {
    if (redraw) {
      if (!DrawFrame(frame, format, options, sprites)) result = 1;
      if (!direct) SDL_BlitSurface(frame, nullptr, screen, nullptr);
      SDL_UpdateWindowSurface(window);
      redraw = false;
    }
    if (!options.screenshot.empty()) {
      if (SDL_SaveBMP(screen, options.screenshot.c_str()) != 0) {
        std::fprintf(stderr, "sprite_viewer: cannot save %s: %s\n", options.screenshot.c_str(),
                     SDL_GetError());
        result = 1;
      }
      break;
    }
    SDL_Event event;
    if (!SDL_WaitEvent(&event)) break;
    if (event.type == SDL_QUIT) running = false;
    if (event.type == SDL_KEYDOWN &&
        (event.key.keysym.sym == SDLK_ESCAPE || event.key.keysym.sym == SDLK_q)) {
      running = false;
    }
    if (event.type == SDL_WINDOWEVENT) {
      // The window surface may have been replaced (resized, exposed again).
      screen = SDL_GetWindowSurface(window);
      if (direct) frame = screen;
      redraw = screen != nullptr;
      running = running && screen != nullptr;
    }
  }
  if (!direct && frame != nullptr) SDL_FreeSurface(frame);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    Usage();
    return 2;
  }
  return Run(options);
}
