// Reading of Windows BMP pictures of every kind common tools write: info headers of 12
// (OS/2 1.x), 16 and 64 (OS/2 2.x) and 40 to 124 bytes; 1, 2, 4 and 8 bits per pixel with a
// color table, uncompressed or RLE4 / RLE8; 24 bits; 16 and 32 bits with fixed or given channel
// masks, alpha included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "picopak/common/image.h"
#include "picopak/common/status.h"

namespace picopak {

// Reads the BMP file held in the `size` bytes at `data` into `image`, rows top-down:
// - pictures with a color table become 8-bit images of table indexes with a 256-entry palette
//   (the table's entries first, then 0 entries);
// - 24-, 16- and 32-bit pictures become 24-bit images (channels of n bits scaled to 8 bits);
//   alpha, where the picture has it, fills image.transparent (below half its range:
//   transparent);
// - `stride` is the row size rounded up to a multiple of 4; uncompressed 8- and 24-bit
//   pictures keep the file's rows, filler bytes included; converted rows get zero filler.
// Nothing is allocated that the data cannot fill. Failures, after which `image` has been
// emptied: kBadHeader (not "BM", headers cut short), kUnsupported (a kind not read; the detail
// names the header size, bit count or compression), kInvalidData (impossible sizes, masks or
// RLE records), kTruncated (the part cut short), kOutOfMemory.
Status ReadBmp(Image& image, const std::uint8_t* data, std::size_t size);

// Reads the BMP file `fileName`, as above (a file cut short while it is read is kTruncated). Also
// kOpenFailed with the system's reason, after which `image` is left as it was.
Status ReadBmp(Image& image, const std::string& fileName);

}  // namespace picopak
