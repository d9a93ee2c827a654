// Encode: the table of encoders. Every encoder is reached through it, so the header filling,
// the one check of the view and the storing of the stream are the same for all of them.
#include "picopak/sprite/encoded_sprite.h"
#include "picopak/sprite/row_bands.h"
#include "picopak/sprite/stream_encoders.h"

namespace picopak {

namespace {

// Pairs an Encoder value with the function that writes its stream; that function receives a band
// count already limited to 1..image.height by EncodeStreamInBands.
struct EncoderEntry {
  Encoder encoder;
  EncodedStream (*encode)(const ImageView& image, std::uint32_t key, int bands);
};

constexpr EncoderEntry kEncoders[] = {
    {Encoder::kFast, EncodeFastStream},
    {Encoder::kSmall, EncodeSmallStream},
    {Encoder::kForDecode, EncodeForDecodeStream},
};

// Linear search of kEncoders; null for an Encoder value not listed there, which callers turn into
// kInvalidArgument.
const EncoderEntry* EntryOf(Encoder encoder) {
  for (const EncoderEntry& entry : kEncoders) {
    if (entry.encoder == encoder) return &entry;
  }
  return nullptr;
}

}  // namespace

EncodedStream EncodeStreamInBands(const ImageView& image, std::uint32_t key, Encoder encoder,
                                  int bands) {
  const EncoderEntry* entry = EntryOf(encoder);
  if (entry == nullptr) {
    EncodedStream none;
    none.status = Status::Format(StatusCode::kInvalidArgument, "no encoder number %d",
                                 static_cast<int>(encoder));
    return none;
  }
  // Bands are capped at the row count, then raised to at least 1: 8 bands for 3 rows gives 3, and
  // a height of 0 gives 1.
  if (bands > image.height) bands = image.height;
  return entry->encode(image, key, bands < 1 ? 1 : bands);
}

Status EncodedSprite::Encode(const ImageView& image, std::uint32_t key, Encoder encoder,
                             int threads) {
  // The header is filled before any check, so it holds the image's fields even when encoding then
  // fails.
  FillHeader(image, key);
  // Only known encoders get the view check; an unknown one falls through to EncodeStreamInBands,
  // which returns its kInvalidArgument status.
  if (EntryOf(encoder) != nullptr) {
    if (Status valid = ValidateView(image); !valid) return valid;
  }
  EncodedStream stream =
      EncodeStreamInBands(image, key, encoder, BandCount(threads, image.width, image.height));
  // A stream without data carries its failure in status; data and dataSize are then left as they
  // were.
  if (!stream.data) return stream.status;
  data = std::move(stream.data);
  dataSize = stream.size;
  return Status();
}

// The overloads without a thread count pass 1 to BandCount.
Status EncodedSprite::Encode(const ImageView& image, std::uint32_t key, Encoder encoder) {
  return Encode(image, key, encoder, 1);
}

Status EncodedSprite::EncodeFast(const ImageView& image, std::uint32_t key) {
  return Encode(image, key, Encoder::kFast, 1);
}

Status EncodedSprite::EncodeSmall(const ImageView& image, std::uint32_t key) {
  return Encode(image, key, Encoder::kSmall, 1);
}

Status EncodedSprite::EncodeForDecode(const ImageView& image, std::uint32_t key) {
  return Encode(image, key, Encoder::kForDecode, 1);
}

Status EncodedSprite::EncodeFast(const ImageView& image, std::uint32_t key, int threads) {
  return Encode(image, key, Encoder::kFast, threads);
}

Status EncodedSprite::EncodeSmall(const ImageView& image, std::uint32_t key, int threads) {
  return Encode(image, key, Encoder::kSmall, threads);
}

Status EncodedSprite::EncodeForDecode(const ImageView& image, std::uint32_t key, int threads) {
  return Encode(image, key, Encoder::kForDecode, threads);
}

}  // namespace picopak
