// Encode: the table of encoders. Every encoder is reached through it, so the header filling,
// the one check of the view and the storing of the stream are the same for all of them.
#include "picopak/sprite/encoded_sprite.h"
#include "picopak/sprite/stream_encoders.h"

namespace picopak {

namespace {

struct EncoderEntry {
  Encoder encoder;
  EncodedStream (*encode)(const ImageView& image, std::uint32_t key);
};

constexpr EncoderEntry kEncoders[] = {
    {Encoder::kFast, EncodeFastStream},
    {Encoder::kSmall, EncodeSmallStream},
    {Encoder::kForDecode, EncodeForDecodeStream},
};

}  // namespace

Status EncodedSprite::Encode(const ImageView& image, std::uint32_t key, Encoder encoder) {
  FillHeader(image, key);
  for (const EncoderEntry& entry : kEncoders) {
    if (entry.encoder != encoder) continue;
    if (Status valid = ValidateView(image); !valid) return valid;
    EncodedStream stream = entry.encode(image, key);
    if (!stream.data) return stream.status;
    data = std::move(stream.data);
    dataSize = stream.size;
    return Status();
  }
  return Status::Format(StatusCode::kInvalidArgument, "no encoder number %d",
                        static_cast<int>(encoder));
}

Status EncodedSprite::EncodeFast(const ImageView& image, std::uint32_t key) {
  return Encode(image, key, Encoder::kFast);
}

Status EncodedSprite::EncodeSmall(const ImageView& image, std::uint32_t key) {
  return Encode(image, key, Encoder::kSmall);
}

Status EncodedSprite::EncodeForDecode(const ImageView& image, std::uint32_t key) {
  return Encode(image, key, Encoder::kForDecode);
}

}  // namespace picopak
