// The fast encoder: a single sweep per row, never reconsidering a choice (fast_encoder.h), run
// through the widest vector path the processor has.
//
// EncodeFastStream writes each band of rows once, straight into its share of a stream reserved
// at its largest; only a picture whose largest stream passes 32 bits is counted first and then
// written into an exact allocation. FastEncode8 and FastEncode24 count or write whole streams.
#include "picopak/sprite/encode_fast.h"

#include <atomic>
#include <cassert>
#include <cstring>
#include <type_traits>

#include "picopak/common/alloc.h"
#include "picopak/sprite/encoded_sprite.h"
#include "picopak/sprite/fast_encoder.h"
#include "picopak/sprite/row_bands.h"
#include "picopak/sprite/sprite_stream.h"
#include "picopak/sprite/stream_encoders.h"

namespace picopak {

namespace {

// The path chosen by UseFastEncoderPath, as its number; -1 until one is chosen: the widest.
std::atomic<int> chosenPath{-1};

VectorPath BaselinePath() {
#if defined(PICOPAK_CODEC_SSE2)
  return VectorPath::kSse2;
#else
  return VectorPath::kScalar;
#endif
}

// Rows first..end-1 through the vector path in use.
template <int B, bool kWrite>
std::uint64_t EncodeRowRange(const std::uint8_t* firstRow, std::ptrdiff_t stride,
                             std::int32_t width, std::int32_t height, std::int32_t first,
                             std::int32_t end, std::uint32_t keyValue, std::uint8_t* out) {
  const VectorPath path = FastEncoderPath();
  if (path == VectorPath::kAvx2 || path == VectorPath::kAvx512) {
    const FastRows rows{firstRow, stride, width,    height,
                        first,    end,    keyValue, kWrite ? out : nullptr};
    return path == VectorPath::kAvx512 ? FastRowsAvx512(B, rows) : FastRowsAvx2(B, rows);
  }
  return EncodeFastRows<B, kWrite>(firstRow, stride, width, height, first, end, keyValue, out);
}

// The prefix (reserved word 0) and EndOfImage around `rows` bytes of rows.
void CompleteStream(std::uint8_t* stream, std::uint64_t rows) {
  const std::uint64_t length = kStreamPrefixSize + rows + 1;
  stream[length - 1] = OpcodeByte(Opcode::EndOfImage);
  StoreU32(stream, static_cast<std::uint32_t>(length));
  StoreU32(stream + 4, 0);
}

template <int B>
std::uint64_t FastEncode(const std::uint8_t* firstRow, std::ptrdiff_t stride, std::int32_t width,
                         std::int32_t height, std::uint32_t keyValue, std::uint8_t* destination) {
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  if (destination == nullptr) {
    return kStreamPrefixSize +
           EncodeRowRange<B, false>(firstRow, stride, width, height, 0, height, keyValue, nullptr) +
           1;
  }
  const std::uint64_t rows = EncodeRowRange<B, true>(firstRow, stride, width, height, 0, height,
                                                     keyValue, destination + kStreamPrefixSize);
  CompleteStream(destination, rows);
  return kStreamPrefixSize + rows + 1;
}

// The key as the encoder compares it: the low byte or the low three bytes, or kNoKeyValue.
std::uint32_t KeyValue(std::uint32_t key, int bytesPerPixel) {
  if (key == NoColorKey) return kNoKeyValue;
  return key & (bytesPerPixel == 1 ? 0xFFu : 0xFFFFFFu);
}

// The whole stream in `bands` bands, counted first: each band's rows are counted on its own
// thread, the stream is allocated at its exact length, and each band writes its rows at its
// own offset. For pictures whose largest stream passes 32 bits, which may still fit.
template <int B>
EncodedStream EncodeCountedBands(const ImageView& image, std::uint32_t key, int bands) {
  EncodedStream result;
  const std::uint32_t keyValue = KeyValue(key, B);
  std::unique_ptr<std::uint64_t[]> lengths = AllocArray<std::uint64_t>(bands);
  if (!lengths) {
    result.status = Status(StatusCode::kOutOfMemory);
    return result;
  }
  const auto range = [&image, keyValue, bands](int b, auto write, std::uint8_t* out) {
    const RowBand band = BandOf(image.height, bands, b);
    return EncodeRowRange<B, decltype(write)::value>(
        image.pixels, image.stride, image.width, image.height, band.first, band.end, keyValue, out);
  };
  RunBands(bands, [&](int b) { lengths[b] = range(b, std::false_type{}, nullptr); });
  std::uint64_t length = kStreamPrefixSize + 1;
  for (int b = 0; b < bands; ++b) length += lengths[b];
  // A stream longer than the 32-bit dataSize can describe is not made at all.
  if (length > UINT32_MAX) {
    result.status =
        Status::Format(StatusCode::kTooLarge, "the stream would take %llu bytes (4 GiB at most)",
                       static_cast<unsigned long long>(length));
    return result;
  }
  std::unique_ptr<std::uint8_t[]> stream = AllocLargeArray<std::uint8_t>(length);
  if (!stream) {
    result.status = Status(StatusCode::kOutOfMemory);
    return result;
  }
  RunBands(bands, [&](int b) {
    std::uint64_t offset = kStreamPrefixSize;
    for (int before = 0; before < b; ++before) offset += lengths[before];
    [[maybe_unused]] const std::uint64_t written =
        range(b, std::true_type{}, stream.get() + offset);
    assert(written == lengths[b]);
  });
  CompleteStream(stream.get(), length - kStreamPrefixSize - 1);
  result.data = std::move(stream);
  result.size = static_cast<std::uint32_t>(length);
  return result;
}

}  // namespace

bool VectorPathAvailable(VectorPath path) {
  switch (path) {
    case VectorPath::kScalar:
      return BaselinePath() == VectorPath::kScalar;
    case VectorPath::kSse2:
      return BaselinePath() == VectorPath::kSse2;
    case VectorPath::kAvx2:
#if defined(__x86_64__) || defined(__i386__)
      return BaselinePath() == VectorPath::kSse2 && Avx2FastRowsCompiled() &&
             __builtin_cpu_supports("avx2");
#else
      return false;
#endif
    case VectorPath::kAvx512:
#if defined(__x86_64__) || defined(__i386__)
      return BaselinePath() == VectorPath::kSse2 && Avx512FastRowsCompiled() &&
             __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("bmi") &&
             __builtin_cpu_supports("bmi2");
#else
      return false;
#endif
  }
  return false;
}

namespace {

VectorPath WidestPath() {
  if (VectorPathAvailable(VectorPath::kAvx512)) return VectorPath::kAvx512;
  if (VectorPathAvailable(VectorPath::kAvx2)) return VectorPath::kAvx2;
  return BaselinePath();
}

}  // namespace

VectorPath FastEncoderPath() {
  static const VectorPath widest = WidestPath();
  const int chosen = chosenPath.load(std::memory_order_relaxed);
  return chosen < 0 ? widest : static_cast<VectorPath>(chosen);
}

VectorPath UseFastEncoderPath(VectorPath path) {
  if (!VectorPathAvailable(path)) path = WidestPath();
  chosenPath.store(static_cast<int>(path), std::memory_order_relaxed);
  return path;
}

std::uint64_t FastEncode8(const std::uint8_t* firstRow, std::ptrdiff_t stride, std::int32_t width,
                          std::int32_t height, std::uint32_t key, std::uint8_t* destination) {
  return FastEncode<1>(firstRow, stride, width, height, KeyValue(key, 1), destination);
}

std::uint64_t FastEncode24(const std::uint8_t* firstRow, std::ptrdiff_t stride, std::int32_t width,
                           std::int32_t height, std::uint32_t key, std::uint8_t* destination) {
  return FastEncode<3>(firstRow, stride, width, height, KeyValue(key, 3), destination);
}

// The whole stream in `bands` bands, written once: each band's rows go straight into its
// share of the stream reserved at its largest, the shares are then moved together.
template <int B>
EncodedStream EncodeReservedFast(const ImageView& image, std::uint32_t key, int bands) {
  const std::uint32_t keyValue = KeyValue(key, B);
  return EncodeReservedBands(
      image, false, bands,
      [&image, keyValue](std::int32_t first, std::int32_t end, std::uint8_t* out,
                         std::uint64_t room, std::uint64_t& written) {
        written = EncodeRowRange<B, true>(image.pixels, image.stride, image.width, image.height,
                                          first, end, keyValue, out);
        assert(written <= room);
        (void)room;
        return Status();
      });
}

EncodedStream EncodeFastStream(const ImageView& image, std::uint32_t key, int bands) {
  if (bands < 1) bands = 1;
  const bool eight = image.bitsPerPixel == 8;
  std::uint64_t largest = 0;
  if (LargestStream(image.width, image.height, eight ? 1 : 3, largest) && largest <= UINT32_MAX) {
    return eight ? EncodeReservedFast<1>(image, key, bands)
                 : EncodeReservedFast<3>(image, key, bands);
  }
  return eight ? EncodeCountedBands<1>(image, key, bands)
               : EncodeCountedBands<3>(image, key, bands);
}

}  // namespace picopak
