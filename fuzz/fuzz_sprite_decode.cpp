// Sprite file parsing followed by decoding, from arbitrary bytes. What parses serializes back
// to the bytes it came from; decoding in several bands of rows succeeds or fails exactly as
// decoding in one, with the same pixels or the same reason.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "picopak/common/alloc.h"
#include "picopak/sprite/encoded_sprite.h"
#include "picopak/sprite/row_bands.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  picopak::EncodedSprite sprite;
  if (!picopak::ParseSprite(data, size, sprite).ok()) return 0;
  std::vector<std::uint8_t> again(picopak::SerializedSpriteSize(sprite));
  if (!picopak::SerializeSprite(sprite, again.data(), again.size()).ok() ||
      std::memcmp(again.data(), data, again.size()) != 0) {
    std::abort();
  }
  picopak::Palette palette;
  palette.entries = picopak::AllocArray<std::uint32_t>(256);
  if (!palette.entries) return 0;
  palette.count = 256;
  for (int i = 0; i < 256; ++i) palette.entries[i] = static_cast<std::uint32_t>(i * 0x010101);
  std::unique_ptr<picopak::Image> image;
  const picopak::Status one = sprite.Decode(&palette, image);
  std::unique_ptr<picopak::Image> banded;
  const picopak::Status many = picopak::DecodeInBands(sprite, &palette, banded, 3);
  if (one.code() != many.code() || std::strcmp(one.detail(), many.detail()) != 0) std::abort();
  if (one.ok() && std::memcmp(image->pixels.get(), banded->pixels.get(),
                              static_cast<std::size_t>(image->stride) * image->height) != 0) {
    std::abort();
  }
  if (one.ok()) {
    if (static_cast<std::uint32_t>(image->width) != sprite.width ||
        static_cast<std::uint32_t>(image->height) != sprite.height)
      std::abort();
    unsigned sum = 0;
    for (std::int32_t y = 0; y < image->height; ++y)
      for (std::ptrdiff_t x = 0; x < image->stride; ++x) sum += image->Row(y)[x];
    (void)sum;
  }
  return 0;
}
