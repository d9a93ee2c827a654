// The quantizer on colors from the bytes: BuildPalette (or BuildPaletteWithKey) then RemapImage.
// Every index lies within the palette, never in the ten reserved entries of the count -1, and
// is what LookupIndex gives for the pixel's color; colors that fit the palette are kept
// exactly, in ascending order; with a key, transparent pixels and no others get the key entry.
//
// Byte 0: the color count (bit 0: -1, else the rest + 1). Byte 1: bit 0, pixels carry a
// transparency byte and the palette a key entry; bit 1, colors are cut to 64 values so that
// they fit. Then 3 bytes per pixel (4 with transparency: non-zero is transparent).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "picopak/color/color_quantizer.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ByteReader in(data, size);
  const std::uint8_t mode = in.Byte();
  const std::uint8_t flags = in.Byte();
  const bool keyed = (flags & 1) != 0;
  const bool fewColors = (flags & 2) != 0;
  int colorCount = (mode & 1) ? -1 : (mode >> 1) % 256 + 1;
  if (keyed && colorCount == 1) colorCount = 2;
  const std::size_t bytesPerPixel = keyed ? 4 : 3;
  const int pixels =
      static_cast<int>(std::min<std::size_t>(in.Remaining() / bytesPerPixel, 1 << 16));
  auto image = picopak::NewPackedImage(pixels, pixels > 0 ? 1 : 0, 24);
  if (!image) return 0;
  if (keyed) image->transparent = std::make_unique<std::uint8_t[]>(pixels > 0 ? pixels : 1);
  std::set<std::uint32_t> opaque;
  for (int x = 0; x < pixels; ++x) {
    std::uint8_t* pixel = image->Row(0) + 3 * x;
    for (int c = 0; c < 3; ++c) {
      const std::uint8_t byte = in.Byte();
      pixel[c] = fewColors ? static_cast<std::uint8_t>(byte & 0xC0) : byte;
    }
    const bool transparent = keyed && in.Byte() != 0;
    if (keyed) image->transparent[x] = transparent ? 1 : 0;
    if (!transparent) opaque.insert(picopak::MakeColor(pixel[2], pixel[1], pixel[0]));
  }
  auto quantizer = picopak::ColorQuantizer::Create();
  if (!quantizer) return 0;
  Check(quantizer->AddImage(*image).ok());
  constexpr std::uint32_t kKeyColor = 0x00FF00FF;
  std::unique_ptr<picopak::Palette> palette;
  const picopak::Status built =
      keyed ? quantizer->BuildPaletteWithKey(colorCount, kKeyColor, &palette)
            : quantizer->BuildPalette(colorCount, &palette);
  if (!built) return 0;
  const int reserved = colorCount == -1 ? 10 : 0;
  const int room = (colorCount == -1 ? 236 : colorCount) - (keyed ? 1 : 0);
  Check(palette && palette->count >= reserved + 1 &&
        palette->count <= reserved + room + (keyed ? 1 : 0));
  if (keyed) {
    Check(quantizer->keyIndex() == palette->count - 1);
    Check(palette->entries[quantizer->keyIndex()] == kKeyColor);
  }
  const bool kept = !opaque.empty() && static_cast<int>(opaque.size()) <= room;
  if (kept) {
    Check(std::equal(opaque.begin(), opaque.end(), palette->entries.get() + reserved));
  }
  std::unique_ptr<picopak::Image> remapped;
  const picopak::Status mapped = keyed
                                     ? quantizer->RemapImageWithKey(*image, std::nullopt, remapped)
                                     : quantizer->RemapImage(*image, remapped);
  if (!mapped) return 0;
  Check(remapped && remapped->palette && remapped->palette->count == palette->count);
  for (int x = 0; x < pixels; ++x) {
    const int index = remapped->Row(0)[x];
    Check(index < palette->count && index >= reserved);
    const bool transparent = keyed && image->transparent[x] != 0;
    Check((keyed && index == quantizer->keyIndex()) == transparent);
    if (transparent) continue;
    const std::uint8_t* pixel = image->Row(0) + 3 * x;
    Check(index == quantizer->LookupIndex(pixel[2], pixel[1], pixel[0]));
    if (kept) Check(palette->entries[index] == picopak::MakeColor(pixel[2], pixel[1], pixel[0]));
  }
  return 0;
}
