// Reading of PNG pictures (through libspng, when the library is built with it): every color
// type and bit depth, interlaced or not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "picopak/common/image.h"
#include "picopak/common/status.h"

namespace picopak {

// Whether this build reads PNG pictures. Without it every PNG read fails with kUnsupported.
bool PngInputBuiltIn();

// Reads the PNG file held in the `size` bytes at `data` into `image` (rows top-down, unpadded):
// - palette pictures become 8-bit images of indexes with their palette;
// - gray pictures (with or without alpha) become 8-bit images with a gray palette: for depths
//   up to 8 one entry per gray level of the depth, for 16 bits 256 levels;
// - RGB pictures (with or without alpha) become 24-bit images;
// - 16-bit samples are rounded to 8 bits (round(v * 255 / 65535));
// - pixels whose alpha is below half its range, or that tRNS names, are marked in
//   image.transparent.
// Nothing is allocated that the data cannot fill (image limits, chunk limits, and a decoded
// size no larger than deflate's best ratio allows). Failures, after which `image` has been
// emptied: kBadHeader (no PNG signature, a broken IHDR), kUnsupported (PNG input not built in),
// kTooLarge (a limit passed), kTruncated (the data ends early), kInvalidData (damaged data;
// the detail is libspng's reason), kOutOfMemory.
Status ReadPng(Image& image, const std::uint8_t* data, std::size_t size);

// Reads the PNG file `fileName`, as above (a file cut short while it is read is kTruncated). Also
// kOpenFailed with the system's reason, after which `image` is left as it was.
Status ReadPng(Image& image, const std::string& fileName);

}  // namespace picopak
