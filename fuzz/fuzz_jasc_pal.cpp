// JASC-PAL reading from arbitrary bytes: never crashes, never reads outside the text; a palette
// that was read is consistent.
#include <cstdlib>

#include "picopak/imagefiles/jasc_pal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  picopak::Palette palette;
  if (picopak::ReadPalette(palette, reinterpret_cast<const char*>(data), size).ok()) {
    if (palette.count < 0 || (palette.count > 0 && !palette.entries)) std::abort();
    for (std::int32_t i = 0; i < palette.count; ++i) {
      if ((palette.entries[i] >> 24) != 0) std::abort();
    }
  } else if (palette.count != 0 || palette.entries) {
    std::abort();
  }
  return 0;
}
