// Reading of pictures whatever their file format: BMP or PNG, told apart by the file's first
// bytes (its signature), never by its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "picopak/common/image.h"
#include "picopak/common/status.h"

namespace picopak {

// Reads the picture held in the `size` bytes at `data` into `image`: ReadBmp for data that
// starts with "BM", ReadPng for the PNG signature (kUnsupported, "PNG input is not built in",
// when this build has no PNG input). Other data: kBadHeader. Other failures as the reader's.
Status ReadPicture(Image& image, const std::uint8_t* data, std::size_t size);

// Reads the picture file `fileName`, as above (a file cut short while it is read is
// kTruncated). Also kOpenFailed with the system's reason, after which `image` is left as it was.
Status ReadPicture(Image& image, const std::string& fileName);

}  // namespace picopak
