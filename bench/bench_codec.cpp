// Throughput of the fast encoder and of the decoder, in bytes of input pixels per second, next
// to a plain memcpy of the same bytes and (when SDL2 is found) SDL2's RLE color-key encoding of
// the same sprite sheets, on the 4096 x 4096 sprite sheet, noise and photo at 8 and 24 bits, and
// on the sheet cut into 1,024 sprites of 64 x 64 (where the fast encoder and SDL2 also run in
// turns, for a ratio of their rates that a busy machine disturbs little).
// Arguments: bits per pixel, picture kind (bench_images.h), threads, and for the runs in turns
// with memcpy whether every pass starts with nothing cached (1). Times are wall-clock, so
// that runs on several threads compare with runs on one. The fast encoder's runs also report
// the stream's size (ratio) and digest, so that an optimisation can be checked to leave the
// output unchanged.
#include <benchmark/benchmark.h>
#if defined(__GLIBC__) || defined(__linux__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#if defined(PICOPAK_BENCH_HAVE_SDL2)
#include <SDL2/SDL.h>
#endif

#include "bench/bench_images.h"
#include "picopak/common/alloc.h"
#include "picopak/common/image.h"
#include "picopak/sprite/encode_fast.h"
#include "picopak/sprite/encoded_sprite.h"

