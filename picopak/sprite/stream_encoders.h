// The encoders behind EncodedSprite::Encode. Each turns a view, already checked with
// ValidateView, and a color key (the record's colorKey) into a sprite data stream. Adding an
// encoder: its name in Encoder, its function here, its row in the table of encode.cpp.
#pragma once

#include <cstdint>
#include <memory>

#include "picopak/common/image_view.h"
#include "picopak/common/status.h"

namespace picopak {

// A finished stream, or none and the reason.
struct EncodedStream {
  std::unique_ptr<std::uint8_t[]> data;
  std::uint32_t size = 0;
  Status status;
};

EncodedStream EncodeFastStream(const ImageView& image, std::uint32_t key);
EncodedStream EncodeSmallStream(const ImageView& image, std::uint32_t key);
EncodedStream EncodeForDecodeStream(const ImageView& image, std::uint32_t key);

}  // namespace picopak
