// QuantizeImage on 4096 x 4096 24-bit pictures, split into its three steps: the histogram
// (AddImage), the partition (BuildPalette) and the remapping (RemapImage). Items are pixels.
// The pictures: a photograph-like picture (millions of colors), the benchmarks' sprite sheet
// (thousands of colors) and a sprite sheet of 200 colors (whose colors are kept exactly, and
// remapped through exact lookups instead of the lattice). BM_QuantizeRemapGiven remaps through
// a given palette (its own colors exactly, the others through the lattice).
// BM_SmallPictures* quantize 1,000 pictures of 32 x 32 one by one, beside encoding the same
// pictures at 24 bits: the fixed cost per picture. BM_SmallPicturesQuantize quantizes alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_images.h"
#include "picopak/color/color_quantizer.h"
#include "picopak/color/image_conversion.h"
#include "picopak/sprite/encoded_sprite.h"

namespace picopak {
namespace {

const Image& Photo() {
  return bench::PhotoImage(24);
}

// The sprite sheet with at most 200 colors: the first 200 colors met stay, every later color
// is replaced by one of them.
std::unique_ptr<Image> BuildFewColorSheet() {
  const Image& sheet = bench::SpriteSheet(24);
  auto image = NewPackedImage(sheet.width, sheet.height, 24);
  if (!image) return nullptr;
  std::uint32_t kept[200];
  int count = 0;
  for (std::int32_t y = 0; y < sheet.height; ++y) {
    const std::uint8_t* in = sheet.Row(y);
    std::uint8_t* out = image->Row(y);
    for (std::int32_t x = 0; x < 3 * sheet.width; x += 3) {
      std::uint32_t color = MakeColor(in[x + 2], in[x + 1], in[x]);
      const std::uint32_t* found = std::find(kept, kept + count, color);
      if (found == kept + count) {
        if (count < 200) {
          kept[count++] = color;
        } else {
          color = kept[color % 200];
        }
      }
      out[x] = static_cast<std::uint8_t>(BlueOf(color));
      out[x + 1] = static_cast<std::uint8_t>(GreenOf(color));
      out[x + 2] = static_cast<std::uint8_t>(RedOf(color));
    }
  }
  return image;
}

const Image& FewColorSheet() {
  static const std::unique_ptr<Image> sheet = BuildFewColorSheet();
  return *sheet;
}

const Image& Picture(std::int64_t which) {
  if (which == 0) return Photo();
  return which == 1 ? bench::SpriteSheet(24) : FewColorSheet();
}

void SetLabel(benchmark::State& state) {
  const char* labels[] = {"photo", "sprite sheet", "200-color sheet"};
  state.SetLabel(labels[state.range(0)]);
}

std::int64_t Pixels(const Image& image) {
  return static_cast<std::int64_t>(image.width) * image.height;
}

void BM_QuantizeHistogram(benchmark::State& state) {
  const Image& picture = Picture(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto quantizer = ColorQuantizer::Create();
    if (!quantizer) state.SkipWithError("out of memory");
    state.ResumeTiming();
    benchmark::DoNotOptimize(quantizer->AddImage(picture));
  }
  state.SetItemsProcessed(state.iterations() * Pixels(picture));
  SetLabel(state);
}

// Building again repeats the palette from the same samples, moments included.
void BM_QuantizePartition(benchmark::State& state) {
  const Image& picture = Picture(state.range(0));
  auto quantizer = ColorQuantizer::Create();
  if (!quantizer || !quantizer->AddImage(picture)) {
    state.SkipWithError("out of memory");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(quantizer->BuildPalette(256));
  state.SetItemsProcessed(state.iterations() * Pixels(picture));
  SetLabel(state);
}

// Remaps the picture through `quantizer` once per iteration.
void RemapLoop(benchmark::State& state, const ColorQuantizer& quantizer, const Image& picture) {
  for (auto _ : state) {
    std::unique_ptr<Image> remapped;
    benchmark::DoNotOptimize(quantizer.RemapImage(picture, remapped));
  }
  state.SetItemsProcessed(state.iterations() * Pixels(picture));
  SetLabel(state);
}

void BM_QuantizeRemap(benchmark::State& state) {
  const Image& picture = Picture(state.range(0));
  auto quantizer = ColorQuantizer::Create();
  if (!quantizer || !quantizer->AddImage(picture) || !quantizer->BuildPalette(256)) {
    state.SkipWithError("out of memory");
    return;
  }
  RemapLoop(state, *quantizer, picture);
}

void BM_QuantizeRemapGiven(benchmark::State& state) {
  const Image& picture = Picture(state.range(0));
  auto source = ColorQuantizer::Create();
  auto quantizer = ColorQuantizer::Create();
  if (!source || !quantizer || !source->AddImage(picture) || !source->BuildPalette(256) ||
      !quantizer->MapToPalette(*source->palette(), 256)) {
    state.SkipWithError("out of memory");
    return;
  }
  RemapLoop(state, *quantizer, picture);
}

void BM_QuantizeImage(benchmark::State& state) {
  const Image& picture = Picture(state.range(0));
  for (auto _ : state) {
    std::unique_ptr<Image> result;
    benchmark::DoNotOptimize(QuantizeImage(picture, 256, result));
  }
  state.SetItemsProcessed(state.iterations() * Pixels(picture));
  SetLabel(state);
}

constexpr int kSmallPictures = 1000;
constexpr std::int32_t kSmallSize = 32;

// 1,000 pictures of 32 x 32, cut from the sprite sheet (a few dozen colors each) or from the
// photograph (about a thousand colors each).
std::vector<std::unique_ptr<Image>> BuildSmallPictures(const Image& from) {
  std::vector<std::unique_ptr<Image>> pictures;
  const std::int32_t across = from.width / kSmallSize;
  for (int i = 0; i < kSmallPictures; ++i) {
    auto picture = NewPackedImage(kSmallSize, kSmallSize, 24);
    if (!picture) return {};
    const std::int32_t left = (i % across) * kSmallSize;
    const std::int32_t top = (i / across) * kSmallSize + kSmallSize;
    for (std::int32_t y = 0; y < kSmallSize; ++y) {
      std::memcpy(picture->Row(y), from.Row(top + y) + 3 * static_cast<std::ptrdiff_t>(left),
                  3 * static_cast<std::size_t>(kSmallSize));
    }
    pictures.push_back(std::move(picture));
  }
  return pictures;
}

// 1,000 photo-like pictures of 32 x 32 in which smooth color fields change fast, with grain:
// about a thousand colors in some 800 lattice cells each, spread over most of the lattice.
std::vector<std::unique_ptr<Image>> BuildBusyPhotos() {
  std::vector<std::unique_ptr<Image>> pictures;
  std::uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  auto channel = [](double value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
  };
  for (int i = 0; i < kSmallPictures; ++i) {
    auto picture = NewPackedImage(kSmallSize, kSmallSize, 24);
    if (!picture) return {};
    const double a = next() % 100, b = next() % 100;
    for (std::int32_t y = 0; y < kSmallSize; ++y) {
      std::uint8_t* out = picture->Row(y);
      for (std::int32_t x = 0; x < kSmallSize; ++x, out += 3) {
        const double u = x * 20.0, v = y * 20.0;
        const double grain = static_cast<double>(next() % 13) - 6;
        out[2] = channel(128 + 90 * std::sin(u / 300 + a) + 30 * std::sin(v / 70) + grain);
        out[1] = channel(128 + 80 * std::sin(v / 250 + b) + 25 * std::cos((u + v) / 90) + grain);
        out[0] =
            channel(110 + 70 * std::cos((u - v) / 400) + 40 * std::sin(u / 50 + v / 130) + grain);
      }
    }
    pictures.push_back(std::move(picture));
  }
  return pictures;
}

const std::vector<std::unique_ptr<Image>>& SmallPictures(std::int64_t which) {
  static const auto sprites = BuildSmallPictures(bench::SpriteSheet(24));
  static const auto photos = BuildSmallPictures(Photo());
  static const auto busy = BuildBusyPhotos();
  if (which == 2) return busy;
  return which == 0 ? photos : sprites;
}

void SetSmallLabel(benchmark::State& state) {
  const char* labels[] = {"1,000 photo crops", "1,000 sprites", "1,000 busy photos"};
  state.SetLabel(labels[state.range(0)]);
}

// Quantizing alone, one picture after another.
void BM_SmallPicturesQuantize(benchmark::State& state) {
  const auto& pictures = SmallPictures(state.range(0));
  for (auto _ : state) {
    for (const auto& picture : pictures) {
      std::unique_ptr<Image> result;
      if (!QuantizeImage(*picture, 256, result)) state.SkipWithError("quantizing failed");
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetItemsProcessed(state.iterations() * kSmallPictures);
  SetSmallLabel(state);
}

// What -8 does per picture: quantize, then encode the 8-bit result.
void BM_SmallPicturesQuantizeAndEncode(benchmark::State& state) {
  const auto& pictures = SmallPictures(state.range(0));
  for (auto _ : state) {
    for (const auto& picture : pictures) {
      std::unique_ptr<Image> result;
      if (!QuantizeImage(*picture, 256, result)) state.SkipWithError("quantizing failed");
      EncodedSprite sprite;
      benchmark::DoNotOptimize(sprite.EncodeFast(*result, NoColorKey));
    }
  }
  state.SetItemsProcessed(state.iterations() * kSmallPictures);
  SetSmallLabel(state);
}

// What a run without -8 does per picture: encode at 24 bits.
void BM_SmallPicturesEncode(benchmark::State& state) {
  const auto& pictures = SmallPictures(state.range(0));
  for (auto _ : state) {
    for (const auto& picture : pictures) {
      EncodedSprite sprite;
      benchmark::DoNotOptimize(sprite.EncodeFast(*picture, NoColorKey));
    }
  }
  state.SetItemsProcessed(state.iterations() * kSmallPictures);
  SetSmallLabel(state);
}

BENCHMARK(BM_QuantizeHistogram)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantizePartition)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantizeRemap)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantizeRemapGiven)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantizeImage)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallPicturesQuantize)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallPicturesQuantizeAndEncode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallPicturesEncode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace picopak

BENCHMARK_MAIN();
