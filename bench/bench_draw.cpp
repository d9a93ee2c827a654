// Drawing sprites onto 32-bit and 24-bit targets, beside SDL2's RLE color-key blit of the same
// sprites onto the same targets (when SDL2 is found); and decoding sprites into a buffer beside
// a memcpy of the same bytes. Rates are in sprite pixels per second (items).
//
// Sprite sets: made here (shaded shapes with holes and ragged edges on the key color, 16 to
// 256 pixels a side), and, when PICOPAK_BENCH_SPRITES names a directory, its BMP files (the
// top-left pixel is taken as the key).
//
// SDL's RLE blit copies pixels already in the target's format (it only runs when source and
// target formats are the same), so the SDL sprites are converted to the target's format
// beforehand; so are picopak's for DrawVsSdl and Draw (DrawableSprite::Prepare), the same work.
// DrawConverting draws picopak's sprites unprepared: 8-bit ones through a palette, 24-bit ones
// widened on 32-bit targets, on the way.
//
// DrawVsSdlCached sets the two libraries' own speed apart from the memory system's: each sprite
// is drawn 8 times in a row at the top left of a target no larger than the set's largest
// sprite, so that the sprite and the target stay in the caches after the first time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_images.h"
#include "picopak/common/image.h"
#include "picopak/common/palette.h"
#include "picopak/imagefiles/bmp_read.h"
#include "picopak/sprite/draw.h"
#include "picopak/sprite/encoded_sprite.h"

#if defined(PICOPAK_BENCH_HAVE_SDL2)
#include <SDL.h>
#endif

namespace {

using picopak::DrawableSprite;
using picopak::EncodedSprite;
using picopak::Image;
using picopak::PixelFormat;

constexpr std::int32_t kTargetWidth = 1024;
constexpr std::int32_t kTargetHeight = 768;
constexpr std::uint32_t kKey24 = 0x00FF00FF;
constexpr std::uint32_t kKey8 = 0;

struct BenchSprite {
  Image image;  // as encoded (8 or 24 bits)
  std::uint32_t key = 0;
  EncodedSprite encoded;
  DrawableSprite drawable;
  std::int32_t x = 0, y = 0;  // where it is drawn on the target
};

struct SpriteSet {
  std::string name;
  std::vector<std::unique_ptr<BenchSprite>> sprites;
  std::vector<std::uint32_t> palette;  // 8-bit sets: the colors of every sprite
  std::int64_t pixels = 0;
  std::int32_t bits = 0;
};

std::uint64_t Mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::vector<std::uint32_t> BenchPalette() {
  std::vector<std::uint32_t> palette(256);
  palette[0] = kKey24;
  for (std::uint32_t i = 1; i < 256; ++i) {
    palette[i] = picopak::MakeColor(i, (i * 5) & 0xFF, 255 - i) ^ 0x10;
  }
  return palette;
}

// A sprite-like picture: a shaded ellipse with a ragged, soft edge, round holes and a little
// noisy detail, on the key color.
Image MakeShape(std::int32_t size, std::int32_t bits, std::uint64_t seed) {
  Image image;
  image.width = image.height = size;
  image.bitsPerPixel = bits;
  image.stride = static_cast<std::ptrdiff_t>(size) * (bits / 8);
  image.pixels = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(image.stride) * size);
  const double c = size / 2.0;
  const double holeX = c * (0.6 + 0.2 * static_cast<double>(seed % 3));
  const double holeY = c * (0.8 + 0.1 * static_cast<double>(seed % 5));
  const double holeR = size / 7.0;
  for (std::int32_t y = 0; y < size; ++y) {
    for (std::int32_t x = 0; x < size; ++x) {
      const std::uint64_t noise = Mix(seed * 0x9E3779B97F4A7C15ull + y * 4099u + x);
      const double dx = (x + 0.5 - c) / c, dy = (y + 0.5 - c) / (c * 0.85);
      const double r = std::sqrt(dx * dx + dy * dy);
      const double hx = x - holeX, hy = y - holeY;
      const bool edge = r > 0.9 && static_cast<double>(noise % 1000) / 1000.0 < (r - 0.9) * 10;
      const bool transparent = r > 1.0 || edge || hx * hx + hy * hy < holeR * holeR ||
                               ((x / 3 + y / 5) % 13 == 0 && noise % 4 == 0);
      // Shading in bands that follow the light, with a little per-pixel detail.
      const int band = static_cast<int>((dx + dy + 2.0) * 6.0);
      const int detail = noise % 16 == 0 ? static_cast<int>(noise >> 8) % 7 : 0;
      std::uint8_t* p = image.Row(y) + static_cast<std::ptrdiff_t>(x) * (bits / 8);
      if (bits == 8) {
        p[0] = transparent ? kKey8 : static_cast<std::uint8_t>(1 + (band * 9 + detail) % 255);
      } else {
        std::uint32_t color =
            picopak::MakeColor(40 + band * 8 + detail, 90 + band * 5, 160 - band * 4 + detail);
        if (transparent) color = kKey24;
        p[0] = static_cast<std::uint8_t>(color);
        p[1] = static_cast<std::uint8_t>(color >> 8);
        p[2] = static_cast<std::uint8_t>(color >> 16);
      }
    }
  }
  return image;
}

