// TransparencyMask: builds Image::transparent while a reader converts pixels. The mask is
// allocated (every pixel opaque) only when the first transparent pixel turns up, so that
// pictures without transparent pixels get none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "picopak/common/alloc.h"

namespace picopak {

class TransparencyMask {
 public:
  // The picture's width and height; their product was checked by the reader that allocated
  // the pixels, which are at least as many bytes.
  TransparencyMask(std::int32_t width, std::int32_t height)
      : width_(static_cast<std::size_t>(width)), height_(static_cast<std::size_t>(height)) {}

  // The mask's row y, allocated on first use; none when memory runs out.
  std::uint8_t* Row(std::int32_t y) {
    if (!mask_) {
      mask_ = AllocZeroedArray<std::uint8_t>(width_ * height_);
      if (!mask_) return nullptr;
    }
    return mask_.get() + width_ * static_cast<std::size_t>(y);
  }
  // The mask for Image::transparent: none when no pixel was marked.
  std::unique_ptr<std::uint8_t[]> Release() { return std::move(mask_); }

 private:
  std::size_t width_;
  std::size_t height_;
  std::unique_ptr<std::uint8_t[]> mask_;
};

}  // namespace picopak
