// Writing of uncompressed Windows BMP files.
#pragma once

#include <string>

#include "picopak/common/image.h"

namespace picopak {

// Writes `image` (8-bit with a palette, or 24-bit) to `path` as a bottom-up BMP file with a
// 40-byte info header; 8-bit files get a full 256-entry color table. The file is replaced
// only when completely written. Returns false after printing a message to standard error.
[[nodiscard]] bool WriteBmp(const Image& image, const std::string& path);

}  // namespace picopak
