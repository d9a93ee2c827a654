// Encode: the encoder chosen by name.
#include "picopak/sprite/encoded_sprite.h"

namespace picopak {

Status EncodedSprite::Encode(const ImageView& image, std::uint32_t key, Encoder encoder) {
  switch (encoder) {
    case Encoder::kFast:
      return EncodeFast(image, key);
    case Encoder::kSmall:
      return EncodeSmall(image, key);
    case Encoder::kForDecode:
      return EncodeForDecode(image, key);
  }
  FillHeader(image, key);
  return Status(StatusCode::kInvalidArgument, "no such encoder");
}

}  // namespace picopak
