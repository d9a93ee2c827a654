// JASC-PAL palette text files.
#pragma once

#include <string>

#include "picopak/common/palette.h"

namespace picopak {

// Reads the palette file at `path` into `palette`, replacing its entries. Returns false after
// printing a message to standard error; `palette` is then unchanged.
[[nodiscard]] bool ReadPaletteFile(Palette& palette, const std::string& path);

// Writes `palette` to `path` (lines end in CR LF). The file is replaced only when completely
// written. Returns false after printing a message to standard error.
[[nodiscard]] bool WritePaletteFile(const Palette& palette, const std::string& path);

}  // namespace picopak
