// 16- and 32-bit BMP pixels whose red, green, blue and alpha are picked out by masks (fixed ones
// for BI_RGB, the file's for BI_BITFIELDS and BI_ALPHABITFIELDS).
#pragma once

#include <cstddef>
#include <cstdint>

#include "picopak/common/image.h"
#include "picopak/common/status.h"
#include "picopak/imagefiles/bmp_header.h"

namespace picopak {

// Converts the stored rows at `pixels` (`fileStride` bytes apart, in the layout's order) into
// `image`, a 24-bit picture of the layout's size: a channel of n bits becomes
// round(v * 255 / (2^n - 1)). Alpha counts only when some pixel's alpha is not 0; then pixels
// whose alpha is below half its range are marked in image.transparent. Failure: kOutOfMemory.
Status ConvertBitFieldPixels(const std::uint8_t* pixels, std::size_t fileStride,
                             const BmpLayout& layout, Image& image);

}  // namespace picopak
