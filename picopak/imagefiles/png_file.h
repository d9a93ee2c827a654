// Reading PNG files straight from their descriptor (internal).
#pragma once

#include <cstdint>

#include "picopak/common/image.h"
#include "picopak/common/status.h"

namespace picopak {

// ReadPng for the regular file of `fileSize` bytes open on `fd`, as a PictureFileReader: the
// file is decoded as it is read, a stretch at a time, so that it never stands in memory whole
// beside its picture. Returns false, with `image` untouched, for a file that does not start like
// a PNG (or when PNG input is not built in): the reader of the file's bytes then says what is
// wrong with it. (In png_read.cpp.)
bool ReadPngFile(Image& image, int fd, std::uint64_t fileSize, Status& status);

}  // namespace picopak
