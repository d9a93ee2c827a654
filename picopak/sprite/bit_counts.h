// Set bits of every byte value, as a table: std::popcount becomes a library call on x86-64
// builds without POPCNT. Plain data, shared by every unit whatever its instruction set.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace picopak {

inline constexpr std::array<std::uint8_t, 256> kBitsSet = [] {
  std::array<std::uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(std::popcount(unsigned(i)));
  return table;
}();

}  // namespace picopak
