// QuantizeImage on 4096 x 4096 24-bit pictures, split into its three steps: the histogram
// (AddImage), the partition (BuildPalette) and the remapping (RemapImage). Items are pixels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "bench/bench_images.h"
#include "picopak/color/color_quantizer.h"
#include "picopak/color/image_conversion.h"

namespace picopak {
namespace {

constexpr std::int32_t kSize = 4096;

// A photograph-like picture: smooth color fields crossing each other, shading and grain.
std::unique_ptr<Image> BuildPhoto() {
  auto image = NewPackedImage(kSize, kSize, 24);
  if (!image) return nullptr;
  std::uint32_t state = 2026;
  for (std::int32_t y = 0; y < kSize; ++y) {
    std::uint8_t* p = image->Row(y);
    const double v = y / double(kSize);
    for (std::int32_t x = 0; x < kSize; ++x, p += 3) {
      const double u = x / double(kSize);
      const double shade = 0.6 + 0.4 * std::sin(9.0 * u * v + 3.0 * v);
      const double channels[3] = {
          shade * (100 + 80 * std::cos(5.0 * (u + v)) + 40 * u),
          shade * (110 + 90 * std::sin(4.0 * v - 3.0 * u * v) + 30 * std::sin(11.0 * u)),
          shade * (128 + 100 * std::sin(6.0 * u + 2.0 * v) + 20 * std::cos(17.0 * v))};
      for (int c = 0; c < 3; ++c) {
        state = state * 1664525u + 1013904223u;
        const int grain = static_cast<int>((state >> 24) % 13) - 6;
        p[c] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(channels[c]) + grain, 0, 255));
      }
    }
  }
  return image;
}

const Image& Photo() {
  static const std::unique_ptr<Image> photo = BuildPhoto();
  return *photo;
}

const Image& Picture(std::int64_t which) {
  return which == 0 ? Photo() : bench::SpriteSheet(24);
}

void SetLabel(benchmark::State& state) {
  state.SetLabel(state.range(0) == 0 ? "photo" : "sprite sheet");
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

void BM_QuantizePartition(benchmark::State& state) {
  const Image& picture = Picture(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto quantizer = ColorQuantizer::Create();
    if (!quantizer) state.SkipWithError("out of memory");
    if (!quantizer->AddImage(picture)) state.SkipWithError("not a picture");
    state.ResumeTiming();
    benchmark::DoNotOptimize(quantizer->BuildPalette(256));
  }
  state.SetItemsProcessed(state.iterations() * Pixels(picture));
  SetLabel(state);
}

void BM_QuantizeRemap(benchmark::State& state) {
  const Image& picture = Picture(state.range(0));
  auto quantizer = ColorQuantizer::Create();
  if (!quantizer) {
    state.SkipWithError("out of memory");
    return;
  }
  if (!quantizer->AddImage(picture) || !quantizer->BuildPalette(256)) {
    state.SkipWithError("out of memory");
    return;
  }
  for (auto _ : state) {
    std::unique_ptr<Image> remapped;
    benchmark::DoNotOptimize(quantizer->RemapImage(picture, remapped));
  }
  state.SetItemsProcessed(state.iterations() * Pixels(picture));
  SetLabel(state);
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

BENCHMARK(BM_QuantizeHistogram)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantizePartition)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantizeRemap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantizeImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace picopak

BENCHMARK_MAIN();
