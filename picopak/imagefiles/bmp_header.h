// What the headers of a BMP file say, checked against the file's size: which kind of pixel data
// it holds, where that lies, and the color table or channel masks that come with it.
//
// File header (14 bytes): "BM", file size, two reserved words, offset of the pixel array.
// Info headers by size:
//   12        OS/2 1.x: 16-bit width and height, planes, bit count; 3-byte table entries
//   16, 64    OS/2 2.x: 32-bit fields as below (16: up to the bit count); compression 3 is
//             Huffman and 4 is RLE24
//   40..124   Windows: width, height, planes, bit count, compression, image size, resolutions,
//             colors used, important colors; from 52 bytes the red, green and blue masks, from
//             56 the alpha mask
// Masks of a 40-byte header with BI_BITFIELDS (3) or BI_ALPHABITFIELDS (4) follow the header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "picopak/common/image.h"
#include "picopak/common/status.h"

namespace picopak {

constexpr std::size_t kBmpFileHeaderSize = 14;

// How the pixel array is stored.
enum class BmpPixels {
  kIndexed,    // 1, 2, 4 or 8 bits of color table index, uncompressed
  kRle8,       // 8-bit indexes, run-length encoded
  kRle4,       // 4-bit indexes, run-length encoded
  kTrueColor,  // 24 bits: blue, green, red
  kBitFields,  // 16 or 32 bits whose channels the masks select
};

struct ChannelMasks {
  std::uint32_t red = 0;
  std::uint32_t green = 0;
  std::uint32_t blue = 0;
  std::uint32_t alpha = 0;  // 0: no alpha
};

struct BmpLayout {
  BmpPixels pixels = BmpPixels::kIndexed;
  std::int32_t width = 0;
  std::uint32_t rows = 0;  // the height's magnitude
  bool topDown = false;    // a negative height: the first stored row is the top row
  std::uint16_t bitsPerPixel = 0;
  std::uint32_t pixelOffset = 0;  // where the pixel array starts, inside the file
  // Indexed kinds: the color table, present in the file.
  std::size_t tableOffset = 0;
  std::uint32_t tableEntries = 0;  // at most 256
  std::uint32_t tableEntrySize = 4;
  // kBitFields: the channel masks, checked to be usable.
  ChannelMasks masks;
};

// Reads and checks the headers of the BMP file held in `data`. Failures: kBadHeader (not "BM",
// the headers cut short), kUnsupported (a header size, bit count or compression not read),
// kInvalidData (a size or masks that cannot be), kTruncated (the color table or the masks cut
// short, the pixel array starting past the end).
Status ParseBmpLayout(const std::uint8_t* data, std::size_t size, BmpLayout& layout);

// ReadBmp for the regular file of `fileSize` bytes open on `fd`, as a PictureFileReader, so that
// the file never stands in memory beside the picture: a picture whose rows are stored as the
// picture holds them (8 and 24 bits, uncompressed) has them read straight into their places, and
// 16- and 32-bit rows are read a stretch at a time and converted. Returns false, with `image`
// untouched, for any other file: the reader of the file's bytes then reads it or says what is
// wrong with it. (In bmp_read.cpp.)
bool ReadBmpFile(Image& image, int fd, std::uint64_t fileSize, Status& status);

}  // namespace picopak