// Encodes and loads the sprite and gives it a place where it lies wholly inside the target.
bool Prepare(BenchSprite& sprite, std::size_t index) {
  if (!sprite.encoded.EncodeFast(sprite.image, sprite.key).ok()) return false;
  if (!DrawableSprite::Load(sprite.encoded, sprite.drawable).ok()) return false;
  const std::uint64_t h = Mix(index + 1);
  sprite.x = static_cast<std::int32_t>(
      h % static_cast<std::uint64_t>(kTargetWidth - sprite.image.width + 1));
  sprite.y = static_cast<std::int32_t>(
      (h >> 32) % static_cast<std::uint64_t>(kTargetHeight - sprite.image.height + 1));
  return true;
}

std::unique_ptr<SpriteSet> MakeShapeSet(std::int32_t size, std::int32_t bits) {
  auto set = std::make_unique<SpriteSet>();
  set->name = std::to_string(size) + "px shapes " + std::to_string(bits) + "-bit";
  set->bits = bits;
  set->palette = BenchPalette();
  // About the same number of pixels in every set, at least four sprites.
  const std::int32_t count = std::max(4, 256 * 256 * 4 / (size * size));
  for (std::int32_t i = 0; i < count && i < 256; ++i) {
    auto sprite = std::make_unique<BenchSprite>();
    sprite->image = MakeShape(size, bits, static_cast<std::uint64_t>(i) * 31 + size);
    sprite->key = bits == 8 ? kKey8 : kKey24;
    if (!Prepare(*sprite, set->sprites.size())) return nullptr;
    set->pixels += static_cast<std::int64_t>(size) * size;
    set->sprites.push_back(std::move(sprite));
  }
  return set;
}

// The BMP files of `dir` at `bits` that fit the target (8-bit ones with a palette of their own
// are drawn with the first such palette: the colors do not change the work).
std::unique_ptr<SpriteSet> LoadDirectorySet(const std::string& dir, std::int32_t bits) {
  auto set = std::make_unique<SpriteSet>();
  std::filesystem::path folder(dir);
  if (!folder.has_filename()) folder = folder.parent_path();  // "sprites/"
  set->name =
      folder.filename().string() + " (PICOPAK_BENCH_SPRITES) " + std::to_string(bits) + "-bit";
  set->bits = bits;
  std::error_code error;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char ch) { return std::tolower(ch); });
    if (ext == ".bmp") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    auto sprite = std::make_unique<BenchSprite>();
    if (!picopak::ReadBmp(sprite->image, file.string()).ok()) continue;
    const Image& image = sprite->image;
    if (image.bitsPerPixel != bits || image.width == 0 || image.height == 0 ||
        image.width > kTargetWidth || image.height > kTargetHeight) {
      continue;
    }
    const std::uint8_t* corner = image.Row(0);
    sprite->key = bits == 8 ? corner[0] : picopak::MakeColor(corner[2], corner[1], corner[0]);
    if (bits == 8 && set->palette.empty() && image.palette) {
      set->palette.assign(image.palette->entries.get(),
                          image.palette->entries.get() + image.palette->count);
      set->palette.resize(256, 0);
    }
    if (!Prepare(*sprite, set->sprites.size())) continue;
    set->pixels += static_cast<std::int64_t>(image.width) * image.height;
    set->sprites.push_back(std::move(sprite));
  }
  if (bits == 8 && set->palette.empty()) set->palette = BenchPalette();
  return set;
}

