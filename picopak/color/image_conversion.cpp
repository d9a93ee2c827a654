#include "picopak/color/image_conversion.h"

#include <algorithm>
#include <cstring>

#include "picopak/color/color_quantizer.h"
#include "picopak/common/alloc.h"

namespace picopak {

std::unique_ptr<Image> QuantizeImage(const Image& source, int colorCount) {
  auto quantizer = ColorQuantizer::Create();
  if (!quantizer) return nullptr;
  quantizer->AddImage(source);
  // The returned copy is not needed: the result takes the quantizer's own palette.
  if (!quantizer->BuildPalette(colorCount)) return nullptr;
  return quantizer->RemapImage(source);
}

std::unique_ptr<Image> ExpandTo24(const Image& source, const Palette* palette) {
  if (source.bitsPerPixel != 8) return nullptr;
  if (!source.pixels && source.width > 0 && source.height > 0) return nullptr;
  auto result = NewPackedImage(source.width, source.height, 24);
  if (!result) return nullptr;
  // Indexes the palette does not cover read as black.
  const Palette* colors = palette != nullptr ? palette : source.palette.get();
  std::uint8_t bytes[256][3] = {};
  if (colors != nullptr && colors->entries) {
    const int count = std::min(colors->count, 256);
    for (int i = 0; i < count; ++i) {
      const std::uint32_t entry = colors->entries[i];
      bytes[i][0] = static_cast<std::uint8_t>(BlueOf(entry));
      bytes[i][1] = static_cast<std::uint8_t>(GreenOf(entry));
      bytes[i][2] = static_cast<std::uint8_t>(RedOf(entry));
    }
  }
  for (std::int32_t y = 0; y < source.height; ++y) {
    const std::uint8_t* in = source.Row(y);
    std::uint8_t* out = result->Row(y);
    for (std::int32_t x = 0; x < source.width; ++x, out += 3) {
      const std::uint8_t* color = bytes[in[x]];
      out[0] = color[0];
      out[1] = color[1];
      out[2] = color[2];
    }
  }
  return result;
}

std::unique_ptr<Image> CopyImage(const Image& source) {
  if (source.stride < 0 || source.height < 0 || source.width < 0) return nullptr;
  const auto stride = static_cast<std::uint64_t>(source.stride);
  const auto height = static_cast<std::uint64_t>(source.height);
  if (height != 0 && stride > PTRDIFF_MAX / height) return nullptr;
  const std::size_t bytes = static_cast<std::size_t>(stride * height);
  if (bytes != 0 && !source.pixels) return nullptr;
  auto copy = AllocObject<Image>();
  if (!copy) return nullptr;
  copy->pixels = AllocArray<std::uint8_t>(bytes);
  if (!copy->pixels) return nullptr;
  if (bytes != 0) std::memcpy(copy->pixels.get(), source.pixels.get(), bytes);
  copy->stride = source.stride;
  copy->width = source.width;
  copy->height = source.height;
  copy->bitsPerPixel = source.bitsPerPixel;
  if (source.palette && !SetPalette(*copy, *source.palette)) return nullptr;
  return copy;
}

// The copy is made before the old palette goes, so `palette` may be the image's own.
bool SetPalette(Image& image, const Palette& palette) {
  auto copy = AllocObject<Palette>();
  if (!copy || !copy->CopyFrom(palette)) {
    image.palette.reset();
    return false;
  }
  image.palette = std::move(copy);
  return true;
}

}  // namespace picopak
