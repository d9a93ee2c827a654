// Whole-image color conversions. Each makes a new image owned by the caller (set only on
// success); the source is never changed. Results have packed rows unless said otherwise.
// Failures: kInvalidArgument (a view ValidateView refuses, or of the wrong depth), kOutOfMemory.
#pragma once

#include <memory>

#include "picopak/common/image.h"
#include "picopak/common/image_view.h"
#include "picopak/common/palette.h"
#include "picopak/common/status.h"

namespace picopak {

// Quantizes to an 8-bit image with a palette of its own colors; colorCount 256 or -1.
Status QuantizeImage(const ImageView& source, int colorCount, std::unique_ptr<Image>& result);
// Expands an 8-bit image to 24 bits through `palette`, or the source's own when null; the
// result keeps a copy of the source's transparency mask.
Status ExpandTo24(const ImageView& source, const Palette* palette, std::unique_ptr<Image>& result);
// Deep copy: same fields and stride, own pixels, own copy of the palette and transparency.
Status CopyImage(const ImageView& source, std::unique_ptr<Image>& result);
// The image's palette becomes a copy of `palette`. On failure (kOutOfMemory) the image is left
// without a palette.
Status SetPalette(Image& image, const Palette& palette);

}  // namespace picopak