// A target of width x height with a background.
struct Target {
  std::vector<std::uint8_t> pixels;
  picopak::Surface surface;

  explicit Target(int bytesPerPixel, std::int32_t width = kTargetWidth,
                  std::int32_t height = kTargetHeight) {
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(width) * bytesPerPixel;
    pixels.resize(static_cast<std::size_t>(stride) * height);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i / 7);
    surface = picopak::Surface{pixels.data(), stride, width, height,
                               bytesPerPixel == 4 ? PixelFormat::kBgra32 : PixelFormat::kBgr24};
  }
};

// How one pass draws a set: each sprite `repeats` times in a row, at its place or at the
// target's top left.
struct Pass {
  int repeats = 1;
  bool atOrigin = false;

  std::int32_t X(const BenchSprite& sprite) const { return atOrigin ? 0 : sprite.x; }
  std::int32_t Y(const BenchSprite& sprite) const { return atOrigin ? 0 : sprite.y; }
};

void Count(benchmark::State& state, const SpriteSet& set) {
  state.SetItemsProcessed(state.iterations() * set.pixels);
  state.SetLabel(set.name);
  // The shape of the work: opaque pixels per span, spans per row.
  std::int64_t spans = 0, opaque = 0, rows = 0;
  for (const auto& sprite : set.sprites) {
    const DrawableSprite& d = sprite->drawable;
    rows += d.height();
    for (std::int32_t y = 0; y < d.height(); ++y) {
      for (const picopak::SpriteSpan* s = d.RowSpans(y); s != d.RowSpans(y + 1); ++s) {
        ++spans;
        opaque += s->count;
      }
    }
  }
  state.counters["px/span"] = spans ? static_cast<double>(opaque) / static_cast<double>(spans) : 0;
  state.counters["spans/row"] = rows ? static_cast<double>(spans) / static_cast<double>(rows) : 0;
}

// Converts every sprite's pixels for `format` (the sprite's own depth: no conversion).
bool PrepareAll(SpriteSet& set, PixelFormat format) {
  for (auto& sprite : set.sprites) {
    if (!sprite->drawable.Prepare(format, set.palette.data(), 256).ok()) return false;
  }
  return true;
}

// Draws every sprite of the set as `pass` says (by default once, at its place).
bool DrawAll(const SpriteSet& set, const picopak::Surface& target, const Pass& pass = {}) {
  picopak::DrawOptions options;
  options.palette = set.palette.data();
  options.paletteCount = static_cast<std::int32_t>(set.palette.size());
  for (const auto& sprite : set.sprites) {
    for (int i = 0; i < pass.repeats; ++i) {
      if (!picopak::DrawSprite(sprite->drawable, target, pass.X(*sprite), pass.Y(*sprite), options)
               .ok()) {
        return false;
      }
    }
  }
  return true;
}

PixelFormat OwnFormat(const SpriteSet& set) {
  return set.bits == 8 ? PixelFormat::kIndexed8 : PixelFormat::kBgr24;
}

// `prepared`: the sprites' pixels converted for the target's format beforehand, as SDL's are;
// else converted while drawing.
void BM_Draw(benchmark::State& state, SpriteSet* set, int targetBytes, bool prepared) {
  Target target(targetBytes);
  if (!PrepareAll(*set, prepared ? target.surface.format : OwnFormat(*set))) {
    state.SkipWithError("prepare failed");
    return;
  }
  for (auto _ : state) {
    if (!DrawAll(*set, target.surface)) {
      state.SkipWithError("draw failed");
      return;
    }
    benchmark::DoNotOptimize(target.pixels.data());
    benchmark::ClobberMemory();
  }
  Count(state, *set);
}

