// The fast encoders behind EncodedSprite::EncodeFast: one left-to-right sweep over each row,
// every record chosen from a short look at the pixels ahead with fixed thresholds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace picopak {

// Encodes `height` rows of `width` 8-bit pixels (row r at firstRow + r * stride) with the
// color key `key` (a palette index in its low byte, or NoColorKey) and returns the length of
// the stream in bytes, counted in 64 bits. Without a destination nothing is written; with one,
// the whole stream (prefix included, reserved word 0) is written there, and the destination
// must hold the length an earlier call without destination returned.
[[nodiscard]] std::uint64_t FastEncode8(const std::uint8_t* firstRow, std::ptrdiff_t stride,
                                        std::int32_t width, std::int32_t height, std::uint32_t key,
                                        std::uint8_t* destination);

// As FastEncode8 for 24-bit pixels (blue, green, red); `key` is 0x00RRGGBB or NoColorKey.
[[nodiscard]] std::uint64_t FastEncode24(const std::uint8_t* firstRow, std::ptrdiff_t stride,
                                         std::int32_t width, std::int32_t height, std::uint32_t key,
                                         std::uint8_t* destination);

// The vector instruction sets the fast encoder's look-ahead can use. kScalar is the build
// without vector code (PICOPAK_SCALAR_CODEC); otherwise SSE2 is the baseline of x86-64, and the
// widest of AVX2 and AVX-512 (with byte and word compares, byte permutes, BMI1 and BMI2) is
// chosen at run time where the processor has it.
enum class VectorPath { kScalar, kSse2, kAvx2, kAvx512 };

// Whether this build on this processor can run `path`.
bool VectorPathAvailable(VectorPath path);
// The path the fast encoder uses: the widest available, unless UseFastEncoderPath chose one.
VectorPath FastEncoderPath();
// Makes the fast encoder use `path` from now on when it is available (else the widest
// available) and returns the path in use. Streams are the same on every path; for tests and
// benchmarks that compare them.
VectorPath UseFastEncoderPath(VectorPath path);

// Rows first..end-1 of a picture for the fast encoder's sweep.
struct FastRows {
  const std::uint8_t* firstRow;  // row 0
  std::ptrdiff_t stride;
  std::int32_t width;
  std::int32_t height;
  std::int32_t first;
  std::int32_t end;
  std::uint32_t keyValue;  // the key's low byte or low three bytes, or 0xFFFFFFFF for none
  std::uint8_t* out;       // where the rows' bytes go, or null to count them only
};

// The rows' length in bytes (EndOfRow bytes included), written at rows.out unless it is null,
// by the unit compiled for AVX2. Only to be called when VectorPathAvailable(kAvx2).
std::uint64_t FastRowsAvx2(int bytesPerPixel, const FastRows& rows);
// Whether that unit was compiled for AVX2 (a compiler for another processor leaves it empty).
bool Avx2FastRowsCompiled();
// The same by the unit compiled for AVX-512. Only to be called when
// VectorPathAvailable(kAvx512).
std::uint64_t FastRowsAvx512(int bytesPerPixel, const FastRows& rows);
bool Avx512FastRowsCompiled();

}  // namespace picopak
