// Writing of uncompressed Windows BMP files.
#pragma once

#include <string>

#include "picopak/common/image_view.h"
#include "picopak/common/status.h"

namespace picopak {

// Writes `image` (8-bit with its palette, or 24-bit) to `path` as a bottom-up BMP file with a
// 40-byte info header; 8-bit files get a full 256-entry color table (entries past the palette
// are 0; of a larger palette only the first 256 entries are written). The file is replaced only
// when completely written. Failures: kInvalidArgument (a view ValidateView refuses, an 8-bit
// picture without a palette), kTooLarge (over the format's 4 GiB), kCreateFailed and
// kWriteFailed with the system's reason.
Status WriteBmp(const ImageView& image, const std::string& path);

}  // namespace picopak
