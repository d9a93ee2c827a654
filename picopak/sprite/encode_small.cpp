// The size-optimizing encoder: each row's records are chosen by the best-path search with
// prices that count stream bytes.
#include <cstdint>

#include "picopak/sprite/row_encoder.h"
#include "picopak/sprite/stream_encoders.h"

namespace picopak {

namespace {

// A record's bytes at 8 bits per pixel; a stored pixel counts one unit at 24 bits too, and a
// MaskedRun's mask one byte per 8 pixels covered.
struct SizeCost {
  static constexpr bool kReservedIsHeight = false;

  static std::int32_t Transparent(std::int32_t) { return 2; }
  static std::int32_t Solid(std::int32_t) { return 6; }
  static std::int32_t Literal(std::int32_t length) { return length + 2; }
  static std::int32_t Masked(std::int32_t length, std::int32_t opaque) {
    return (length + 7) / 8 + opaque + 4;
  }
};

}  // namespace

EncodedStream EncodeSmallStream(const ImageView& image, std::uint32_t key, int bands) {
  return EncodeRows<SizeCost>(image, key, bands);
}

}  // namespace picopak