namespace {

using picopak::EncodedSprite;
using picopak::Image;
namespace bench = picopak::bench;

const Image& ImageFor(const benchmark::State& state) {
  return bench::ImageOfKind(state.range(1), state.range(0));
}

std::uint32_t KeyFor(const benchmark::State& state) {
  return bench::KeyOfKind(state.range(1), state.range(0));
}

int ThreadsFor(const benchmark::State& state) {
  return static_cast<int>(state.range(2));
}

void Label(benchmark::State& state, const Image& image) {
  state.SetBytesProcessed(state.iterations() * bench::PixelBytes(image));
  state.SetLabel(bench::LabelOfKind(state.range(1), state.range(0)) + ", " +
                 std::to_string(state.range(2)) + " thread" + (state.range(2) > 1 ? "s" : ""));
}

void BM_Memcpy(benchmark::State& state) {
  const Image& image = ImageFor(state);
  const std::size_t bytes = static_cast<std::size_t>(bench::PixelBytes(image));
  auto copy = picopak::AllocArray<std::uint8_t>(bytes);
  std::memset(copy.get(), 0, bytes);  // touch the pages before timing
  for (auto _ : state) {
    std::memcpy(copy.get(), image.pixels.get(), bytes);
    benchmark::DoNotOptimize(copy.get());
    benchmark::ClobberMemory();
  }
  Label(state, image);
}

void BM_EncodeFast(benchmark::State& state) {
  const Image& image = ImageFor(state);
  const std::uint32_t key = KeyFor(state);
  EncodedSprite sprite;
  for (auto _ : state) {
    if (!sprite.EncodeFast(image, key, ThreadsFor(state)).ok()) {
      state.SkipWithError("encode failed");
      break;
    }
    benchmark::DoNotOptimize(sprite.data.get());
  }
  Label(state, image);
  state.counters["ratio"] =
      static_cast<double>(sprite.dataSize) / static_cast<double>(bench::PixelBytes(image));
  state.counters["digest"] = bench::StreamDigest(sprite);
}

// The fast encoder on each vector path this machine has (third argument: 0 scalar, 1 SSE2,
// 2 AVX2, 3 AVX-512; a path the machine lacks is skipped), one thread.
void BM_EncodeFastOnPath(benchmark::State& state) {
  const auto path = static_cast<picopak::VectorPath>(state.range(2));
  if (!picopak::VectorPathAvailable(path)) {
    state.SkipWithError("this vector path is not available here");
    return;
  }
  const picopak::VectorPath before = picopak::FastEncoderPath();
  picopak::UseFastEncoderPath(path);
  const Image& image = ImageFor(state);
  EncodedSprite sprite;
  for (auto _ : state) {
    if (!sprite.EncodeFast(image, KeyFor(state)).ok()) {
      state.SkipWithError("encode failed");
      break;
    }
    benchmark::DoNotOptimize(sprite.data.get());
  }
  picopak::UseFastEncoderPath(before);
  state.SetBytesProcessed(state.iterations() * bench::PixelBytes(image));
  const char* names[] = {"scalar", "SSE2", "AVX2", "AVX-512"};
  state.SetLabel(bench::LabelOfKind(state.range(1), state.range(0)) + ", " + names[state.range(2)]);
  state.counters["digest"] = bench::StreamDigest(sprite);
}

void BM_Decode(benchmark::State& state) {
  const Image& image = ImageFor(state);
  EncodedSprite sprite;
  if (!sprite.EncodeFast(image, KeyFor(state)).ok()) {
    state.SkipWithError("encode failed");
    return;
  }
  for (auto _ : state) {
    std::unique_ptr<Image> decoded;
    if (!sprite.Decode(image.palette.get(), decoded, ThreadsFor(state)).ok()) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(decoded->pixels.get());
  }
  Label(state, image);
}

// Caches as a picture just read or made elsewhere finds them: none of its bytes held. Writing a
// buffer of several times the largest cache evicts what was there.
void EvictCaches() {
  static std::vector<std::uint8_t> other(std::size_t{128} << 20);
  static std::uint8_t value = 0;
  std::memset(other.data(), ++value, other.size());
  benchmark::ClobberMemory();
}

// `work` (one pass over `image`) and a memcpy of the picture's bytes in turns, each pass timed
// on its own: the fastest pass of each gives a rate ratio that a busy machine disturbs far less
// than separate runs (counters: ratio, the work's rate over memcpy's; <name>_bytes_per_s;
// memcpy_bytes_per_s). The fourth argument says where both start: 0 with the caches as the
// turns before left them (a picture of 16 MiB then sits largely in the last-level cache, and
// memcpy's rate follows what the other cores do with it), 1 with nothing cached (EvictCaches
// before every pass), as for a picture in memory. One thread.
template <class Work>
void InTurnsWithMemcpy(benchmark::State& state, const Image& image, const char* name,
                       const Work& work) {
  const bool cold = state.range(3) != 0;
  const std::size_t bytes = static_cast<std::size_t>(bench::PixelBytes(image));
  auto copy = picopak::AllocArray<std::uint8_t>(bytes);
  std::memset(copy.get(), 0, bytes);  // touch the pages before timing
  using Clock = std::chrono::steady_clock;
  Clock::duration bestWork = Clock::duration::max(), bestCopy = Clock::duration::max();
  for (auto _ : state) {
    if (cold) EvictCaches();
    const Clock::time_point start = Clock::now();
    if (!work()) {
      state.SkipWithError("the work failed");
      return;
    }
    const Clock::time_point middle = Clock::now();
    if (cold) EvictCaches();
    const Clock::time_point copyStart = Clock::now();
    std::memcpy(copy.get(), image.pixels.get(), bytes);
    benchmark::DoNotOptimize(copy.get());
    benchmark::ClobberMemory();
    const Clock::time_point end = Clock::now();
    bestWork = std::min(bestWork, middle - start);
    bestCopy = std::min(bestCopy, end - copyStart);
  }
  const double workSeconds = std::chrono::duration<double>(bestWork).count();
  const double copySeconds = std::chrono::duration<double>(bestCopy).count();
  state.counters["ratio"] = copySeconds / workSeconds;
  state.counters[std::string(name) + "_bytes_per_s"] = static_cast<double>(bytes) / workSeconds;
  state.counters["memcpy_bytes_per_s"] = static_cast<double>(bytes) / copySeconds;
  state.SetLabel(bench::LabelOfKind(state.range(1), state.range(0)) +
                 (cold ? ", nothing cached" : ", caches warm"));
}

// The decoder against memcpy (1/3 means a third of memcpy's rate).
void BM_DecodeVsMemcpy(benchmark::State& state) {
  const Image& image = ImageFor(state);
  EncodedSprite sprite;
  if (!sprite.EncodeFast(image, KeyFor(state)).ok()) {
    state.SkipWithError("encode failed");
    return;
  }
  InTurnsWithMemcpy(state, image, "decode", [&] {
    std::unique_ptr<Image> decoded;
    if (!sprite.Decode(image.palette.get(), decoded).ok()) return false;
    benchmark::DoNotOptimize(decoded->pixels.get());
    return true;
  });
}

// The fast encoder against memcpy (1/8 means an eighth of memcpy's rate); the digest is that of
// BM_EncodeFast's stream.
void BM_EncodeFastVsMemcpy(benchmark::State& state) {
  const Image& image = ImageFor(state);
  const std::uint32_t key = KeyFor(state);
  EncodedSprite sprite;
  InTurnsWithMemcpy(state, image, "encode", [&] {
    if (!sprite.EncodeFast(image, key).ok()) return false;
    benchmark::DoNotOptimize(sprite.data.get());
    return true;
  });
  state.counters["digest"] = bench::StreamDigest(sprite);
}

// Sprites as games have them: the 64 x 64 middle of every 128 x 128 cell of the sprite sheet,
// each copied into a picture of its own (1,024 of them, one after the other in memory, as a
// corpus of sprites loaded from files), so that fixed costs and row ends count.
constexpr int kSpriteSize = 64;

const std::vector<std::unique_ptr<Image>>& SheetSprites(int bits) {
  static std::vector<std::unique_ptr<Image>> sprites[2];
  std::vector<std::unique_ptr<Image>>& made = sprites[bits == 8 ? 0 : 1];
  if (!made.empty()) return made;
  const Image& sheet = bench::SpriteSheet(bits);
  const int b = bits / 8;
  for (int y = 32; y + kSpriteSize <= sheet.height; y += 128) {
    for (int x = 32; x + kSpriteSize <= sheet.width; x += 128) {
      std::unique_ptr<Image> sprite = picopak::NewPackedImage(kSpriteSize, kSpriteSize, bits);
      for (int row = 0; row < kSpriteSize; ++row) {
        std::memcpy(sprite->Row(row), sheet.Row(y + row) + static_cast<std::ptrdiff_t>(x) * b,
                    static_cast<std::size_t>(kSpriteSize) * b);
      }
      made.push_back(std::move(sprite));
    }
  }
  return made;
}

void LabelSprites(benchmark::State& state, std::size_t count) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(count) * kSpriteSize *
                          kSpriteSize * (state.range(0) / 8));
  state.SetLabel(std::to_string(count) + " sprites of 64 x 64, " + std::to_string(state.range(0)) +
                 "-bit");
}