#if defined(PICOPAK_BENCH_HAVE_SDL2)
// The sprite's pixels in SDL's format for the target, with its key, ready for the RLE blit.
SDL_Surface* MakeSdlSprite(const BenchSprite& sprite, const std::vector<std::uint32_t>& palette,
                           Uint32 format) {
  const Image& image = sprite.image;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, image.width, image.height, 0, format);
  if (surface == nullptr) return nullptr;
  const int bpp = surface->format->BytesPerPixel;
  for (std::int32_t y = 0; y < image.height; ++y) {
    auto* out = static_cast<std::uint8_t*>(surface->pixels) +
                static_cast<std::ptrdiff_t>(y) * surface->pitch;
    for (std::int32_t x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.Row(y) + static_cast<std::ptrdiff_t>(x) * image.BytesPerPixel();
      const std::uint32_t color =
          image.bitsPerPixel == 8 ? palette[p[0]] : picopak::MakeColor(p[2], p[1], p[0]);
      const Uint32 mapped = SDL_MapRGB(surface->format, picopak::RedOf(color),
                                       picopak::GreenOf(color), picopak::BlueOf(color));
      std::memcpy(out + x * bpp, &mapped, static_cast<std::size_t>(bpp));
    }
  }
  const std::uint32_t key = image.bitsPerPixel == 8 ? palette[sprite.key] : sprite.key;
  SDL_SetColorKey(surface, SDL_TRUE | SDL_RLEACCEL,
                  SDL_MapRGB(surface->format, picopak::RedOf(key), picopak::GreenOf(key),
                             picopak::BlueOf(key)));
  SDL_SetSurfaceBlendMode(surface, SDL_BLENDMODE_NONE);
  return surface;
}

// The set's sprites as SDL surfaces with RLE color keys, and the target as an SDL surface.
class SdlScene {
 public:
  SdlScene(const SpriteSet& set, Target& target, const Pass& pass = {}) : set_(set), pass_(pass) {
    const int bytes = BytesPerPixel(target.surface.format);
    const Uint32 format = bytes == 4 ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_BGR24;
    screen_ = SDL_CreateRGBSurfaceWithFormatFrom(target.pixels.data(), target.surface.width,
                                                 target.surface.height, bytes * 8,
                                                 static_cast<int>(target.surface.stride), format);
    ready_ = screen_ != nullptr;
    for (const auto& sprite : set.sprites) {
      SDL_Surface* s = ready_ ? MakeSdlSprite(*sprite, set.palette, format) : nullptr;
      if (s == nullptr) {
        ready_ = false;
        break;
      }
      sprites_.push_back(s);
    }
    // The first blit encodes the RLE form; it is not timed.
    ready_ = ready_ && BlitAll();
    for (SDL_Surface* s : sprites_) ready_ = ready_ && (s->flags & SDL_RLEACCEL) != 0;
  }
  ~SdlScene() {
    for (SDL_Surface* s : sprites_) SDL_FreeSurface(s);
    SDL_FreeSurface(screen_);
  }
  SdlScene(const SdlScene&) = delete;
  SdlScene& operator=(const SdlScene&) = delete;

  // False when SDL could not be set up or does not use its RLE blit.
  bool ready() const { return ready_; }
  bool BlitAll() {
    for (std::size_t i = 0; i < sprites_.size(); ++i) {
      for (int k = 0; k < pass_.repeats; ++k) {
        // SDL_BlitSurface writes the clipped rectangle back into `place`.
        SDL_Rect place{pass_.X(*set_.sprites[i]), pass_.Y(*set_.sprites[i]), 0, 0};
        if (SDL_BlitSurface(sprites_[i], nullptr, screen_, &place) != 0) return false;
      }
    }
    return true;
  }

 private:
  const SpriteSet& set_;
  Pass pass_;
  SDL_Surface* screen_ = nullptr;
  std::vector<SDL_Surface*> sprites_;
  bool ready_ = false;
};

