/*
 * Makes a non-owning view of an Image and checks that a view's fields describe addressable rows,
 * in the order depth, size, palette, pixels, stride, extent.
 */
#include "picopak/common/image_view.h"

#include <cstdint>

namespace picopak {

// A palette object without entries gives a count of 0, so the view never promises entries it
// lacks.
ImageView::ImageView(const Image& image)
    : pixels(image.pixels.get()),
      stride(image.stride),
      width(image.width),
      height(image.height),
      bitsPerPixel(image.bitsPerPixel),
      palette(image.palette ? image.palette->entries.get() : nullptr),
      paletteCount(image.palette && image.palette->entries ? image.palette->count : 0),
      transparent(image.transparent.get()) {}

Status ValidateView(const ImageView& view) {
  if (view.bitsPerPixel != 8 && view.bitsPerPixel != 24) {
    return Status::Format(StatusCode::kInvalidArgument, "%d bits per pixel (8 or 24 are taken)",
                          static_cast<int>(view.bitsPerPixel));
  }
  if (view.width < 0 || view.height < 0) {
    return Status::Format(StatusCode::kInvalidArgument, "negative size %d x %d",
                          static_cast<int>(view.width), static_cast<int>(view.height));
  }
  if (view.paletteCount < 0 || view.paletteCount > 256 ||
      (view.paletteCount > 0 && view.palette == nullptr)) {
    return Status::Format(StatusCode::kInvalidArgument, "a palette of %d entries",
                          static_cast<int>(view.paletteCount));
  }
  // An empty picture needs no pixels or stride; the checks below assume at least one row.
  if (view.width == 0 || view.height == 0) return Status();
  if (view.pixels == nullptr) return Status(StatusCode::kInvalidArgument, "no pixels");
  const std::int64_t rowBytes = std::int64_t{view.width} * (view.bitsPerPixel / 8);
  // A negative stride is refused here as well, since rowBytes is never negative.
  if (view.stride < rowBytes) {
    return Status::Format(StatusCode::kInvalidArgument,
                          "stride %lld is shorter than a row of %lld bytes",
                          static_cast<long long>(view.stride), static_cast<long long>(rowBytes));
  }
  // The last row's end must be addressable: stride * (height - 1) + row bytes.
  const std::uint64_t lastRow = static_cast<std::uint64_t>(view.stride) *
                                static_cast<std::uint64_t>(view.height - 1);
  // Dividing back detects a wrapped product; with one row lastRow is 0 and the check is skipped.
  if (view.height > 1 && lastRow / static_cast<std::uint64_t>(view.height - 1) !=
                             static_cast<std::uint64_t>(view.stride)) {
    return Status(StatusCode::kInvalidArgument, "the rows do not fit the address space");
  }
  // Example: stride 4096, height 3, width 1000 at 24 bits ends at 8192 + 3000 = 11192 bytes, well
  // under PTRDIFF_MAX.
  if (lastRow > static_cast<std::uint64_t>(PTRDIFF_MAX) - static_cast<std::uint64_t>(rowBytes)) {
    return Status(StatusCode::kInvalidArgument, "the rows do not fit the address space");
  }
  return Status();
}

}  // namespace picopak
