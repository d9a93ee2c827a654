// Loading of drawable sprites. The stream is walked twice by one checking walker: first to
// refuse a damaged stream and count the spans and opaque pixels, then, with every size known
// and allocated, to lay the rows out. The second walk checks what it writes against the first
// walk's counts, so even a stream that changed in between cannot make it write out of bounds.
#include "picopak/sprite/drawable_sprite.h"

#include <algorithm>
#include <cstring>

#include "picopak/common/alloc.h"
#include "picopak/sprite/sprite_stream.h"

namespace picopak {

namespace {

constexpr std::uint8_t Op(Opcode opcode) {
  return static_cast<std::uint8_t>(opcode);
}

// Counts what a stream's rows need: spans and opaque pixels.
class SpanCounter {
 public:
  void Transparent(std::uint32_t) { open_ = false; }
  void Opaque(const std::uint8_t*, std::uint32_t n) { Count(n); }
  void Solid(const std::uint8_t*, std::uint32_t n) { Count(n); }
  void EndRow(std::uint32_t) { open_ = false; }

  std::size_t spans = 0;
  std::size_t pixels = 0;

 private:
  void Count(std::uint32_t n) {
    if (!open_) ++spans;
    open_ = true;
    pixels += n;
  }
  bool open_ = false;
};

// Lays the rows out into arrays sized by SpanCounter; refuses to go past them.
class SpanBuilder {
 public:
  SpanBuilder(const SpanCounter& sizes, std::uint32_t bytesPerPixel, SpriteSpan* spans,
              std::uint8_t* pixels, std::size_t* rowSpans, std::size_t* rowPixels)
      : maxSpans_(sizes.spans),
        maxPixels_(sizes.pixels),
        b_(bytesPerPixel),
        spans_(spans),
        pixels_(pixels),
        rowSpans_(rowSpans),
        rowPixels_(rowPixels) {
    rowSpans_[0] = 0;
    rowPixels_[0] = 0;
  }

  void Transparent(std::uint32_t n) {
    x_ += n;
    open_ = false;
  }
  void Opaque(const std::uint8_t* stored, std::uint32_t n) {
    std::uint8_t* out = Extend(n);
    if (out != nullptr) std::memcpy(out, stored, static_cast<std::size_t>(n) * b_);
  }
  void Solid(const std::uint8_t* value, std::uint32_t n) {
    std::uint8_t* out = Extend(n);
    for (std::uint32_t i = 0; out != nullptr && i < n; ++i, out += b_) std::memcpy(out, value, b_);
  }
  // Row `row` has ended: the next one starts here.
  void EndRow(std::uint32_t row) {
    x_ = 0;
    row_ = row + 1;
    open_ = false;
    rowSpans_[row + 1] = spanCount_;
    rowPixels_[row + 1] = pixelCount_;
  }
  bool overflowed() const { return overflowed_; }

 private:
  // Room for `n` more opaque pixels, in the open span or a new one; null when the counts of
  // the first walk would be passed.
  std::uint8_t* Extend(std::uint32_t n) {
    if (overflowed_ || n > maxPixels_ - pixelCount_ || (!open_ && spanCount_ == maxSpans_)) {
      overflowed_ = true;
      return nullptr;
    }
    if (!open_) {
      spans_[spanCount_++] = SpriteSpan{row_, x_, 0};
      open_ = true;
    }
    spans_[spanCount_ - 1].count += n;
    x_ += n;
    std::uint8_t* out = pixels_ + pixelCount_ * b_;
    pixelCount_ += n;
    return out;
  }

