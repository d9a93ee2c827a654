// The decode-performance encoder: each row's records are chosen by the best-path search with
// prices that estimate the work of drawing them, and the stream prefix carries the image
// height in its reserved word.
#include <cstdint>

#include "picopak/sprite/encoded_sprite.h"
#include "picopak/sprite/row_encoder.h"

namespace picopak {

namespace {

// A candidate record priced by the work of decoding it: a fixed price per record plus a price
// per pixel that depends on the kind of record. The same at 8 and 24 bits.
class DecodeEdge : public RecordEdge {
 public:
  DecodeEdge(std::int32_t recordKind, std::int32_t pixels, std::int32_t edgeCost,
             SearchNode* source, SearchNode* target, bool canExtend)
      : RecordEdge(recordKind, pixels, edgeCost, source, target, canExtend) {}

  static std::int32_t TransparentCost(std::int32_t) { return 14; }
  static std::int32_t SolidCost(std::int32_t length) { return length + 15; }
  static std::int32_t LiteralCost(std::int32_t length) { return 2 * length + 24; }
  static std::int32_t MaskedCost(std::int32_t length, std::int32_t) { return 5 * length + 26; }
  // Trailing key pixels are skipped without work, so only the old length is paid for.
  static std::int32_t TrailingMaskedCost(std::int32_t oldLength, std::int32_t, std::int32_t) {
    return 5 * oldLength + 26;
  }

  SearchEdge* Extend(SearchContext* context) override;
  SearchEdge* ExtendLiteral(SearchContext* context) const;
  SearchEdge* ExtendMasked(SearchContext* context) const;
};

class DecodeNode : public SearchNode {
 public:
  static constexpr bool kPrefixCarriesSize = true;
  std::int32_t position = 0;

  EdgeList Expand(SearchContext* context) override {
    return ExpandCandidates<DecodeEdge>(*static_cast<RowContext<DecodeNode>*>(context), *this);
  }
  bool IsFinal(SearchContext* context) override {
    return position == static_cast<RowContext<DecodeNode>*>(context)->width;
  }
};

SearchEdge* DecodeEdge::ExtendLiteral(SearchContext* context) const {
  return picopak::ExtendLiteral(*static_cast<RowContext<DecodeNode>*>(context), *this);
}

SearchEdge* DecodeEdge::ExtendMasked(SearchContext* context) const {
  return picopak::ExtendMasked(*static_cast<RowContext<DecodeNode>*>(context), *this);
}

SearchEdge* DecodeEdge::Extend(SearchContext* context) {
  if (kind == LiteralRun) return ExtendLiteral(context);
  if (kind == MaskedRun) return ExtendMasked(context);
  return nullptr;
}

}  // namespace

Status EncodedSprite::EncodeForDecode(const ImageView& image, std::uint32_t key) {
  FillHeader(image, key);
  if (Status valid = ValidateView(image); !valid) return valid;
  // The stream's prefix carries the width (until the length replaces it) and the height.
  EncodedStream stream = EncodeRows<DecodeNode>(image.pixels, image.stride, image.width,
                                           image.height, image.BytesPerPixel(), key);
  if (!stream.data) return stream.status;
  data = std::move(stream.data);
  dataSize = stream.size;
  return Status();
}

}  // namespace picopak
