// Walking a sprite data stream record by record by the lengths the records declare, without
// checking them otherwise: to find where rows begin before they are decoded, and to read
// streams in tests.
#pragma once

#include <cstdint>
#include <cstring>

#include "picopak/sprite/sprite_stream.h"

namespace picopak {

// The offset just past the record at `pos` (< size) of the `size`-byte stream with `b` bytes per
// pixel: a MaskedRun's mask runs to its 0 byte. 0 when the record is neither a pixel record nor
// EndOfRow, or its bytes run past the stream.
inline std::uint64_t RecordEnd(const std::uint8_t* stream, std::uint64_t size, std::uint64_t pos,
                               std::uint32_t b) {
  std::uint64_t end = 0;
  switch (static_cast<Opcode>(stream[pos])) {
    case Opcode::TransparentRun:
      end = pos + 2;
      break;
    case Opcode::SolidRun:
      end = pos + 6;
      break;
    case Opcode::LiteralRun:
      if (pos + 1 >= size) return 0;
      end = pos + 2 + static_cast<std::uint64_t>(stream[pos + 1]) * b;
      break;
    case Opcode::MaskedRun: {
      if (pos + 2 >= size) return 0;
      const std::uint64_t mask = pos + 3 + static_cast<std::uint64_t>(stream[pos + 2]) * b;
      if (mask >= size) return 0;
      const void* zero = std::memchr(stream + mask, 0, size - mask);
      if (zero == nullptr) return 0;
      end = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(zero) - stream) + 1;
      break;
    }
    case Opcode::EndOfRow:
      end = pos + 1;
      break;
    default:
      return 0;
  }
  return end <= size ? end : 0;
}

}  // namespace picopak
