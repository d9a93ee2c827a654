// What reading a picture must give, as the fixtures that make pictures know it. Shared by the
// readers' tests and the fuzzers' seeds, so it uses no test framework.
#pragma once

#include <cstdint>
#include <vector>

namespace picopak::testing_support {

struct PictureTruth {
  int width = 0;
  int height = 0;
  bool indexed = false;                   // an 8-bit result of palette indexes
  std::vector<std::uint8_t> indexes;      // indexed results: per pixel, top row first
  std::vector<std::uint32_t> palette;     // indexed results: the whole palette (0x00RRGGBB)
  std::vector<std::uint32_t> colors;      // per pixel, 0x00RRGGBB, top row first
  std::vector<std::uint8_t> transparent;  // per pixel, 1 = transparent; empty when none
};

}  // namespace picopak::testing_support
