/*
 * Implements the whole-image conversions: quantizing through a ColorQuantizer (add the samples,
 * build the palette, remap, in that order), expanding 8-bit pixels through a per-index byte table,
 * deep copying, and replacing a palette. Each function builds its result in a local owner and
 * moves it into `result` only as its last step, so any failure leaves the caller's pointer as it
 * was.
 */
#include "picopak/color/image_conversion.h"

#include <algorithm>
#include <cstring>

#include "picopak/color/color_quantizer.h"
#include "picopak/common/alloc.h"

namespace picopak {

namespace {

const Status kNoMemory(StatusCode::kOutOfMemory);

// Gives `image` its own copy of the source's transparency mask, if it has one.
[[nodiscard]] bool CopyTransparency(const ImageView& source, Image& image) {
  if (source.transparent == nullptr) return true;
  // The mask holds one byte per pixel with rows of exactly `width` bytes, the same layout MaskRow
  // reads.
  const std::size_t pixels =
      static_cast<std::size_t>(source.width) * static_cast<std::size_t>(source.height);
  image.transparent = AllocArray<std::uint8_t>(pixels);
  if (!image.transparent) return false;
  std::memcpy(image.transparent.get(), source.transparent, pixels);
  return true;
}

}  // namespace

Status QuantizeImage(const ImageView& source, int colorCount, std::unique_ptr<Image>& result) {
  if (Status valid = ValidateView(source); !valid) return valid;
  auto quantizer = ColorQuantizer::Create();
  if (!quantizer) return kNoMemory;
  if (Status added = quantizer->AddImage(source); !added) return added;
  // The result takes the quantizer's own palette: no copy is asked for.
  if (Status built = quantizer->BuildPalette(colorCount); !built) return built;
  return quantizer->RemapImage(source, result);
}

Status ExpandTo24(const ImageView& source, const Palette* palette, std::unique_ptr<Image>& result) {
  if (Status valid = ValidateView(source); !valid) return valid;
  if (source.bitsPerPixel != 8) {
    return Status(StatusCode::kInvalidArgument, "only 8-bit images are expanded");
  }
  auto expanded = NewPackedImage(source.width, source.height, 24);
  if (!expanded) return kNoMemory;
  // Indexes the palette does not cover read as black.
  const std::uint32_t* entries = palette != nullptr ? palette->entries.get() : source.palette;
  const int count =
      palette != nullptr ? (palette->entries ? palette->count : 0) : source.paletteCount;
  // Each entry holds blue, green, red, the in-memory order of 24-bit pixels. The table is zeroed,
  // so indexes at or past `count` stay black. For example, with 16 entries, indexes 16..255 give
  // 0,0,0. A given palette without entries counts as 0 entries, so every index reads as black.
  std::uint8_t bytes[256][3] = {};
  for (int i = 0; i < std::min(count, 256); ++i) {
    const std::uint32_t entry = entries[i];
    bytes[i][0] = static_cast<std::uint8_t>(BlueOf(entry));
    bytes[i][1] = static_cast<std::uint8_t>(GreenOf(entry));
    bytes[i][2] = static_cast<std::uint8_t>(RedOf(entry));
  }
  for (std::int32_t y = 0; y < source.height; ++y) {
    const std::uint8_t* in = source.Row(y);
    std::uint8_t* out = expanded->Row(y);
    // `out` moves three bytes per pixel across the packed 24-bit row.
    for (std::int32_t x = 0; x < source.width; ++x, out += 3) {
      const std::uint8_t* color = bytes[in[x]];
      out[0] = color[0];
      out[1] = color[1];
      out[2] = color[2];
    }
  }
  if (!CopyTransparency(source, *expanded)) return kNoMemory;
  result = std::move(expanded);
  return Status();
}

Status CopyImage(const ImageView& source, std::unique_ptr<Image>& result) {
  if (Status valid = ValidateView(source); !valid) return valid;
  if (source.stride < 0) return Status(StatusCode::kInvalidArgument, "a negative stride");
  const auto stride = static_cast<std::uint64_t>(source.stride);
  const auto height = static_cast<std::uint64_t>(source.height);
  // Rejects a stride and height whose product would overflow, reporting it as kOutOfMemory before
  // anything is allocated.
  if (height != 0 && stride > PTRDIFF_MAX / height) return kNoMemory;
  const std::size_t bytes = static_cast<std::size_t>(stride * height);
  auto copy = AllocObject<Image>();
  if (!copy) return kNoMemory;
  copy->pixels = AllocArray<std::uint8_t>(bytes);
  if (!copy->pixels) return kNoMemory;
  // A view promises its last row's pixels, not the filler after them.
  if (source.width > 0 && source.height > 0) {
    const std::size_t rowBytes = static_cast<std::size_t>(source.width) * source.BytesPerPixel();
    // Example: 24-bit, width 10, stride 32, height 4. Each row holds 30 bytes, so promised = 32 *
    // 3 + 30 = 126 of the 128 bytes allocated, and the last 2 bytes are zeroed.
    const std::size_t promised = static_cast<std::size_t>(stride * (height - 1)) + rowBytes;
    std::memcpy(copy->pixels.get(), source.pixels, promised);
    std::memset(copy->pixels.get() + promised, 0, bytes - promised);
  }
  copy->stride = source.stride;
  copy->width = source.width;
  copy->height = source.height;
  copy->bitsPerPixel = source.bitsPerPixel;
  // Only 8-bit images get a palette, copied from the view's pointer and count.
  if (source.bitsPerPixel == 8) {
    copy->palette = AllocObject<Palette>();
    if (!copy->palette || !copy->palette->CopyFrom(source.palette, source.paletteCount)) {
      return kNoMemory;
    }
  }
  if (!CopyTransparency(source, *copy)) return kNoMemory;
  result = std::move(copy);
  return Status();
}

// The copy is made before the old palette goes, so `palette` may be the image's own.
Status SetPalette(Image& image, const Palette& palette) {
  auto copy = AllocObject<Palette>();
  if (!copy || !copy->CopyFrom(palette)) {
    // The old palette is dropped on failure, so the image never keeps a stale palette after an
    // error.
    image.palette.reset();
    return kNoMemory;
  }
  image.palette = std::move(copy);
  return Status();
}

}  // namespace picopak
