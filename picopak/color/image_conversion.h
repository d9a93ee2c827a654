// Whole-image color conversions. Each returns a new image owned by the caller, or none when
// memory runs out; the source is never changed. Results have packed rows unless said otherwise.
#pragma once

#include <memory>

#include "picopak/common/image.h"
#include "picopak/common/palette.h"

namespace picopak {

// Quantizes to an 8-bit image with a palette of its own colors; colorCount 256 or -1.
[[nodiscard]] std::unique_ptr<Image> QuantizeImage(const Image& source, int colorCount);
// Expands an 8-bit image to 24 bits through `palette`, or the source's own when null.
[[nodiscard]] std::unique_ptr<Image> ExpandTo24(const Image& source, const Palette* palette);
// Deep copy: same fields and stride, own pixels, own copy of the palette.
[[nodiscard]] std::unique_ptr<Image> CopyImage(const Image& source);
// The image's palette becomes a copy of `palette`. False (image left without a palette) when
// memory runs out.
[[nodiscard]] bool SetPalette(Image& image, const Palette& palette);

}  // namespace picopak
