// The encoders behind EncodedSprite::Encode. Each turns a view, already checked with
// ValidateView, and a color key (the record's colorKey) into a sprite data stream, its rows cut
// into `bands` bands of consecutive rows (1 to the height) encoded on as many threads; the
// stream is the same for every band count. Adding an encoder: its name in Encoder, its function
// here, its row in the table of encode.cpp.
#pragma once

#include <cstdint>
#include <memory>

#include "picopak/common/image_view.h"
#include "picopak/common/status.h"
#include "picopak/sprite/encoded_sprite.h"

namespace picopak {

// A finished stream, or none and the reason.
struct EncodedStream {
  std::unique_ptr<std::uint8_t[]> data;
  std::uint32_t size = 0;
  Status status;
};

EncodedStream EncodeFastStream(const ImageView& image, std::uint32_t key, int bands);
EncodedStream EncodeSmallStream(const ImageView& image, std::uint32_t key, int bands);
EncodedStream EncodeForDecodeStream(const ImageView& image, std::uint32_t key, int bands);

// The stream of `encoder` in exactly `bands` bands (clamped to 1..height), whatever the
// picture's size: what Encode does after choosing the band count. For tests of the bands.
EncodedStream EncodeStreamInBands(const ImageView& image, std::uint32_t key, Encoder encoder,
                                  int bands);

}  // namespace picopak
