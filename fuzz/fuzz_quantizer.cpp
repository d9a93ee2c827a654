// The quantizer on colors from the bytes: BuildPalette then RemapImage; every index lies
// within the palette, and with the reserved layout never in the ten reserved entries.
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "picopak/color/color_quantizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ByteReader in(data, size);
  const std::uint8_t mode = in.Byte();
  const int colorCount = (mode & 1) ? -1 : (mode >> 1) % 256 + 1;
  const int pixels = static_cast<int>(in.Remaining() / 3);
  auto image = picopak::NewPackedImage(pixels, pixels > 0 ? 1 : 0, 24);
  if (!image) return 0;
  if (pixels > 0) std::memcpy(image->Row(0), in.Rest(), static_cast<std::size_t>(pixels) * 3);
  auto quantizer = picopak::ColorQuantizer::Create();
  if (!quantizer) return 0;
  if (!quantizer->AddImage(*image)) std::abort();
  std::unique_ptr<picopak::Palette> palette;
  if (!quantizer->BuildPalette(colorCount, &palette)) return 0;
  const int limit = colorCount == -1 ? 246 : colorCount;
  if (!palette || palette->count < 1 || palette->count > limit) std::abort();
  std::unique_ptr<picopak::Image> remapped;
  if (!quantizer->RemapImage(*image, remapped)) return 0;
  if (!remapped || !remapped->palette || remapped->palette->count != palette->count) std::abort();
  for (int x = 0; x < pixels; ++x) {
    const int index = remapped->Row(0)[x];
    if (index >= palette->count) std::abort();
    if (colorCount == -1 && index < 10) std::abort();
  }
  return 0;
}
