// Run-length encoded BMP pixels (RLE8, RLE4). The data is a sequence of two-byte records:
//   count > 0, value     a run of `count` pixels: value (RLE8), or its two nibbles taken in
//                        turn, high first (RLE4)
//   0, 0                 end of line: the next row, from its first pixel
//   0, 1                 end of bitmap
//   0, 2, dx, dy         delta: move right dx pixels and up (in the stored order) dy rows
//   0, n >= 3            n literal pixels (bytes, or nibbles high first), padded to an even
//                        number of bytes
#pragma once

#include <cstddef>
#include <cstdint>

#include "picopak/common/image.h"
#include "picopak/common/status.h"

namespace picopak {

// Decodes `size` bytes of RLE data into `image`, an 8-bit picture with 4-byte aligned rows:
// pixels skipped by a delta or an early end get index 0, filler bytes 0. Stored rows run bottom
// row first unless `topDown`. Failures: kInvalidData (a run or a delta that leaves the picture),
// kTruncated (the data ends before the picture does, with no end of bitmap).
Status DecodeBmpRle(const std::uint8_t* data, std::size_t size, bool fourBits, bool topDown,
                    Image& image);

}  // namespace picopak