void BM_SdlRleBlit(benchmark::State& state, const SpriteSet* set, int targetBytes) {
  Target target(targetBytes);
  SdlScene scene(*set, target);
  if (!scene.ready()) {
    state.SkipWithError("SDL set-up failed or the RLE blit is not used");
    return;
  }
  for (auto _ : state) {
    scene.BlitAll();
    benchmark::DoNotOptimize(target.pixels.data());
    benchmark::ClobberMemory();
  }
  Count(state, *set);
}

// Both on the same work, in turns, each pass timed on its own: the fastest pass of each gives
// a ratio that a busy machine disturbs far less than separate runs (ratio: SDL's time over
// picopak's; above 1, picopak is faster).
//
// `cached`: the DrawVsSdlCached pass (see the top of this file) instead of each sprite once at
// its place on the large target.
void BM_DrawVsSdl(benchmark::State& state, SpriteSet* set, int targetBytes, bool cached) {
  std::int32_t width = kTargetWidth, height = kTargetHeight;
  Pass pass;
  if (cached) {
    width = height = 0;
    for (const auto& sprite : set->sprites) {
      width = std::max(width, sprite->image.width);
      height = std::max(height, sprite->image.height);
    }
    pass = Pass{8, true};
  }
  Target ours(targetBytes, width, height), theirs(targetBytes, width, height);
  SdlScene scene(*set, theirs, pass);
  if (!scene.ready() || !PrepareAll(*set, ours.surface.format)) {
    state.SkipWithError("set-up failed");
    return;
  }
  using Clock = std::chrono::steady_clock;
  Clock::duration bestOurs = Clock::duration::max(), bestTheirs = Clock::duration::max();
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    DrawAll(*set, ours.surface, pass);
    benchmark::ClobberMemory();
    const Clock::time_point middle = Clock::now();
    scene.BlitAll();
    benchmark::ClobberMemory();
    const Clock::time_point end = Clock::now();
    bestOurs = std::min(bestOurs, middle - start);
    bestTheirs = std::min(bestTheirs, end - middle);
  }
  const double ours_s = std::chrono::duration<double>(bestOurs).count();
  const double theirs_s = std::chrono::duration<double>(bestTheirs).count();
  const double pixels = static_cast<double>(set->pixels) * pass.repeats;
  state.counters["ratio"] = theirs_s / ours_s;
  state.counters["picopak_px_per_s"] = pixels / ours_s;
  state.counters["sdl_px_per_s"] = pixels / theirs_s;
  state.SetLabel(set->name);
}
#endif

// Writes every sprite of the set, one after another, into a buffer of packed images of their
// own depth with `write(sprite, out)`, as long as the benchmark runs.
template <class Write>
void WritePacked(benchmark::State& state, const SpriteSet& set, const Write& write) {
  const int bytes = set.bits / 8;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(set.pixels) * bytes);
  for (auto _ : state) {
    std::uint8_t* out = buffer.data();
    for (const auto& sprite : set.sprites) {
      if (!write(*sprite, out)) {
        state.SkipWithError("decode failed");
        return;
      }
      out += static_cast<std::ptrdiff_t>(sprite->image.width) * sprite->image.height * bytes;
    }
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  Count(state, set);
}

// Decoding every sprite into a packed buffer, and a memcpy of the same bytes.
void BM_DecodeInto(benchmark::State& state, const SpriteSet* set) {
  const PixelFormat format = OwnFormat(*set);
  WritePacked(state, *set, [format](const BenchSprite& sprite, std::uint8_t* out) {
    const DrawableSprite& d = sprite.drawable;
    const picopak::Surface surface{out,
                                   static_cast<std::ptrdiff_t>(d.width()) * BytesPerPixel(format),
                                   d.width(), d.height(), format};
    return picopak::DecodeSpriteInto(d, surface).ok();
  });
}

