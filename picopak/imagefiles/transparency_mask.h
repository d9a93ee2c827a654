// TransparencyMask: builds Image::transparent while a reader converts pixels. The mask is
// allocated only when the first transparent pixel turns up, so that pictures without
// transparent pixels get none; its rows are cleared only where a reader does not fill them
// whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "picopak/common/alloc.h"

namespace picopak {

class TransparencyMask {
 public:
  // The picture's width and height; their product was checked by the reader that allocated
  // the pixels, which are at least as many bytes.
  TransparencyMask(std::int32_t width, std::int32_t height)
      : width_(static_cast<std::size_t>(width)), height_(static_cast<std::size_t>(height)) {}

  // The mask's row y, every pixel opaque until marked; none when memory runs out.
  std::uint8_t* Row(std::int32_t y) {
    std::uint8_t* row = RowToFill(y);
    if (row != nullptr && ready_[y] == kFilled) {
      std::memset(row, 0, width_);
      ready_[y] = kCleared;
    }
    return row;
  }
  // The mask's row y for a caller that writes all of its bytes (1 = transparent); none when
  // memory runs out.
  std::uint8_t* RowToFill(std::int32_t y) {
    if (!mask_) {
      mask_ = AllocArray<std::uint8_t>(width_ * height_);
      ready_ = AllocZeroedArray<std::uint8_t>(height_);
      if (!mask_ || !ready_) {
        mask_.reset();
        return nullptr;
      }
    }
    if (ready_[y] == kUntouched) ready_[y] = kFilled;
    return mask_.get() + width_ * static_cast<std::size_t>(y);
  }
  // Whether a row has been handed out (and the mask allocated).
  bool Allocated() const { return mask_ != nullptr; }
  // The mask for Image::transparent (rows never handed out are opaque); none when no row was.
  std::unique_ptr<std::uint8_t[]> Release() {
    if (mask_) {
      for (std::size_t y = 0; y < height_; ++y) {
        if (ready_[y] == kUntouched) std::memset(mask_.get() + width_ * y, 0, width_);
      }
    }
    ready_.reset();
    return std::move(mask_);
  }

 private:
  enum : std::uint8_t { kUntouched, kFilled, kCleared };

  std::size_t width_;
  std::size_t height_;
  std::unique_ptr<std::uint8_t[]> mask_;
  std::unique_ptr<std::uint8_t[]> ready_;  // per row: untouched, handed out to fill, cleared
};

}  // namespace picopak
