// Picture readers on 4096 x 4096 pictures made here: a PNG with alpha read into an Image beside
// libspng's own decode of the same file to RGBA8; 32-bit and RLE8 BMP files beside the 24-bit
// BMP file of the same picture. All read from memory, so that the parsers are measured, not the
// disk. Aims: the PNG within 1.3 times libspng's time, the 32-bit and RLE8 BMPs within 2 times
// the 24-bit one. Also a 1024 x 1024 corner, which stays in the caches, as 24-bit and as 32-bit
// BMP on each path the 32-bit conversion has. Freed memory is kept for reuse (no mmap, no
// trimming), so that what is measured is the readers' work, not the kernel's cost of handing
// out fresh pages for every picture.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "picopak/common/image.h"
#include "picopak/imagefiles/bmp_bitfields.h"
#include "picopak/imagefiles/bmp_read.h"
#include "picopak/imagefiles/png_read.h"

#if defined(PICOPAK_BENCH_HAVE_SPNG)
#include <spng.h>
#endif

namespace {

constexpr std::uint32_t kSize = 4096;
using Bytes = std::vector<std::uint8_t>;

// A sprite sheet: shaded ellipses with outlines on a transparent background, in cells of 128
// pixels; `index` is a palette index per pixel (0 = background), `rgba` its color with alpha.
struct Sheet {
  std::vector<std::uint8_t> index;
  std::vector<std::uint8_t> rgba;
};

std::uint32_t PaletteColor(std::uint32_t i) {
  return ((i * 97u) & 0xFF) << 16 | ((i * 53u + 40) & 0xFF) << 8 | ((i * 31u + 90) & 0xFF);
}

const Sheet& SpriteSheet() {
  static const Sheet sheet = [] {
    Sheet s;
    s.index.assign(std::size_t{kSize} * kSize, 0);
    std::uint64_t state = 0x5EED;
    auto next = [&state] {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      return static_cast<std::uint32_t>(state >> 33);
    };
    for (std::uint32_t cy = 0; cy < kSize; cy += 128) {
      for (std::uint32_t cx = 0; cx < kSize; cx += 128) {
        const int rx = 24 + static_cast<int>(next() % 38);
        const int ry = 24 + static_cast<int>(next() % 38);
        const std::uint32_t base = 1 + next() % 200;
        for (int dy = -ry; dy <= ry; ++dy) {
          for (int dx = -rx; dx <= rx; ++dx) {
            const double e =
                double(dx) * dx / (double(rx) * rx) + double(dy) * dy / (double(ry) * ry);
            if (e > 1.0) continue;
            std::uint32_t i = e > 0.9 ? 255 : base + static_cast<std::uint32_t>(dy + ry) / 8;
            if (next() % 100 < 5) i = 1 + next() % 254;
            s.index[(cy + 64 + dy) * std::size_t{kSize} + cx + 64 + dx] =
                static_cast<std::uint8_t>(i);
          }
        }
      }
    }
    s.rgba.resize(s.index.size() * 4);
    for (std::size_t p = 0; p < s.index.size(); ++p) {
      const std::uint32_t c = PaletteColor(s.index[p]);
      s.rgba[4 * p] = static_cast<std::uint8_t>(c >> 16);
      s.rgba[4 * p + 1] = static_cast<std::uint8_t>(c >> 8);
      s.rgba[4 * p + 2] = static_cast<std::uint8_t>(c);
      s.rgba[4 * p + 3] = s.index[p] == 0 ? 0 : 255;
    }
    return s;
  }();
  return sheet;
}

void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A bottom-up BMP of `size` x `size` pixels with a 40-byte header; `table` entries of the
// palette follow it.
Bytes BmpHeaders(std::uint16_t bits, std::uint32_t compression, std::uint32_t table,
                 std::uint32_t size = kSize) {
  Bytes b = {'B', 'M'};
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 54 + 4 * table);
  Put32(b, 40);
  Put32(b, size);
  Put32(b, size);
  Put16(b, 1);
  Put16(b, bits);
  Put32(b, compression);
  for (int i = 0; i < 3; ++i) Put32(b, 0);
  Put32(b, table);
  Put32(b, 0);
  for (std::uint32_t i = 0; i < table; ++i) Put32(b, PaletteColor(i));
  return b;
}

// 24 or 32 bits per pixel, the fourth byte alpha: the top left `size` x `size` pixels.
Bytes DirectBmp(int bytesPerPixel, std::uint32_t size = kSize) {
  const Sheet& sheet = SpriteSheet();
  Bytes b = BmpHeaders(static_cast<std::uint16_t>(8 * bytesPerPixel), 0, 0, size);
  for (std::uint32_t stored = 0; stored < size; ++stored) {
    const std::uint8_t* row = &sheet.rgba[std::size_t{size - 1 - stored} * kSize * 4];
    for (std::uint32_t x = 0; x < size; ++x) {
      const std::uint8_t* p = row + 4 * x;
      b.insert(b.end(), {p[2], p[1], p[0]});
      if (bytesPerPixel == 4) b.push_back(p[3]);
    }
  }
  return b;
}

