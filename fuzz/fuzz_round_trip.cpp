// Round trip: an image and a key built from the bytes go through each of the three encoders
// and back through the decoder; any difference from the image (key pixels as the key) aborts.
// The stream made in several bands of rows, and the image decoded in several bands, must equal
// those of one band.
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "picopak/sprite/encoded_sprite.h"
#include "picopak/sprite/row_bands.h"
#include "picopak/sprite/stream_encoders.h"

namespace {

using picopak::EncodedSprite;
using picopak::Image;

// Builds a width x height image whose pixels come from a small alphabet chosen by the bytes,
// so that runs, literals and key stretches all occur; the bytes repeat when they run out.
std::unique_ptr<Image> BuildImage(fuzz::ByteReader& in, std::uint32_t& key) {
  const std::uint8_t mode = in.Byte();
  const int bitsPerPixel = (mode & 1) ? 24 : 8;
  const int bpp = bitsPerPixel / 8;
  const bool hasKey = (mode & 6) != 0;
  const int width = (in.Byte() | ((in.Byte() & 3) << 8)) % 700;
  const int height = in.Byte() % 12;
  const int alphabetSize = in.Byte() % 6 + 1;
  std::uint8_t alphabet[6][3];
  for (auto& value : alphabet)
    for (auto& byte : value) byte = in.Byte();
  auto image = picopak::NewPackedImage(width, height, bitsPerPixel);
  if (!image) return nullptr;
  const std::uint8_t* rest = in.Rest();
  const std::size_t restSize = in.Remaining();
  std::size_t pos = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t choice = restSize ? rest[pos++ % restSize] : 0;
      std::memcpy(image->Row(y) + x * bpp, alphabet[choice % alphabetSize], bpp);
    }
  }
  if (!hasKey) {
    key = picopak::NoColorKey;
  } else if (bpp == 1) {
    key = alphabet[0][0];
  } else {
    key = alphabet[0][0] | (alphabet[0][1] << 8) | (alphabet[0][2] << 16);
  }
  return image;
}

void CheckDecodesTo(const EncodedSprite& sprite, const Image& image, std::uint32_t key) {
  if (sprite.dataSize == 0 || !sprite.data) std::abort();
  picopak::Palette palette;
  std::unique_ptr<Image> decoded;
  if (!sprite.Decode(&palette, decoded).ok() || decoded->width != image.width ||
      decoded->height != image.height)
    std::abort();
  // Key pixels decode as the key, which is their own value here, so every byte must match.
  (void)key;
  const int bpp = image.BytesPerPixel();
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* want = image.Row(y) + x * bpp;
      const std::uint8_t* got = decoded->Row(y) + x * bpp;
      if (std::memcmp(want, got, bpp) != 0) std::abort();
    }
  }
}

// The same stream from `bands` bands, and the same image decoded in `bands` bands.
void CheckBands(const EncodedSprite& sprite, const Image& image, std::uint32_t key,
                picopak::Encoder encoder, int bands) {
  const picopak::EncodedStream banded = picopak::EncodeStreamInBands(image, key, encoder, bands);
  if (!banded.data || banded.size != sprite.dataSize ||
      std::memcmp(banded.data.get(), sprite.data.get(), sprite.dataSize) != 0) {
    std::abort();
  }
  std::unique_ptr<Image> one, many;
  if (!sprite.Decode(nullptr, one).ok() ||
      !picopak::DecodeInBands(sprite, nullptr, many, bands).ok() ||
      std::memcmp(one->pixels.get(), many->pixels.get(),
                  static_cast<std::size_t>(one->stride) * one->height) != 0) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ByteReader in(data, size);
  std::uint32_t key = picopak::NoColorKey;
  auto image = BuildImage(in, key);
  if (!image) return 0;
  const int bands = 2 + (image->width + image->height) % 5;
  for (const picopak::Encoder encoder :
       {picopak::Encoder::kFast, picopak::Encoder::kSmall, picopak::Encoder::kForDecode}) {
    EncodedSprite sprite;
    if (!sprite.Encode(*image, key, encoder).ok()) std::abort();
    CheckDecodesTo(sprite, *image, key);
    CheckBands(sprite, *image, key, encoder, bands);
  }
  return 0;
}
