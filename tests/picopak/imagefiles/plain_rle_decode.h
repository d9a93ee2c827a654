// A plain reference decoder of BMP RLE records, for the reader's tests and its fuzz target.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace picopak::testing_support {

// The plain reading of RLE4 and RLE8 records: one pixel at a time into `rows` stored rows of
// `width` pixels, all 0 at first. A run may reach into the row's padding (to a multiple of 4
// pixels), whose pixels are dropped. False where the data must be refused.
inline bool PlainRleDecode(const std::uint8_t* data, std::size_t size, bool fourBits, int width,
                           int rows, std::vector<std::uint8_t>& pixels) {
  pixels.assign(static_cast<std::size_t>(width) * rows, 0);
  const int padded = (width + 3) / 4 * 4;
  int x = 0;
  int y = 0;
  auto put = [&](int count, auto valueAt) {
    if (y >= rows || count > padded - x) return false;
    for (int i = 0; i < count; ++i, ++x) {
      if (x < width) pixels[static_cast<std::size_t>(y) * width + x] = valueAt(i);
    }
    return true;
  };
  std::size_t pos = 0;
  while (size - pos >= 2) {
    const int count = data[pos];
    const int value = data[pos + 1];
    pos += 2;
    if (count > 0) {
      auto run = [&](int i) { return fourBits ? (i % 2 ? value & 15 : value >> 4) : value; };
      if (!put(count, run)) return false;
    } else if (value == 0) {
      x = 0;
      if (y < rows) ++y;
    } else if (value == 1) {
      return true;
    } else if (value == 2) {
      if (size - pos < 2) return false;
      if (data[pos] > padded - x || data[pos + 1] > rows - y) return false;
      x += data[pos];
      y += data[pos + 1];
      pos += 2;
    } else {
      const std::size_t bytes = fourBits ? (value + 1) / 2 : value;
      if (size - pos < bytes) return false;
      const std::uint8_t* literal = data + pos;
      auto at = [&](int i) {
        return fourBits ? (i % 2 ? literal[i / 2] & 15 : literal[i / 2] >> 4) : literal[i];
      };
      if (!put(value, at)) return false;
      pos += std::min(size - pos, bytes + (bytes & 1));
    }
  }
  return y >= rows || (y == rows - 1 && x >= width);
}

}  // namespace picopak::testing_support
