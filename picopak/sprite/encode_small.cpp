// The size-optimizing encoder: each row's records are chosen by the best-path search with
// prices that count stream bytes.
#include <cstdint>

#include "picopak/sprite/encoded_sprite.h"
#include "picopak/sprite/row_encoder.h"

namespace picopak {

namespace {

// A candidate record priced by its bytes at 8 bits per pixel; a stored pixel counts one unit
// at 24 bits too, and a MaskedRun's mask one byte per 8 pixels covered.
class SizeEdge : public RecordEdge {
 public:
  SizeEdge(std::int32_t recordKind, std::int32_t pixels, std::int32_t edgeCost, SearchNode* source,
           SearchNode* target, bool canExtend)
      : RecordEdge(recordKind, pixels, edgeCost, source, target, canExtend) {}

  static std::int32_t TransparentCost(std::int32_t) { return 2; }
  static std::int32_t SolidCost(std::int32_t) { return 6; }
  static std::int32_t LiteralCost(std::int32_t length) { return length + 2; }
  static std::int32_t MaskedCost(std::int32_t length, std::int32_t opaque) {
    return (length + 7) / 8 + opaque + 4;
  }
  // Trailing key pixels get no mask bytes, so only the old length's mask is paid for.
  static std::int32_t TrailingMaskedCost(std::int32_t oldLength, std::int32_t,
                                         std::int32_t opaque) {
    return opaque + 4 + (oldLength + 7) / 8;
  }

  SearchEdge* Extend(SearchContext* context) override;
  SearchEdge* ExtendLiteral(SearchContext* context) const;
  SearchEdge* ExtendMasked(SearchContext* context) const;
};

class SizeNode : public SearchNode {
 public:
  static constexpr bool kPrefixCarriesSize = false;
  std::int32_t position = 0;

  EdgeList Expand(SearchContext* context) override {
    return ExpandCandidates<SizeEdge>(*static_cast<RowContext<SizeNode>*>(context), *this);
  }
  bool IsFinal(SearchContext* context) override {
    return position == static_cast<RowContext<SizeNode>*>(context)->width;
  }
};

SearchEdge* SizeEdge::ExtendLiteral(SearchContext* context) const {
  return picopak::ExtendLiteral(*static_cast<RowContext<SizeNode>*>(context), *this);
}

SearchEdge* SizeEdge::ExtendMasked(SearchContext* context) const {
  return picopak::ExtendMasked(*static_cast<RowContext<SizeNode>*>(context), *this);
}

SearchEdge* SizeEdge::Extend(SearchContext* context) {
  if (kind == LiteralRun) return ExtendLiteral(context);
  if (kind == MaskedRun) return ExtendMasked(context);
  return nullptr;
}

}  // namespace

Status EncodedSprite::EncodeSmall(const ImageView& image, std::uint32_t key) {
  FillHeader(image, key);
  if (Status valid = ValidateView(image); !valid) return valid;
  EncodedStream stream = EncodeRows<SizeNode>(image.pixels, image.stride, image.width,
                                           image.height, image.BytesPerPixel(), key);
  if (!stream.data) return stream.status;
  data = std::move(stream.data);
  dataSize = stream.size;
  return Status();
}

}  // namespace picopak
