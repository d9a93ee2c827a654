// The decode-performance encoder: each row's records are chosen by the best-path search with
// prices that estimate the work of drawing them, and the stream prefix carries the image
// height in its reserved word.
#include <cstdint>

#include "picopak/sprite/row_encoder.h"
#include "picopak/sprite/stream_encoders.h"

namespace picopak {

namespace {

// The work of decoding a record: a fixed price per record plus a price per pixel that depends
// on the kind of record. The same at 8 and 24 bits.
struct DecodeCost {
  static constexpr bool kReservedIsHeight = true;

  static std::int32_t Transparent(std::int32_t) { return 14; }
  static std::int32_t Solid(std::int32_t length) { return length + 15; }
  static std::int32_t Literal(std::int32_t length) { return 2 * length + 24; }
  static std::int32_t Masked(std::int32_t length, std::int32_t) { return 5 * length + 26; }
};

}  // namespace

EncodedStream EncodeForDecodeStream(const ImageView& image, std::uint32_t key, int bands) {
  return EncodeRows<DecodeCost>(image, key, bands);
}

}  // namespace picopak