  std::size_t maxSpans_;
  std::size_t maxPixels_;
  std::uint32_t b_;
  SpriteSpan* spans_;
  std::uint8_t* pixels_;
  std::size_t* rowSpans_;
  std::size_t* rowPixels_;
  std::size_t spanCount_ = 0;
  std::size_t pixelCount_ = 0;
  std::uint32_t x_ = 0;    // the row's column
  std::uint32_t row_ = 0;  // the row
  bool open_ = false;
  bool overflowed_ = false;
};

// Walks a stream record by record, refusing the first rule it breaks, and tells `sink` the
// row's pixels as transparent stretches, stored pixels and repeated values.
template <class Sink>
class StreamWalker {
 public:
  StreamWalker(const std::uint8_t* stream, std::uint32_t size, std::uint32_t width,
               std::uint32_t height, std::uint32_t bytesPerPixel, Sink& sink)
      : s_(stream), size_(size), width_(width), height_(height), b_(bytesPerPixel), sink_(sink) {}

  Status Walk();

 private:
  Status Fail(const char* rule) const {
    return Status::Format(StatusCode::kInvalidData, "row %u, byte %u: %s",
                          static_cast<unsigned>(rows_), static_cast<unsigned>(pos_), rule);
  }
  Status WalkPixelRecord(std::uint8_t opcode);
  Status WalkMaskedRun(std::uint32_t n, std::uint32_t& length);

