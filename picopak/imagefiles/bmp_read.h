// Reading of uncompressed 8-bit and 24-bit Windows BMP files.
#pragma once

#include <string>

#include "picopak/common/image.h"
#include "picopak/common/status.h"

namespace picopak {

// Reads the BMP file `fileName` into `image` (rows top-down, stride = the file's row size,
// 8-bit images get a 256-entry palette). Failures: kOpenFailed (the system's reason), kBadHeader
// (too short for the headers, or not "BM"), kOutOfMemory, kUnsupported (with the reason: a
// kind not read, a part cut short). When the file cannot be opened `image` is left as it was;
// any later failure leaves it without pixels.
Status ReadBmp(Image& image, const std::string& fileName);

}  // namespace picopak