void BM_MemcpySprites(benchmark::State& state, const SpriteSet* set) {
  WritePacked(state, *set, [](const BenchSprite& sprite, std::uint8_t* out) {
    const Image& image = sprite.image;
    std::memcpy(out, image.pixels.get(),
                static_cast<std::size_t>(image.width) * image.height * image.BytesPerPixel());
    return true;
  });
}

// The 4096 x 4096 sprite sheet of the other benchmarks decoded into one full image, and a
// memcpy of the same bytes: the rates with the image in memory rather than in the caches.
void BM_DecodeSheetInto(benchmark::State& state, int bits) {
  const Image& sheet = picopak::bench::SpriteSheet(bits);
  EncodedSprite encoded;
  DrawableSprite sprite;
  if (!encoded.EncodeFast(sheet, picopak::bench::SpriteSheetKey(bits)).ok() ||
      !DrawableSprite::Load(encoded, sprite).ok()) {
    state.SkipWithError("encode or load failed");
    return;
  }
  const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(sheet.width) * (bits / 8);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(stride) * sheet.height);
  const picopak::Surface surface{buffer.data(), stride, sheet.width, sheet.height,
                                 bits == 8 ? PixelFormat::kIndexed8 : PixelFormat::kBgr24};
  for (auto _ : state) {
    if (!picopak::DecodeSpriteInto(sprite, surface).ok()) {
      state.SkipWithError("decode failed");
      return;
    }
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * sheet.width * sheet.height);
  state.SetLabel("4096 x 4096 sprite sheet");
}

void BM_MemcpySheet(benchmark::State& state, int bits) {
  const Image& sheet = picopak::bench::SpriteSheet(bits);
  const std::size_t bytes = static_cast<std::size_t>(picopak::bench::PixelBytes(sheet));
  std::vector<std::uint8_t> buffer(bytes);
  for (auto _ : state) {
    std::memcpy(buffer.data(), sheet.pixels.get(), bytes);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * sheet.width * sheet.height);
  state.SetLabel("4096 x 4096 sprite sheet");
}

void Register(SpriteSet* set) {
  if (set == nullptr || set->sprites.empty()) return;
  const std::string tag = set->name;
  for (int targetBytes : {4, 3}) {
    const std::string onto = " onto " + std::to_string(targetBytes * 8) + "-bit";
    benchmark::RegisterBenchmark(("Draw/" + tag + onto).c_str(), BM_Draw, set, targetBytes, true);
    benchmark::RegisterBenchmark(("DrawConverting/" + tag + onto).c_str(), BM_Draw, set,
                                 targetBytes, false);
#if defined(PICOPAK_BENCH_HAVE_SDL2)
    benchmark::RegisterBenchmark(("SdlRleBlit/" + tag + onto).c_str(), BM_SdlRleBlit, set,
                                 targetBytes);
    benchmark::RegisterBenchmark(("DrawVsSdl/" + tag + onto).c_str(), BM_DrawVsSdl, set,
                                 targetBytes, false);
    benchmark::RegisterBenchmark(("DrawVsSdlCached/" + tag + onto).c_str(), BM_DrawVsSdl, set,
                                 targetBytes, true);
#endif
  }
  benchmark::RegisterBenchmark(("DecodeInto/" + tag).c_str(), BM_DecodeInto, set);
  benchmark::RegisterBenchmark(("Memcpy/" + tag).c_str(), BM_MemcpySprites, set);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::unique_ptr<SpriteSet>> sets;
  for (std::int32_t bits : {24, 8}) {
    for (std::int32_t size : {16, 32, 64, 128, 256}) sets.push_back(MakeShapeSet(size, bits));
    if (const char* dir = std::getenv("PICOPAK_BENCH_SPRITES")) {
      sets.push_back(LoadDirectorySet(dir, bits));
    }
  }
  for (const auto& set : sets) Register(set.get());
  for (int bits : {24, 8}) {
    const std::string tag = "/sheet " + std::to_string(bits) + "-bit";
    benchmark::RegisterBenchmark(("DecodeInto" + tag).c_str(), BM_DecodeSheetInto, bits)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Memcpy" + tag).c_str(), BM_MemcpySheet, bits)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
