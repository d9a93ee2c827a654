/*
 * Turns each row into bit masks once, then answers the encoders' segment queries and writes
 * records from those masks. Init sizes and zeroes the arrays for one width and must come first.
 * Each LoadRow then rebuilds the key and equal-neighbour masks, derives the long-run starts, the
 * literal stops, the opaque counts per group of 8 and the word-skip tables. The length measures
 * and WriteRecordAt read only what the last LoadRow built. WriteRecordAt with a null destination
 * only measures, so a record's size can be checked before any byte is written.
 */
#include "picopak/sprite/row_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "picopak/sprite/encoded_sprite.h"
#include "picopak/sprite/pixel_masks.h"

namespace picopak {

namespace {

// Bits i + 1 .. i + k of the 128-bit value high:low, as bit i (for 1 <= k <= 63).
inline std::uint64_t ShiftDown(std::uint64_t low, std::uint64_t high, int k) {
  // For k = 1, bit 63 of the result is bit 0 of high, so a bit of the next word lines up with the
  // last bit of this one.
  return (low >> k) | (high << (64 - k));
}

}  // namespace

bool RowPixels::Init(std::int32_t rowWidth, std::int32_t pixelBytes, std::uint32_t colorKey) {
  if (rowWidth < 0 || rowWidth > kMaxOptimizedRowWidth || (pixelBytes != 1 && pixelBytes != 3)) {
    return false;
  }
  width = rowWidth;
  bytesPerPixel = pixelBytes;
  row_ = nullptr;
  hasKey_ = colorKey != NoColorKey;
  // Only the pixel's own bytes are compared: with 1-byte pixels a key of 0x1234 matches pixels of
  // 0x34.
  keyValue_ = !hasKey_ ? kNoKeyValue : colorKey & (pixelBytes == 1 ? 0xFFu : 0xFFFFFFu);
  // One word more than the row needs, so that a word's successor can always be read.
  words_ = static_cast<std::size_t>(width) / 64 + 2;
  key_ = AllocZeroedArray<std::uint64_t>(words_);
  literalStop_ = AllocZeroedArray<std::uint64_t>(words_);
  next_ = AllocZeroedArray<std::uint64_t>(words_);
  longStart_ = AllocZeroedArray<std::uint64_t>(words_);
  opaqueBefore_ = AllocZeroedArray<std::int32_t>(words_ * 8);
  literalStopWord_ = AllocArray<std::int32_t>(words_);
  longStartWord_ = AllocArray<std::int32_t>(words_);
  if (!key_ || !literalStop_ || !next_ || !longStart_ || !opaqueBefore_ || !literalStopWord_ ||
      !longStartWord_) {
    return false;
  }
  // Words past the row never get a set bit.
  const auto none = static_cast<std::int32_t>(words_);
  // A skip to index words_ lands at position words_ * 64, which is never below a bound capped at
  // the width, so NextSetBit returns the bound.
  std::fill_n(literalStopWord_.get(), words_, none);
  std::fill_n(longStartWord_.get(), words_, none);
  return true;
}

void RowPixels::LoadRow(const std::uint8_t* rowStart, const std::uint8_t* readable) {
  row_ = rowStart;
  const Position w = width;
  if (readable == nullptr) readable = rowStart + static_cast<std::ptrdiff_t>(w) * bytesPerPixel;
  const KeyMatcher matcher(keyValue_, bytesPerPixel);
  // Words that hold pixels: a width of 70 needs 2.
  const std::size_t used = static_cast<std::size_t>((w + 63) / 64);
  for (std::size_t i = 0; i < used; ++i) {
    const Position q = static_cast<Position>(i) * 64;
    if (bytesPerPixel == 1) {
      key_[i] = KeyMaskWithin<1>(rowStart, q, w, readable, matcher);
      next_[i] = NextEqualMaskWithin<1>(rowStart, q, w, readable);
    } else {
      key_[i] = KeyMaskWithin<3>(rowStart, q, w, readable, matcher);
      next_[i] = NextEqualMaskWithin<3>(rowStart, q, w, readable);
    }
  }
  std::int32_t opaque = 0;
  std::uint64_t previous = 0;  // the "equals the next" word before this one
  for (std::size_t i = 0; i < used; ++i) {
    const std::uint64_t low = next_[i];
    const std::uint64_t high = next_[i + 1];
    // Pixels p..p+7 are equal when the "equals the next" bits p..p+6 are all set.
    std::uint64_t eight = low;
    // Bit p of `eight` ends up set only when bits p..p+6 of `low`, carried across into `high`, are
    // all set, which means pixels p..p+7 are equal.
    for (int k = 1; k < 7; ++k) eight &= ShiftDown(low, high, k);
    // Bit p is clear when pixel p - 1 equals pixel p, so only a run's first pixel can start a long
    // run; the previous word's bit 63 carries that test across the word boundary.
    const std::uint64_t startsRun = ~((low << 1) | (previous >> 63));
    longStart_[i] = eight & startsRun;
    literalStop_[i] = longStart_[i] | key_[i];
    previous = low;
    const Position inside = w - static_cast<Position>(i) * 64;
    const std::uint64_t pixels =
        inside >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << inside) - 1;
    const std::uint64_t opaqueBits = ~key_[i] & pixels;
    for (int g = 0; g < 8; ++g) {
      opaqueBefore_[i * 8 + g] = opaque;
      opaque += kBitsSet[(opaqueBits >> (8 * g)) & 0xFF];
    }
  }
  // The total after the last word, read when OpaqueBefore is asked for a width that is a multiple
  // of 64.
  opaqueBefore_[used * 8] = opaque;
  // The first word with a set bit from each word of the row on, last word first.
  for (std::size_t i = used; i-- > 0;) {
    const auto here = static_cast<std::int32_t>(i);
    literalStopWord_[i] = literalStop_[i] != 0 ? here : literalStopWord_[i + 1];
    longStartWord_[i] = longStart_[i] != 0 ? here : longStartWord_[i + 1];
  }
}

