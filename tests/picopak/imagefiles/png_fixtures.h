// Small PNG files of every color type and bit depth, written with libspng's encoder from a
// known picture, with what the reader must make of them. Shared by the reader's tests and the
// fuzzers' seeds, so it uses no test framework. Only where PNG input is built in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture_truth.h"

namespace picopak::testing_support {

enum PngColor : std::uint8_t {
  kPngGray = 0,
  kPngRgb = 2,
  kPngIndexed = 3,
  kPngGrayAlpha = 4,
  kPngRgba = 6
};

struct PngKind {
  std::string name;
  std::uint8_t colorType = kPngRgb;
  std::uint8_t bitDepth = 8;
  bool interlaced = false;
  bool trns = false;  // gray, RGB: one transparent color; indexed: alpha per entry
};

// A PNG file and what reading it must give.
struct PngPicture : PictureTruth {
  std::vector<std::uint8_t> file;  // empty when the encoder failed
  std::string error;               // the encoder's reason then
};

// Every color type with each of its bit depths, plain and interlaced, with and without tRNS.
std::vector<PngKind> AllPngKinds();

PngPicture MakePngPicture(const PngKind& kind, int width, int height);

}  // namespace picopak::testing_support
