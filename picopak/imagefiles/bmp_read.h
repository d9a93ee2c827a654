// Reading of uncompressed 8-bit and 24-bit Windows BMP files.
#pragma once

#include <string>

#include "picopak/common/image.h"

namespace picopak {

// Reads the BMP file `fileName` into `image` (rows top-down, stride = the file's row size,
// 8-bit images get a 256-entry palette). Returns false after printing the reason to standard
// error. When the file cannot be opened `image` is left as it was; any later failure leaves it
// without pixels.
[[nodiscard]] bool ReadBmp(Image& image, const std::string& fileName);

}  // namespace picopak