#if defined(PICOPAK_BENCH_HAVE_SDL2)
// SDL2's RLE encoding of the same pixels with the same color key: a surface over the picture's
// pixels with SDL_RLEACCEL, whose map to a surface of its own format is made once; each
// SDL_LockSurface / SDL_UnlockSurface pair then drops the RLE data (the pixels are the
// caller's, so nothing is decoded) and encodes the surface again.
void BM_SdlRleEncode(benchmark::State& state) {
  const Image& image = ImageFor(state);
  const std::uint32_t key = KeyFor(state);
  const bool indexed = image.bitsPerPixel == 8;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      image.pixels.get(), image.width, image.height, image.bitsPerPixel,
      static_cast<int>(image.stride), indexed ? SDL_PIXELFORMAT_INDEX8 : SDL_PIXELFORMAT_BGR24);
  SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, 1, 1, image.bitsPerPixel,
                                                       surface ? surface->format->format : 0);
  if (surface == nullptr || target == nullptr) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  if (indexed) {
    SDL_Color colors[256];
    for (int i = 0; i < 256; ++i) {
      const std::uint32_t c = image.palette->entries[i];
      colors[i] = SDL_Color{static_cast<Uint8>(c >> 16), static_cast<Uint8>(c >> 8),
                            static_cast<Uint8>(c), 255};
    }
    SDL_SetPaletteColors(surface->format->palette, colors, 0, 256);
    SDL_SetPaletteColors(target->format->palette, colors, 0, 256);
  }
  const Uint32 sdlKey = indexed ? key
                                : SDL_MapRGB(surface->format, static_cast<Uint8>(key >> 16),
                                             static_cast<Uint8>(key >> 8), static_cast<Uint8>(key));
  SDL_SetColorKey(surface, SDL_TRUE | SDL_RLEACCEL, sdlKey);
  SDL_SetSurfaceRLE(surface, 1);
  SDL_Rect one{0, 0, 1, 1};
  SDL_BlitSurface(surface, &one, target, &one);  // maps the surface and encodes it once
  if ((surface->flags & SDL_RLEACCEL) == 0) {
    state.SkipWithError("SDL did not encode the surface");
  } else {
    for (auto _ : state) {
      SDL_LockSurface(surface);
      SDL_UnlockSurface(surface);
      benchmark::DoNotOptimize(surface->map);
    }
  }
  SDL_FreeSurface(target);
  SDL_FreeSurface(surface);
  Label(state, image);
}

