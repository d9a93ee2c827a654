/*
 * Bitmaps and backgrounds share a Picture through shared_ptr. hbmpCreate makes a blank one, and
 * hbmpLoad copies a rectangle of an 8-bit BMP read by SDL into it and replaces its palette.
 * bkgSetData points a background at that same Picture, so later loads show through the background
 * and deleting the bitmap handle does not remove the picture. During kestrel's composition,
 * Background::DrawInto expands the indices through the palette with kit::BlitIndexed.
 */
#include "marlin.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "../win32/win32_bridge.h"
#include "kit_registry.h"

namespace {

using kit::Kind;

// An 8-bit picture with its palette (0x00RRGGBB entries).
struct Picture {
  int width = 0;
  int height = 0;
  // Holds width * height palette indices, row-major, with the row pitch equal to width.
  std::vector<std::uint8_t> indices;
  std::array<std::uint32_t, 256> palette{};
};

struct Bitmap : kit::Item {
  Bitmap() : Item(Kind::Bitmap) {}
  std::shared_ptr<Picture> picture;
};

struct Background : kit::Drawable {
  Background() : Drawable(Kind::Background) {}
  std::shared_ptr<Picture> picture;
  // A background without a picture is skipped by Compose and rejected by objPrepare.
  bool HasContent() const override { return picture != nullptr; }
  void DrawInto(const kit::Canvas& canvas) override {
    kit::BlitIndexed(canvas, x, y, picture->indices.data(), picture->width, picture->height,
                     picture->width, picture->palette.data());
  }
};

// Lets SurfacePtr free the loaded SDL surface on every return path of hbmpLoad.
struct SurfaceCloser {
  void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceCloser>;

// Opening the file separately lets a missing or unreadable file give KIT_ERR_FILE_OPEN, while a
// file SDL cannot parse gives KIT_ERR_FILE_FORMAT.
bool Readable(const std::string& path) {
  SDL_RWops* file = SDL_RWFromFile(path.c_str(), "rb");
  if (!file) return false;
  SDL_RWclose(file);
  return true;
}

// Copies the source rectangle of an 8-bit SDL picture into `picture` at (destX, destY),
// clipped to both pictures.
void CopyRect(const SDL_Surface& source, Picture& picture, int destX, int destY, int srcX, int srcY,
              int srcWidth, int srcHeight) {
  // A size of 0 means up to the source edge; the result is then clipped to both pictures. Example:
  // source 100 wide, srcX 30, srcWidth 0, picture 50 wide, destX 10 gives min(70, 70, 40) = 40
  // columns.
  const std::int64_t width =
      std::min<std::int64_t>({srcWidth == 0 ? std::int64_t{source.w} - srcX : srcWidth,
                              std::int64_t{source.w} - srcX, std::int64_t{picture.width} - destX});
  const std::int64_t height =
      std::min<std::int64_t>({srcHeight == 0 ? std::int64_t{source.h} - srcY : srcHeight,
                              std::int64_t{source.h} - srcY, std::int64_t{picture.height} - destY});
  // An offset beyond either picture makes the width or height non-positive, and nothing is copied.
  if (width <= 0 || height <= 0) return;
  const auto* pixels = static_cast<const std::uint8_t*>(source.pixels);
  for (std::int64_t row = 0; row < height; ++row) {
    // Rows are stepped by source.pitch because SDL rows may be padded beyond their width.
    const std::uint8_t* from = pixels + (srcY + row) * source.pitch + srcX;
    std::copy(from, from + width, picture.indices.begin() + (destY + row) * picture.width + destX);
  }
}

}  // namespace

extern "C" {

KRESULT hbmpCreate(int32_t width, int32_t height, int32_t flags, MBITMAP* bitmap) {
  return kit::Guard([&]() -> KRESULT {
    if (!bitmap || flags != MBMP_DEFAULT) return KIT_ERR_BAD_ARGUMENT;
    // The magnitude is taken in 64 bits so that negating the most negative int32 cannot overflow.
    const std::int64_t rows = height < 0 ? -std::int64_t{height} : height;
    if (width < 1 || width > MBMP_MAX_SIDE || rows < 1 || rows > MBMP_MAX_SIDE) {
      return KIT_ERR_BAD_ARGUMENT;
    }
    auto item = std::make_shared<Bitmap>();
    item->picture = std::make_shared<Picture>();
    item->picture->width = width;
    item->picture->height = int(rows);
    item->picture->indices.assign(std::size_t(width) * std::size_t(rows), 0);
    const std::uint32_t handle = kit::Register(item);
    if (handle == 0) return KIT_ERR_NO_MEMORY;
    *bitmap = handle;
    return KIT_OK;
  });
}

KRESULT hbmpLoad(MBITMAP bitmap, int32_t destX, int32_t destY, const char* path, int32_t srcX,
                 int32_t srcY, int32_t srcWidth, int32_t srcHeight) {
  return kit::Guard([&]() -> KRESULT {
    auto item = kit::FindAs<Bitmap>(bitmap, Kind::Bitmap);
    if (!item) return KIT_ERR_BAD_HANDLE;
    if (!path || destX < 0 || destY < 0 || srcX < 0 || srcY < 0 || srcWidth < 0 || srcHeight < 0) {
      return KIT_ERR_BAD_ARGUMENT;
    }
    const std::string hostPath = Win32BridgeMapPath(path);
    if (!Readable(hostPath)) return KIT_ERR_FILE_OPEN;
    SurfacePtr loaded(SDL_LoadBMP(hostPath.c_str()));
    if (!loaded) return KIT_ERR_FILE_FORMAT;
    const SDL_PixelFormat* format = loaded->format;
    // A file SDL reads but with another depth or no palette is reported with marlin's own code
    // rather than KIT_ERR_FILE_FORMAT.
    if (format->BitsPerPixel != 8 || !format->palette) return MRL_ERR_NOT_8BIT;
    // Surfaces are locked only when SDL requires it before their pixels are read.
    if (SDL_MUSTLOCK(loaded.get()) && SDL_LockSurface(loaded.get()) != 0) {
      return KIT_ERR_FILE_FORMAT;
    }
    Picture& picture = *item->picture;
    CopyRect(*loaded, picture, destX, destY, srcX, srcY, srcWidth, srcHeight);
    if (SDL_MUSTLOCK(loaded.get())) SDL_UnlockSurface(loaded.get());
    // Zeroed first so that entries past the file's ncolors are black, not left over from an
    // earlier load.
    picture.palette.fill(0);
    const int colors = std::min(format->palette->ncolors, 256);
    for (int i = 0; i < colors; ++i) {
      const SDL_Color& c = format->palette->colors[i];
      picture.palette[i] = (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b;
    }
    return KIT_OK;
  });
}

KRESULT hbmpDelete(MBITMAP bitmap) {
  return kit::Remove(bitmap, Kind::Bitmap) ? KIT_OK : KIT_ERR_BAD_HANDLE;
}

KRESULT bkgCreate(KOBJECT* background) {
  return kit::Guard([&]() -> KRESULT {
    if (!background) return KIT_ERR_BAD_ARGUMENT;
    const std::uint32_t handle = kit::Register(std::make_shared<Background>());
    if (handle == 0) return KIT_ERR_NO_MEMORY;
    *background = handle;
    return KIT_OK;
  });
}

KRESULT bkgSetData(KOBJECT background, MBITMAP bitmap) {
  auto item = kit::FindAs<Background>(background, Kind::Background);
  auto source = kit::FindAs<Bitmap>(bitmap, Kind::Bitmap);
  if (!item || !source) return KIT_ERR_BAD_HANDLE;
  // The Picture pointer itself is shared, not copied, which is why later hbmpLoad calls appear in
  // the background.
  item->picture = source->picture;
  return KIT_OK;
}

}  // extern "C"