std::int32_t RowPixels::OpaqueCountPastRow(std::int32_t p, std::int32_t n) const {
  const std::int64_t end = static_cast<std::int64_t>(p) + n;
  std::int64_t count = 0;
  if (p < width) count = OpaqueBefore(width) - OpaqueBefore(p);
  // Positions past the row are opaque only when there is a key.
  if (hasKey_ && end > width) count += end - std::max<std::int64_t>(p, width);
  return static_cast<std::int32_t>(count);
}

std::uint32_t RowPixels::OpaqueByte(std::int32_t x) const {
  const std::size_t w = static_cast<std::size_t>(x) >> 6;
  const int offset = x & 63;
  std::uint64_t bits = ~key_[w] >> offset;
  // Below 8 bits remain in this word, so the rest comes from the next word: an offset of 60 takes
  // 4 bits from each. Key bits past the row are 0, so they read back as opaque.
  if (offset > 56) bits |= ~key_[w + 1] << (64 - offset);
  return static_cast<std::uint32_t>(bits & 0xFF);
}

std::int32_t RowPixels::LastOpaque(std::int32_t p, std::int32_t end) const {
  std::int64_t w = (end - 1) >> 6;
  const int top = (end - 1) & 63;
  // For end = 70 the search starts in word 1, with bits 0..5 kept.
  std::uint64_t word = ~key_[static_cast<std::size_t>(w)] & (~std::uint64_t{0} >> (63 - top));
  for (;;) {
    if (word != 0) {
      const std::int64_t last = w * 64 + 63 - std::countl_zero(word);
      return last >= p ? static_cast<std::int32_t>(last) : -1;
    }
    // Gives up once the word holding p has been passed.
    if (--w < p >> 6) return -1;
    word = ~key_[static_cast<std::size_t>(w)];
  }
}

std::int32_t RowPixels::LiteralLength(std::int32_t p, std::int32_t limit) const {
  return LiteralLengthUpTo(p, limit, INT32_MAX);
}

std::int32_t RowPixels::MaskedLength(std::int32_t p, std::int32_t limit) const {
  return MaskedLengthUpTo(p, limit, INT32_MAX);
}

std::size_t RowPixels::WriteRecordAt(Opcode kind, std::int32_t p, std::int32_t n,
                                     std::uint8_t* destination) const {
  const std::size_t b = static_cast<std::size_t>(bytesPerPixel);
  const std::uint8_t* first = row_ + static_cast<std::ptrdiff_t>(p) * bytesPerPixel;
  switch (kind) {
    case Opcode::TransparentRun:
      if (destination != nullptr) {
        destination[0] = OpcodeByte(Opcode::TransparentRun);
        destination[1] = static_cast<std::uint8_t>(n);
      }
      return 2;
    case Opcode::SolidRun:
      if (destination != nullptr) {
        destination[0] = OpcodeByte(Opcode::SolidRun);
        destination[1] = static_cast<std::uint8_t>(n);
        if (b == 1) {
          std::memset(destination + 2, first[0], 4);
        } else {
          std::memcpy(destination + 2, first, 3);
          destination[5] = 0;
        }
      }
      return 6;
    case Opcode::LiteralRun:
      if (destination != nullptr) {
        destination[0] = OpcodeByte(Opcode::LiteralRun);
        destination[1] = static_cast<std::uint8_t>(n);
        std::memcpy(destination + 2, first, static_cast<std::size_t>(n) * b);
      }
      return 2 + static_cast<std::size_t>(n) * b;
    default:
      break;
  }
  // MaskedRun: mask bytes run up to the group of the last opaque pixel.
  const std::int32_t k = OpaqueCount(p, n);
  const std::int32_t last = k > 0 ? LastOpaque(p, p + n) : -1;
  const std::int32_t maskBytes = last < 0 ? 0 : (last - p) / 8 + 1;
  // The record is the opcode, n, k, k stored pixels, the mask bytes and a closing 0. For n = 20
  // with opaque pixels at p + 3 and p + 12 and 3-byte pixels: maskBytes = 12 / 8 + 1 = 2, so the
  // size is 3 + 6 + 2 + 1 = 12.
  const std::size_t size = 3 + static_cast<std::size_t>(k) * b + maskBytes + 1;
  if (destination == nullptr) return size;
  destination[0] = OpcodeByte(Opcode::MaskedRun);
  destination[1] = static_cast<std::uint8_t>(n);
  destination[2] = static_cast<std::uint8_t>(k);
  std::uint8_t* stored = destination + 3;
  std::uint8_t* mask = stored + static_cast<std::size_t>(k) * b;
  for (std::int32_t group = 0; group < maskBytes; ++group) {
    const std::int32_t i = group * 8;
    // The last group may be partial: with n = 20, group 2 keeps 4 bits.
    const std::int32_t size8 = n - i < 8 ? n - i : 8;
    const std::uint32_t bits = OpaqueByte(p + i) & ((1u << size8) - 1);
    mask[group] = static_cast<std::uint8_t>(bits);
    // Set bits are taken lowest first, so the stored pixels keep row order.
    for (std::uint32_t left = bits; left != 0; left &= left - 1) {
      std::memcpy(stored, first + static_cast<std::size_t>(i + std::countr_zero(left)) * b, b);
      stored += b;
    }
  }
  mask[maskBytes] = 0;
  return size;
}

}  // namespace picopak
