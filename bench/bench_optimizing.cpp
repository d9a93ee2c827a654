// Throughput of the two optimizing encoders (EncodeSmall, EncodeForDecode), in bytes of input
// pixels per second, on the 4096 x 4096 sprite sheet, noise and photo at 8 and 24 bits, the
// images of the fast encoder's benchmark, and on the photo quantized to 256 colors as -8 makes
// it, on one thread and on two (arguments: bits per pixel, picture kind, threads; wall-clock
// times). Each run also reports, as counters, the stream size of all three encoders on its
// image (fast_bytes, small_bytes, decode_bytes) and a digest of the stream it made, so that an
// optimisation can be checked to leave the output unchanged; and times_fast, its time over the
// fast encoder's on the same image with as many threads, both timed in turns in the same run
// (the fastest pass of each), so that a busy machine weighs on both alike.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "bench/bench_images.h"
#include "picopak/sprite/encoded_sprite.h"

namespace {

using picopak::EncodedSprite;
using picopak::Image;

using Encoder = picopak::Status (EncodedSprite::*)(const picopak::ImageView&, std::uint32_t, int);

const Image& ImageFor(const benchmark::State& state) {
  return picopak::bench::ImageOfKind(state.range(1), state.range(0));
}

std::uint32_t KeyFor(const benchmark::State& state) {
  return picopak::bench::KeyOfKind(state.range(1), state.range(0));
}

// Stream size of `encoder` on the benchmark's image, computed once per image and encoder.
double StreamBytes(const benchmark::State& state, Encoder encoder, int which) {
  static std::map<std::tuple<std::int64_t, std::int64_t, int>, double> sizes;
  const auto slot = std::make_tuple(state.range(0), state.range(1), which);
  auto it = sizes.find(slot);
  if (it != sizes.end()) return it->second;
  EncodedSprite sprite;
  if (!(sprite.*encoder)(ImageFor(state), KeyFor(state), 1).ok()) return sizes[slot] = -1;
  return sizes[slot] = static_cast<double>(sprite.dataSize);
}

void Run(benchmark::State& state, Encoder encoder) {
  const Image& image = ImageFor(state);
  const std::uint32_t key = KeyFor(state);
  const int threads = static_cast<int>(state.range(2));
  EncodedSprite sprite, fast;
  using Clock = std::chrono::steady_clock;
  Clock::duration best = Clock::duration::max(), bestFast = Clock::duration::max();
  // A first, untimed fast pass: the slow cases run only a few iterations, and a first pass
  // into fresh memory would weigh on the fast side of their ratio alone.
  if (!fast.EncodeFast(image, key, threads).ok()) {
    state.SkipWithError("no fast stream");
    return;
  }
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    if (!(sprite.*encoder)(image, key, threads).ok()) {
      state.SkipWithError("no stream");
      break;
    }
    benchmark::DoNotOptimize(sprite.data.get());
    // The fast encoder's pass is not part of the iteration's time.
    state.PauseTiming();
    const Clock::time_point middle = Clock::now();
    const bool fastMade = fast.EncodeFast(image, key, threads).ok();
    benchmark::DoNotOptimize(fast.data.get());
    const Clock::time_point end = Clock::now();
    state.ResumeTiming();
    if (!fastMade) {
      state.SkipWithError("no fast stream");
      break;
    }
    best = std::min(best, middle - start);
    bestFast = std::min(bestFast, end - middle);
  }
  state.counters["times_fast"] =
      std::chrono::duration<double>(best).count() / std::chrono::duration<double>(bestFast).count();
  state.SetBytesProcessed(state.iterations() * picopak::bench::PixelBytes(image));
  state.SetLabel(picopak::bench::LabelOfKind(state.range(1), state.range(0)) + ", " +
                 std::to_string(state.range(2)) + " thread" + (state.range(2) > 1 ? "s" : ""));
  state.counters["fast_bytes"] = StreamBytes(state, &EncodedSprite::EncodeFast, 0);
  state.counters["small_bytes"] = StreamBytes(state, &EncodedSprite::EncodeSmall, 1);
  state.counters["decode_bytes"] = StreamBytes(state, &EncodedSprite::EncodeForDecode, 2);
  state.counters["digest"] = picopak::bench::StreamDigest(sprite);
}

void BM_EncodeSmall(benchmark::State& state) {
  Run(state, &EncodedSprite::EncodeSmall);
}
void BM_EncodeForDecode(benchmark::State& state) {
  Run(state, &EncodedSprite::EncodeForDecode);
}

void Images(benchmark::internal::Benchmark* b) {
  for (int kind :
       {picopak::bench::kSheetKind, picopak::bench::kNoiseKind, picopak::bench::kPhotoKind}) {
    for (int bits : {8, 24}) {
      for (int threads : {1, 2}) b->Args({bits, kind, threads});
    }
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

// The quantized photo takes about a second a pass: long enough for a few passes.
void QuantizedPhoto(benchmark::internal::Benchmark* b) {
  for (int threads : {1, 2}) b->Args({8, picopak::bench::kQuantizedPhotoKind, threads});
  b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
}

BENCHMARK(BM_EncodeSmall)->Apply(Images);
BENCHMARK(BM_EncodeSmall)->Apply(QuantizedPhoto);
BENCHMARK(BM_EncodeForDecode)->Apply(Images);
BENCHMARK(BM_EncodeForDecode)->Apply(QuantizedPhoto);

}  // namespace

int main(int argc, char** argv) {
  // As in the codec benchmark: keep freed memory in the heap, so that iterations measure the
  // encoder rather than page faults on fresh buffers.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, -1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