// SDL2's RLE surfaces over the same 64 x 64 sprites, one each, encoded once as BM_SdlRleEncode
// does; Encode drops and makes every surface's RLE data again.
class SdlSpriteSurfaces {
 public:
  explicit SdlSpriteSurfaces(int bits) {
    const std::uint32_t key = bench::SpriteSheetKey(bits);
    const Uint32 format = bits == 8 ? SDL_PIXELFORMAT_INDEX8 : SDL_PIXELFORMAT_BGR24;
    target_ = SDL_CreateRGBSurfaceWithFormat(0, 1, 1, bits, format);
    if (target_ == nullptr) return;
    for (const std::unique_ptr<Image>& image : SheetSprites(bits)) {
      SDL_Surface* surface =
          SDL_CreateRGBSurfaceWithFormatFrom(image->pixels.get(), image->width, image->height, bits,
                                             static_cast<int>(image->stride), format);
      if (surface == nullptr) break;
      if (bits == 8) SDL_SetSurfacePalette(surface, target_->format->palette);
      const Uint32 sdlKey = bits == 8
                                ? key
                                : SDL_MapRGB(surface->format, static_cast<Uint8>(key >> 16),
                                             static_cast<Uint8>(key >> 8), static_cast<Uint8>(key));
      SDL_SetColorKey(surface, SDL_TRUE | SDL_RLEACCEL, sdlKey);
      SDL_Rect one{0, 0, 1, 1};
      SDL_BlitSurface(surface, &one, target_, &one);  // maps the surface and encodes it once
      surfaces_.push_back(surface);
    }
  }
  ~SdlSpriteSurfaces() {
    for (SDL_Surface* surface : surfaces_) SDL_FreeSurface(surface);
    if (target_ != nullptr) SDL_FreeSurface(target_);
  }
  SdlSpriteSurfaces(const SdlSpriteSurfaces&) = delete;
  SdlSpriteSurfaces& operator=(const SdlSpriteSurfaces&) = delete;

  bool Encoded() const { return !surfaces_.empty() && (surfaces_[0]->flags & SDL_RLEACCEL) != 0; }
  std::size_t Count() const { return surfaces_.size(); }

  // Surfaces first..end-1.
  void Encode(std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i) {
      SDL_LockSurface(surfaces_[i]);
      SDL_UnlockSurface(surfaces_[i]);
      benchmark::DoNotOptimize(surfaces_[i]->map);
    }
  }

 private:
  SDL_Surface* target_ = nullptr;
  std::vector<SDL_Surface*> surfaces_;
};

// SDL2's RLE encoding of the same 64 x 64 sprites, one surface each, as BM_SdlRleEncode.
void BM_SdlRleEncodeSprites(benchmark::State& state) {
  SdlSpriteSurfaces surfaces(static_cast<int>(state.range(0)));
  if (!surfaces.Encoded()) {
    state.SkipWithError("SDL did not encode the surfaces");
  } else {
    for (auto _ : state) surfaces.Encode(0, surfaces.Count());
  }
  LabelSprites(state, surfaces.Count());
}
#endif

// The fast encoder over sprites first..end-1 of `sprites`; false when one fails.
bool EncodeSprites(const std::vector<std::unique_ptr<Image>>& sprites, std::size_t first,
                   std::size_t end, std::uint32_t key, EncodedSprite& sprite) {
  bool ok = true;
  for (std::size_t i = first; i < end; ++i) {
    ok = sprite.EncodeFast(*sprites[i], key).ok() && ok;
    benchmark::DoNotOptimize(sprite.data.get());
  }
  return ok;
}

