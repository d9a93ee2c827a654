// 16- and 32-bit BMP pixels whose red, green, blue and alpha are picked out by masks (fixed ones
// for BI_RGB, the file's for BI_BITFIELDS and BI_ALPHABITFIELDS).
#pragma once

#include <cstddef>
#include <cstdint>

#include "picopak/common/image.h"
#include "picopak/common/status.h"
#include "picopak/imagefiles/bmp_header.h"
#include "picopak/imagefiles/stored_rows.h"

namespace picopak {

// Converts the stored rows at `pixels` (`fileStride` bytes apart, in the layout's order) into
// `image`, a 24-bit picture of the layout's size: a channel of n bits becomes
// round(v * 255 / (2^n - 1)). Alpha counts only when some pixel's alpha is not 0; then pixels
// whose alpha is below half its range are marked in image.transparent. Failure: kOutOfMemory.
Status ConvertBitFieldPixels(const std::uint8_t* pixels, std::size_t fileStride,
                             const BmpLayout& layout, Image& image);
// The same from rows read from a file; also the failures of reading them (kTruncated).
Status ConvertBitFieldPixels(FileRows& rows, const BmpLayout& layout, Image& image);

// Pictures of blue, green, red and alpha bytes whose converted pixels take at least this many
// bytes are written with non-temporal stores on the vector paths: they are too large to stay in
// the caches for their next reader anyway, and such stores skip reading each line of the image
// before filling it, which costs as much as the writing. Smaller ones stay in the caches.
inline constexpr std::uint64_t kStreamedBytes = std::uint64_t{8} << 20;

// The instruction sets that 32-bit pixels of blue, green, red and alpha bytes (the common kind)
// can be converted with: byte shuffles of 16 bytes (SSSE3) or 32 bytes (AVX2), chosen at run
// time where the processor has them, or one pixel at a time.
enum class BgraPath { kScalar, kSsse3, kAvx2 };

// Whether this build on this processor can run `path`; kScalar always can.
bool BgraPathAvailable(BgraPath path);
// The path in use: the widest available, unless UseBgraPath chose one.
BgraPath CurrentBgraPath();
// Makes the conversion use `path` from now on when it is available (else the widest available)
// and returns the path in use. Every path gives the same pixels; for tests and benchmarks that
// compare them.
BgraPath UseBgraPath(BgraPath path);

}  // namespace picopak
