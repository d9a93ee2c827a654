// Reading of pictures whatever their file format: the format is told by the file's first bytes
// (its signature), never by its name.
#pragma once

#include <string>

#include "picopak/common/image.h"
#include "picopak/common/status.h"

namespace picopak {

// Reads the picture file `fileName` into `image`, as ReadBmp does for BMP files. Failures as
// ReadBmp's; a file of no known format is kBadHeader.
Status ReadPicture(Image& image, const std::string& fileName);

}  // namespace picopak
