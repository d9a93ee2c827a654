// Small BMP files of every kind the reader takes, made from a known picture: each comes with
// what the reader must make of it (colors, indexes, transparency). Shared by the reader's tests
// and the fuzzers' seeds, so it uses no test framework.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture_truth.h"

namespace picopak::testing_support {

// Compression values of the Windows headers.
enum BmpCompression : std::uint32_t {
  kBiRgb = 0,
  kBiRle8 = 1,
  kBiRle4 = 2,
  kBiBitFields = 3,
  kBiAlphaBitFields = 6,
};

struct BmpKind {
  std::string name;
  std::uint32_t infoSize = 40;  // 12, 16, 40, 52, 56, 64, 108 or 124
  std::uint16_t bitsPerPixel = 8;
  std::uint32_t compression = kBiRgb;
  // Red, green, blue and alpha masks of 16- and 32-bit kinds. BI_RGB uses the fixed ones
  // (5-5-5; 8-8-8 with the fourth byte); there an alpha mask of 0 writes 0 in the fourth byte.
  std::uint32_t masks[4] = {0, 0, 0, 0};
  bool topDown = false;
  std::uint32_t colorsUsed = 0;  // indexed kinds: 0 writes a table of 2^bits entries
};

// A BMP file and what reading it must give (palettes padded to 256 entries, as the reader
// gives them).
struct KindPicture : PictureTruth {
  std::vector<std::uint8_t> file;
};

// Every kind of BMP file the reader takes.
std::vector<BmpKind> AllBmpKinds();

// The picture of `kind`, `width` x `height` pixels, as a BMP file.
KindPicture MakeKindPicture(const BmpKind& kind, int width, int height);

// round(v * 255 / max), the scaling of an n-bit channel (max = 2^n - 1) to 8 bits.
std::uint8_t ScaleChannel(std::uint64_t v, std::uint64_t max);

}  // namespace picopak::testing_support
