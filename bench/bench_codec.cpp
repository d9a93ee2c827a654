// Throughput of the fast encoder and of the decoder, in bytes of input pixels per second, next
// to a plain memcpy of the same bytes, on a 4096 x 4096 sprite sheet and on noise at 8 and 24
// bits. The fast encoder's runs also report the stream's size (ratio) and digest, so that an
// optimisation can be checked to leave the output unchanged.
#include <benchmark/benchmark.h>
#if defined(__GLIBC__) || defined(__linux__)
#include <malloc.h>
#endif

#include <cstring>
#include <memory>

#include "bench/bench_images.h"
#include "picopak/common/alloc.h"
#include "picopak/sprite/encoded_sprite.h"

namespace {

using picopak::EncodedSprite;
using picopak::Image;

const Image& ImageFor(const benchmark::State& state) {
  return picopak::bench::ImageOfKind(state.range(1), state.range(0));
}

std::uint32_t KeyFor(const benchmark::State& state) {
  return picopak::bench::KeyOfKind(state.range(1), state.range(0));
}

void Label(benchmark::State& state, const Image& image) {
  state.SetBytesProcessed(state.iterations() * picopak::bench::PixelBytes(image));
  state.SetLabel(picopak::bench::LabelOfKind(state.range(1), state.range(0)));
}

void BM_Memcpy(benchmark::State& state) {
  const Image& image = ImageFor(state);
  const std::size_t bytes = static_cast<std::size_t>(picopak::bench::PixelBytes(image));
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
    if (!sprite.EncodeFast(image, key).ok()) {
      state.SkipWithError("encode failed");
      break;
    }
    benchmark::DoNotOptimize(sprite.data.get());
  }
  Label(state, image);
  state.counters["ratio"] =
      static_cast<double>(sprite.dataSize) / static_cast<double>(picopak::bench::PixelBytes(image));
  state.counters["digest"] = picopak::bench::StreamDigest(sprite);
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
    if (!sprite.Decode(image.palette.get(), decoded).ok()) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(decoded->pixels.get());
  }
  Label(state, image);
}

void Images(benchmark::internal::Benchmark* b) {
  for (int kind :
       {picopak::bench::kSheetKind, picopak::bench::kNoiseKind, picopak::bench::kPhotoKind}) {
    for (int bits : {8, 24}) b->Args({bits, kind});
  }
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Memcpy)->Apply(Images);
BENCHMARK(BM_EncodeFast)->Apply(Images);
BENCHMARK(BM_Decode)->Apply(Images);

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
