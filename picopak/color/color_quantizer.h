// ColorQuantizer: variance-minimizing color quantization on a 32x32x32 lattice with an
// inverse color map. (Interface; the implementation fills in the details.)
#pragma once

#include <cstdint>
#include <memory>

#include "picopak/common/image.h"
#include "picopak/common/palette.h"

namespace picopak {

class ColorQuantizer {
 public:
  // A new quantizer with zeroed tables, or none when memory runs out.
  [[nodiscard]] static std::unique_ptr<ColorQuantizer> Create();

  void AddColor(int red, int green, int blue);
  void AddImage(const Image& image);
  // colorCount: 1..256, or -1 for ten reserved black entries and at most 236 colors.
  // Returns a copy of the built palette (owned by the caller), or none when memory runs out.
  [[nodiscard]] std::unique_ptr<Palette> BuildPalette(int colorCount);
  [[nodiscard]] bool MapToPalette(const Palette& given, int colorCount);
  std::uint8_t LookupIndex(int red, int green, int blue) const;
  // The quantizer's own palette (not a copy), or null before BuildPalette/MapToPalette.
  const Palette* palette() const;
  // A new 8-bit image with packed rows and a copy of the palette, or none.
  [[nodiscard]] std::unique_ptr<Image> RemapImage(const Image& source) const;

  // ... tables and private operations are the implementation's
};

// Index of the entry nearest to `color` (0x00RRGGBB) by squared RGB distance, lowest index
// on ties; -1 for a palette without entries.
int FindNearestColor(const Palette& palette, std::uint32_t color);

}  // namespace picopak
