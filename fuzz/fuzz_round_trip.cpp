// Round trip: an image and a key built from the bytes go through each of the three encoders
// and back through the decoder; any difference from the image (key pixels as the key) aborts.
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "picopak/sprite/encoded_sprite.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ByteReader in(data, size);
  std::uint32_t key = picopak::NoColorKey;
  auto image = BuildImage(in, key);
  if (!image) return 0;
  EncodedSprite sprite;
  if (!sprite.EncodeFast(*image, key).ok()) std::abort();
  CheckDecodesTo(sprite, *image, key);
  if (!sprite.EncodeSmall(*image, key).ok()) std::abort();
  CheckDecodesTo(sprite, *image, key);
  if (!sprite.EncodeForDecode(*image, key).ok()) std::abort();
  CheckDecodesTo(sprite, *image, key);
  return 0;
}