void BM_EncodeFastSprites(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  const std::vector<std::unique_ptr<Image>>& sprites = SheetSprites(bits);
  const std::uint32_t key = bench::SpriteSheetKey(bits);
  EncodedSprite sprite;
  for (auto _ : state) {
    if (!EncodeSprites(sprites, 0, sprites.size(), key, sprite)) {
      state.SkipWithError("encode failed");
    }
  }
  LabelSprites(state, sprites.size());
}

// Runs each of `contenders` (each called with a range first..end-1 of `count` sprites) in turns,
// 32 sprites at a time, each turn timed on its own, for as long as `state` runs. Returns each
// contender's time for all sprites as the sum of its fastest turn at each group: as
// BM_DecodeVsMemcpy keeps the fastest pass, but in turns short enough that a busy machine
// seldom interrupts one, so that the contenders' rates compare well even there. Contenders
// work on groups far apart at each step, so that none finds the pixels another has just read
// in its caches: each reads them as a pass of its own over all sprites would.
using Contender = std::function<void(std::size_t first, std::size_t end)>;
std::vector<double> FastestTurns(benchmark::State& state, std::size_t count,
                                 const std::vector<Contender>& contenders) {
  constexpr std::size_t kGroup = 32;
  using Clock = std::chrono::steady_clock;
  const std::size_t groups = (count + kGroup - 1) / kGroup;
  std::vector<Clock::duration> best(groups * contenders.size(), Clock::duration::max());
  for (auto _ : state) {
    for (std::size_t step = 0; step < groups; ++step) {
      for (std::size_t c = 0; c < contenders.size(); ++c) {
        const std::size_t g = (step + c * groups / contenders.size()) % groups;
        const std::size_t first = g * kGroup;
        const std::size_t end = std::min(first + kGroup, count);
        const Clock::time_point start = Clock::now();
        contenders[c](first, end);
        const Clock::duration took = Clock::now() - start;
        best[g * contenders.size() + c] = std::min(best[g * contenders.size() + c], took);
      }
    }
  }
  std::vector<double> seconds(contenders.size(), 0.0);
  for (std::size_t g = 0; g < groups; ++g) {
    for (std::size_t c = 0; c < contenders.size(); ++c) {
      seconds[c] += std::chrono::duration<double>(best[g * contenders.size() + c]).count();
    }
  }
  return seconds;
}

double SpriteBytes(std::size_t count, int bits) {
  return static_cast<double>(count) * kSpriteSize * kSpriteSize * (bits / 8);
}

#if defined(PICOPAK_BENCH_HAVE_SDL2)
// The fast encoder and SDL2's RLE encoding over the same sprites in turns (FastestTurns): ratio
// is SDL's time over ours (3 means three times SDL's rate).
void BM_EncodeFastVsSdlSprites(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  const std::vector<std::unique_ptr<Image>>& sprites = SheetSprites(bits);
  const std::uint32_t key = bench::SpriteSheetKey(bits);
  SdlSpriteSurfaces surfaces(bits);
  if (!surfaces.Encoded() || surfaces.Count() != sprites.size()) {
    state.SkipWithError("SDL did not encode the surfaces");
    return;
  }
  EncodedSprite sprite;
  bool ok = true;
  const std::vector<double> seconds =
      FastestTurns(state, sprites.size(),
                   {[&](std::size_t first, std::size_t end) {
                      ok = EncodeSprites(sprites, first, end, key, sprite) && ok;
                    },
                    [&](std::size_t first, std::size_t end) { surfaces.Encode(first, end); }});
  if (!ok) state.SkipWithError("encode failed");
  const double bytes = SpriteBytes(sprites.size(), bits);
  state.counters["ratio"] = seconds[1] / seconds[0];
  state.counters["ours_bytes_per_s"] = bytes / seconds[0];
  state.counters["sdl_bytes_per_s"] = bytes / seconds[1];
  LabelSprites(state, sprites.size());
}
#endif

