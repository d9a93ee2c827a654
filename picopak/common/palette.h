// Palette: a list of 32-bit colors, blue in byte 0, green in byte 1, red in byte 2 and a
// reserved byte 3, so that an entry reads as 0x00RRGGBB when byte 3 is 0.
#pragma once

#include <cstdint>
#include <memory>

namespace picopak {

struct Palette {
  std::unique_ptr<std::uint32_t[]> entries;  // none when count is 0
  std::int32_t count = 0;                    // exactly the number of entries held

  // Replaces this palette's entries with a copy of `source`'s. Returns false (leaving this
  // palette unchanged) when memory runs out.
  [[nodiscard]] bool CopyFrom(const Palette& source);
  // The same from `count` entries at `source` (none when count is 0).
  [[nodiscard]] bool CopyFrom(const std::uint32_t* source, std::int32_t count);
  // Releases the entries; count becomes 0.
  void Clear();
};

// Builds an entry from its channels; byte 3 is 0.
constexpr std::uint32_t MakeColor(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  return ((red & 0xFF) << 16) | ((green & 0xFF) << 8) | (blue & 0xFF);
}
constexpr std::uint32_t RedOf(std::uint32_t color) { return (color >> 16) & 0xFF; }
constexpr std::uint32_t GreenOf(std::uint32_t color) { return (color >> 8) & 0xFF; }
constexpr std::uint32_t BlueOf(std::uint32_t color) { return color & 0xFF; }

}  // namespace picopak