  const std::uint8_t* s_;
  std::uint32_t size_;
  std::uint32_t width_;
  std::uint32_t height_;
  std::uint32_t b_;
  Sink& sink_;
  std::uint32_t pos_ = kStreamPrefixSize;
  std::uint32_t x_ = 0;
  std::uint32_t rows_ = 0;
};

template <class Sink>
Status StreamWalker<Sink>::Walk() {
  while (pos_ < size_) {
    const std::uint8_t opcode = s_[pos_];
    if (opcode <= Op(Opcode::MaskedRun)) {
      Status status = WalkPixelRecord(opcode);
      if (!status) return status;
    } else if (opcode == Op(Opcode::EndOfRow)) {
      if (rows_ == height_) return Fail("EndOfRow after the last row");
      if (x_ != width_) return Fail("the row does not hold exactly the sprite's width");
      sink_.EndRow(rows_);
      ++pos_;
      ++rows_;
      x_ = 0;
    } else if (opcode == Op(Opcode::EndOfImage)) {
      if (rows_ != height_) return Fail("EndOfImage before the last row ended");
      if (pos_ + 1 != size_) return Fail("bytes follow EndOfImage");
      return Status();
    } else {
      return Fail("unknown opcode");
    }
  }
  return Fail("the stream ends without EndOfImage");
}

template <class Sink>
Status StreamWalker<Sink>::WalkPixelRecord(std::uint8_t opcode) {
  const std::uint32_t left = size_ - pos_;  // bytes from the opcode on
  if (rows_ == height_) return Fail("a pixel record after the last row");
  if (left < 2) return Fail("the record is cut short by the end of the stream");
  const std::uint32_t n = s_[pos_ + 1];
  if (n > width_ - x_) return Fail("the record runs past the sprite's width");
  std::uint32_t length = 0;
  switch (static_cast<Opcode>(opcode)) {
    case Opcode::TransparentRun:
      if (n == 0) return Fail("TransparentRun of 0 pixels");
      sink_.Transparent(n);
      length = 2;
      break;
    case Opcode::SolidRun:
      if (n * b_ < 4) return Fail("SolidRun shorter than 4 bytes of pixels");
      if (left < 6) return Fail("the record is cut short by the end of the stream");
      sink_.Solid(s_ + pos_ + 2, n);
      length = 6;
      break;
    case Opcode::LiteralRun:
      if (n < 4) return Fail("LiteralRun of fewer than 4 pixels");
      if (left - 2 < n * b_) return Fail("the record is cut short by the end of the stream");
      sink_.Opaque(s_ + pos_ + 2, n);
      length = 2 + n * b_;
      break;
    default: {
      Status status = WalkMaskedRun(n, length);
      if (!status) return status;
      break;
    }
  }
  pos_ += length;
  x_ += n;
  return Status();
}

// A MaskedRun: its stored pixels and its mask up to the terminating 0 lie inside the stream,
// and the mask's set bits number exactly the stored pixels. Mask bits past the record's n
// pixels (and the stored pixels they would take) are not pixels, as in the decoder.
template <class Sink>
Status StreamWalker<Sink>::WalkMaskedRun(std::uint32_t n, std::uint32_t& length) {
  const std::uint32_t left = size_ - pos_;
  if (left < 3) return Fail("the record is cut short by the end of the stream");
  const std::uint32_t k = s_[pos_ + 2];
  if (k > n) return Fail("MaskedRun stores more pixels than it covers");
  if (n == 0) return Fail("MaskedRun of 0 pixels");
  const std::uint32_t storedBytes = k * b_;
  if (left - 3 < storedBytes) return Fail("the record is cut short by the end of the stream");
  const std::uint32_t maskStart = pos_ + 3 + storedBytes;
  std::uint32_t maskEnd = maskStart;
  std::uint32_t setBits = 0;
  while (maskEnd < size_ && s_[maskEnd] != 0) {
    setBits += static_cast<std::uint32_t>(__builtin_popcount(s_[maskEnd]));
    ++maskEnd;
  }
  if (maskEnd == size_) return Fail("the MaskedRun's mask has no terminating 0");
  if (setBits != k) return Fail("the MaskedRun's mask does not set one bit per stored pixel");

  const std::uint8_t* stored = s_ + pos_ + 3;
  std::uint32_t i = 0;
  for (; i < n && maskStart + i / 8 < maskEnd; ++i) {
    if ((s_[maskStart + i / 8] >> (i % 8)) & 1) {
      sink_.Opaque(stored, 1);
      stored += b_;
    } else {
      sink_.Transparent(1);
    }
  }
  if (i < n) sink_.Transparent(n - i);  // groups after the mask's last byte
  length = maskEnd + 1 - pos_;
  return Status();
}

// The smallest stream that can describe `height` rows of `width` pixels: the prefix, every
// started 255 pixels of a row at least one 2-byte record, one EndOfRow per row, EndOfImage.
std::uint64_t SmallestStreamFor(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t records = (static_cast<std::uint64_t>(width) + 254) / 255;
  return kStreamPrefixSize + static_cast<std::uint64_t>(height) * (2 * records + 1) + 1;
}

// The spans of a sprite of at most kCompactSize x kCompactSize pixels as CompactSpans (a span
// lies inside the sprite: its row, column and length fit).
void CompactSpans(const SpriteSpan* spans, std::size_t count, CompactSpan* out) {
  for (std::size_t i = 0; i < count; ++i) {
    out[i] =
        CompactSpan{static_cast<std::uint8_t>(spans[i].row), static_cast<std::uint8_t>(spans[i].x),
                    static_cast<std::uint16_t>(spans[i].count)};
  }
}

}  // namespace

Status DrawableSprite::Load(const EncodedSprite& sprite, DrawableSprite& result) {
  if (!sprite.data) return Status(StatusCode::kInvalidData, "the record holds no stream");
  return Load(sprite.data.get(), sprite.dataSize, sprite.width, sprite.height, sprite.bitsPerPixel,
              sprite.colorKey, result);
}

Status DrawableSprite::Load(const std::uint8_t* stream, std::size_t size, std::uint32_t width,
                            std::uint32_t height, std::uint32_t bitsPerPixel,
                            std::uint32_t colorKey, DrawableSprite& result) {
  if (bitsPerPixel != 8 && bitsPerPixel != 24) {
    return Status::Format(StatusCode::kInvalidData, "%u bits per pixel (8 or 24 are drawn)",
                          static_cast<unsigned>(bitsPerPixel));
  }
  if (stream == nullptr || size <= kStreamPrefixSize) {
    return Status(StatusCode::kInvalidData, "the stream is not longer than its prefix");
  }
  if (size > UINT32_MAX) {
    return Status(StatusCode::kInvalidData, "a stream longer than its 32-bit size field");
  }
  const auto size32 = static_cast<std::uint32_t>(size);
  if (width > INT32_MAX || height > INT32_MAX || SmallestStreamFor(width, height) > size32) {
    return Status::Format(
        StatusCode::kInvalidData, "a stream of %u bytes cannot hold %u x %u pixels",
        static_cast<unsigned>(size32), static_cast<unsigned>(width), static_cast<unsigned>(height));
  }
  const std::uint32_t b = bitsPerPixel / 8;
  SpanCounter counter;
  Status status = StreamWalker<SpanCounter>(stream, size32, width, height, b, counter).Walk();
  if (!status) return status;

  // One block for the row table, the spans and the pixels (drawable_sprite.h). Spans number
  // at most the stream's records; opaque pixels at most width x height, which the stream had
  // to cover. One spare byte after the pixels: 24-bit pixels are read as 4 bytes when they are
  // widened.
  const std::size_t rowTable = (static_cast<std::size_t>(height) + 1) * 2 * sizeof(std::size_t);
  const std::size_t spansBytes = counter.spans * sizeof(SpriteSpan);
  const std::size_t spansAt = rowTable;
  const bool compact = width <= kCompactSize && height <= kCompactSize;
  const std::size_t compactAt = compact ? spansAt + spansBytes : 0;
  const std::size_t pixelsAt =
      spansAt + spansBytes + (compact ? counter.spans * sizeof(CompactSpan) : 0);
  if (counter.pixels > (SIZE_MAX - pixelsAt - 1) / b) return Status(StatusCode::kOutOfMemory);
  auto storage = AllocArray<std::uint8_t>(pixelsAt + counter.pixels * b + 1);
  if (!storage) return Status(StatusCode::kOutOfMemory);
  auto* rowSpans = reinterpret_cast<std::size_t*>(storage.get());
  std::uint8_t* pixels = storage.get() + pixelsAt;
  SpanBuilder builder(counter, b, reinterpret_cast<SpriteSpan*>(storage.get() + spansAt), pixels,
                      rowSpans, rowSpans + height + 1);
  status = StreamWalker<SpanBuilder>(stream, size32, width, height, b, builder).Walk();
  if (!status) return status;
  if (builder.overflowed()) {
    return Status(StatusCode::kInvalidData, "the stream changed while it was being loaded");
  }

  const auto* spans = reinterpret_cast<const SpriteSpan*>(storage.get() + spansAt);
  if (compact) {
    CompactSpans(spans, rowSpans[height],
                 reinterpret_cast<CompactSpan*>(storage.get() + compactAt));
  }
  std::uint32_t longestSpan = 0;
  for (std::size_t i = 0; i < rowSpans[height]; ++i) {
    longestSpan = std::max(longestSpan, spans[i].count);
  }
  std::int32_t entriesUsed = 0;
  if (b == 1) {
    for (std::size_t i = 0; i < counter.pixels; ++i) {
      entriesUsed = std::max<std::int32_t>(entriesUsed, pixels[i] + 1);
    }
  }
  result.storage_ = std::move(storage);
  result.spansAt_ = spansAt;
  result.compactAt_ = compactAt;
  result.preparedAt_ = pixelsAt;
  result.pixelsAt_ = pixelsAt;
  result.spanCount_ = rowSpans[height];  // as built, whatever the first walk counted
  result.width_ = static_cast<std::int32_t>(width);
  result.height_ = static_cast<std::int32_t>(height);
  result.bitsPerPixel_ = static_cast<std::int32_t>(bitsPerPixel);
  result.colorKey_ = colorKey;
  result.paletteEntriesUsed_ = entriesUsed;
  result.onlyShortSpans_ = longestSpan <= kShortSpan;
  result.preparedFormat_ = b == 1 ? PixelFormat::kIndexed8 : PixelFormat::kBgr24;
  return Status();
}

}  // namespace picopak