// The fast encoder over the same sprites on every vector path this machine has, in turns
// (FastestTurns): each path's rate, and its ratio to the narrowest one's (SSE2 on x86-64).
void BM_EncodeFastSpritesOnPaths(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  const std::vector<std::unique_ptr<Image>>& sprites = SheetSprites(bits);
  const std::uint32_t key = bench::SpriteSheetKey(bits);
  const picopak::VectorPath before = picopak::FastEncoderPath();
  const char* names[] = {"scalar", "sse2", "avx2", "avx512"};
  std::vector<int> paths;
  std::vector<Contender> contenders;
  EncodedSprite sprite;
  bool ok = true;
  for (int path = 0; path < 4; ++path) {
    const auto vectorPath = static_cast<picopak::VectorPath>(path);
    if (!picopak::VectorPathAvailable(vectorPath)) continue;
    paths.push_back(path);
    contenders.push_back([&, vectorPath](std::size_t first, std::size_t end) {
      picopak::UseFastEncoderPath(vectorPath);
      ok = EncodeSprites(sprites, first, end, key, sprite) && ok;
    });
  }
  const std::vector<double> seconds = FastestTurns(state, sprites.size(), contenders);
  picopak::UseFastEncoderPath(before);
  if (!ok) state.SkipWithError("encode failed");
  const double bytes = SpriteBytes(sprites.size(), bits);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    state.counters[std::string(names[paths[i]]) + "_bytes_per_s"] = bytes / seconds[i];
    state.counters[std::string(names[paths[i]]) + "_ratio"] = seconds[0] / seconds[i];
  }
  LabelSprites(state, sprites.size());
}

// Every picture on one thread; the optimised paths on two as well.
void Images(benchmark::internal::Benchmark* b, bool withThreads) {
  for (int kind : {bench::kSheetKind, bench::kNoiseKind, bench::kPhotoKind}) {
    for (int bits : {8, 24}) {
      b->Args({bits, kind, 1});
      if (withThreads) b->Args({bits, kind, 2});
    }
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void Paths(benchmark::internal::Benchmark* b) {
  for (int kind : {bench::kSheetKind, bench::kPhotoKind}) {
    for (int bits : {8, 24}) {
      for (int path : {0, 1, 2, 3}) b->Args({bits, kind, path});
    }
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void Sheets(benchmark::internal::Benchmark* b) {
  for (int bits : {8, 24}) b->Args({bits, bench::kSheetKind, 1});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Memcpy)->Apply([](benchmark::internal::Benchmark* b) { Images(b, false); });
BENCHMARK(BM_EncodeFast)->Apply([](benchmark::internal::Benchmark* b) { Images(b, true); });
// Every picture, with the caches warm and with nothing cached.
void ImagesWarmAndCold(benchmark::internal::Benchmark* b) {
  for (int kind : {bench::kSheetKind, bench::kNoiseKind, bench::kPhotoKind}) {
    for (int bits : {8, 24}) {
      for (int cold : {0, 1}) b->Args({bits, kind, 1, cold});
    }
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_EncodeFastVsMemcpy)->Apply(ImagesWarmAndCold);
BENCHMARK(BM_EncodeFastOnPath)->Apply(Paths);
BENCHMARK(BM_Decode)->Apply([](benchmark::internal::Benchmark* b) { Images(b, true); });
BENCHMARK(BM_DecodeVsMemcpy)->Apply(ImagesWarmAndCold);
BENCHMARK(BM_EncodeFastSprites)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeFastSpritesOnPaths)
    ->Arg(8)
    ->Arg(24)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#if defined(PICOPAK_BENCH_HAVE_SDL2)
BENCHMARK(BM_SdlRleEncode)->Apply(Sheets);
BENCHMARK(BM_SdlRleEncodeSprites)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeFastVsSdlSprites)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

int main(int argc, char** argv) {
  // Keep freed buffers in the heap instead of returning them to the system, so that every
  // iteration does not pay for faulting in fresh pages: the figures are those of the passes
  // over the pixels. (A one-off encode or decode pays that cost once per buffer.)
#if defined(M_MMAP_MAX) && defined(M_TRIM_THRESHOLD)
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, -1);
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