// RLE8: runs of equal indexes, literal stretches between them, an end of line per row.
Bytes Rle8Bmp() {
  const Sheet& sheet = SpriteSheet();
  Bytes b = BmpHeaders(8, 1, 256);
  for (std::uint32_t stored = 0; stored < kSize; ++stored) {
    const std::uint8_t* row = &sheet.index[std::size_t{kSize - 1 - stored} * kSize];
    std::uint32_t x = 0;
    while (x < kSize) {
      std::uint32_t run = 1;
      while (x + run < kSize && run < 255 && row[x + run] == row[x]) ++run;
      if (run >= 3) {
        b.insert(b.end(), {static_cast<std::uint8_t>(run), row[x]});
        x += run;
        continue;
      }
      std::uint32_t end = x;  // a literal stretch up to the next run of 3
      while (end < kSize && end - x < 255 &&
             !(end + 2 < kSize && row[end] == row[end + 1] && row[end] == row[end + 2])) {
        ++end;
      }
      const std::uint32_t n = end - x;
      if (n < 3) {
        for (std::uint32_t i = 0; i < n; ++i) b.insert(b.end(), {1, row[x + i]});
      } else {
        b.insert(b.end(), {0, static_cast<std::uint8_t>(n)});
        b.insert(b.end(), row + x, row + end);
        if (n % 2 != 0) b.push_back(0);
      }
      x = end;
    }
    b.insert(b.end(), {0, 0});
  }
  b.insert(b.end(), {0, 1});
  return b;
}

// Freed pictures are kept for reuse instead of going back to the system.
[[maybe_unused]] const int kKeepFreedMemory = [] {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, -1);
  return 0;
}();

const Bytes& BmpFile(int kind) {
  static const Bytes bmp24 = DirectBmp(3);
  static const Bytes bmp32 = DirectBmp(4);
  static const Bytes rle8 = Rle8Bmp();
  return kind == 24 ? bmp24 : kind == 32 ? bmp32 : rle8;
}

using Reader = picopak::Status (*)(picopak::Image&, const std::uint8_t*, std::size_t);

// Reads `file` into a new Image per iteration.
void ReadLoop(benchmark::State& state, const Bytes& file, Reader read) {
  for (auto _ : state) {
    picopak::Image image;
    const picopak::Status status = read(image, file.data(), file.size());
    if (!status.ok()) state.SkipWithError(status.detail());
    benchmark::DoNotOptimize(image.pixels.get());
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t{kSize} * kSize);
  state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
}

void ReadBmpFile(benchmark::State& state, int kind) {
  const Reader read = picopak::ReadBmp;
  ReadLoop(state, BmpFile(kind), read);
}

void BM_ReadBmp24(benchmark::State& state) {
  ReadBmpFile(state, 24);
}
void BM_ReadBmp32Alpha(benchmark::State& state) {
  ReadBmpFile(state, 32);
}
void BM_ReadBmpRle8(benchmark::State& state) {
  ReadBmpFile(state, 8);
}
BENCHMARK(BM_ReadBmp24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBmp32Alpha)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBmpRle8)->Unit(benchmark::kMillisecond);

// A picture small enough to stay in the caches (1024 x 1024, 3 MiB of image): the 24-bit BMP, and
// the 32-bit one on each path the processor has (argument: 0 scalar, 1 SSSE3, 2 AVX2), whose
// stores are ordinary ones at this size.
constexpr std::uint32_t kSmallSize = 1024;

void ReadSmall(benchmark::State& state, const Bytes& file) {
  const Reader read = picopak::ReadBmp;
  ReadLoop(state, file, read);
  state.SetItemsProcessed(state.iterations() * std::int64_t{kSmallSize} * kSmallSize);
}

void BM_ReadSmallBmp24(benchmark::State& state) {
  static const Bytes file = DirectBmp(3, kSmallSize);
  ReadSmall(state, file);
}

void BM_ReadSmallBmp32Alpha(benchmark::State& state) {
  static const Bytes file = DirectBmp(4, kSmallSize);
  const auto path = static_cast<picopak::BgraPath>(state.range(0));
  if (!picopak::BgraPathAvailable(path)) {
    state.SkipWithError("path not available here");
    return;
  }
  const picopak::BgraPath before = picopak::CurrentBgraPath();
  picopak::UseBgraPath(path);
  ReadSmall(state, file);
  picopak::UseBgraPath(before);
}
BENCHMARK(BM_ReadSmallBmp24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadSmallBmp32Alpha)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

#if defined(PICOPAK_BENCH_HAVE_SPNG)

// The sheet as an RGBA PNG, written by libspng with its default settings.
const Bytes& PngFile() {
  static const Bytes png = [] {
    const Sheet& sheet = SpriteSheet();
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = kSize;
    ihdr.height = kSize;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_set_ihdr(ctx, &ihdr);
    Bytes out;
    int error = spng_encode_image(ctx, sheet.rgba.data(), sheet.rgba.size(), SPNG_FMT_PNG,
                                  SPNG_ENCODE_FINALIZE);
    std::size_t size = 0;
    void* data = error == 0 ? spng_get_png_buffer(ctx, &size, &error) : nullptr;
    if (data != nullptr) {
      out.assign(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
      std::free(data);
    }
    spng_ctx_free(ctx);
    return out;
  }();
  return png;
}

void BM_ReadPngRgba(benchmark::State& state) {
  const Reader read = picopak::ReadPng;
  ReadLoop(state, PngFile(), read);
}

// libspng alone: the same file decoded to RGBA8 into a buffer allocated per decode.
void BM_SpngDecodeRgba8(benchmark::State& state) {
  const Bytes& file = PngFile();
  for (auto _ : state) {
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, file.data(), file.size());
    std::size_t size = 0;
    spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[size]);
    if (spng_decode_image(ctx, out.get(), size, SPNG_FMT_RGBA8, 0) != 0) {
      state.SkipWithError("libspng could not decode");
    }
    benchmark::DoNotOptimize(out.get());
    spng_ctx_free(ctx);
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t{kSize} * kSize);
}

BENCHMARK(BM_ReadPngRgba)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpngDecodeRgba8)->Unit(benchmark::kMillisecond);

#endif

}  // namespace

BENCHMARK_MAIN();
