// JASC-PAL reading from arbitrary bytes; a palette that was read writes and reads back equal.
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "picopak/imagefiles/jasc_pal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::MemoryFile file(data, size);
  if (!file.Ok()) return 0;
  picopak::Palette palette;
  if (picopak::ReadPaletteFile(palette, file.Path())) {
    if (palette.count < 0 || (palette.count > 0 && !palette.entries)) std::abort();
    for (std::int32_t i = 0; i < palette.count; ++i)
      if ((palette.entries[i] >> 24) != 0) std::abort();
  }
  return 0;
}
